#pragma once

#include <filesystem>
#include <memory>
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
// Where that would pass 255 bytes, the part before the extension is cut to make room.
std::string numbered_download_name(std::string_view name, int n);

// Moves the written file into the folder under the name, or under the first numbered name that
// is free, without ever replacing a file; answers the path it was kept at.
Result<std::filesystem::path> keep_download(const std::filesystem::path& written,
                                            const std::filesystem::path& folder,
                                            std::string_view name);

// One download's file from its start to its end: the temporary file it is written to and, once
// it is complete, the name it is kept under. A download that ends any other way (it failed, it
// was cancelled, or it was dropped unfinished) leaves no temporary file behind.
//
// WebKit makes the file itself, with the mode the umask gives, and writes to it at once; so the
// file is made in a hidden folder of its own in the downloads folder, which only the user may
// enter (0700), and no one else can open it before it is kept. The folder's name and the file's
// are short and of fixed length, so that a name that takes all 255 bytes a name may have can
// still be downloaded.
class DownloadFile {
public:
    // Makes the download's own folder in `folder`.
    static Result<std::unique_ptr<DownloadFile>> create(std::filesystem::path folder,
                                                        std::string name);
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // Where the download is to be written.
    const std::filesystem::path& temporary() const { return m_temporary; }
    // Keeps the written file (keep_download); if it cannot be kept, the temporary file goes.
    Result<std::filesystem::path> keep();
    // Removes whatever was written.
    void discard();

private:
    DownloadFile(std::filesystem::path folder, std::string name, std::filesystem::path own);
    // Removes the download's own folder with whatever is left in it.
    void remove_own_folder();

    std::filesystem::path m_folder;
    std::string m_name;
    std::filesystem::path m_own_folder;
    std::filesystem::path m_temporary;
    bool m_ended = false;
};

}  // namespace brivel::shell
