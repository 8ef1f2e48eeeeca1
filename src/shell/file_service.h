#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

// The file-system service of the page. Every path it gets has passed the file-system scope
// with its links resolved (check_service_call), and is opened by walking it without following a
// link (path_walk.h): what an operation acts on is what was checked, or it fails.
namespace brivel::shell {

// Runs one operation ("exists", "mkdir", "read_dir", "read_file", "read_text_file",
// "write_file", "write_text_file") or answers nothing when the service has no such operation.
// The path is its bytes; what goes back to the page names paths as the page holds them
// (path_text.h): "read_dir" lists each name as its text, so that the folder's path, a "/" and
// the name that text stands for are the entry's path, and an error text names the path by its
// text, which says which file failed where the bytes would reach the page as U+FFFD.
std::optional<Result<nlohmann::json>> run_file_operation(std::string_view operation,
                                                         const nlohmann::json& arguments);

// The operations run_file_operation knows.
const std::vector<std::string_view>& file_operations();

std::string base64_encode(std::string_view bytes);
Result<std::string> base64_decode(std::string_view text);

}  // namespace brivel::shell
