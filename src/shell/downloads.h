#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "result.h"

// Where the web view's downloads are saved: the user's downloads folder, under the name the page
// offered, never over an existing file and never outside the folder.
namespace brivel::shell {

// The offered name as one plain file name: a name that names a path ("../x", "a/b") keeps only
// its last step, and a name with no step left ("", "..") becomes "download".
std::string plain_download_name(std::string_view offered);

// The name with " (n)" before its extension ("a.json" becomes "a (2).json"); n = 0 is the name.
std::string numbered_download_name(std::string_view name, int n);

// A new hidden file name in the folder for the download to be written to before it is kept.
std::filesystem::path download_temporary_path(const std::filesystem::path& folder,
                                              std::string_view name);

// Moves the written file into the folder under the name, or under the first numbered name that
// is free, without ever replacing a file; answers the path it was kept at.
Result<std::filesystem::path> keep_download(const std::filesystem::path& written,
                                            const std::filesystem::path& folder,
                                            std::string_view name);

}  // namespace brivel::shell
