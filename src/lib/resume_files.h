#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command_call.h"
#include "pdf_text.h"
#include "result.h"

namespace brivel {

// The programs that open and reveal files, found through the program search path. They are
// fields so that tests can put a recording fake in their place.
struct FileCommandContext {
    // Opens a file or folder with its default application.
    std::string open_program = "xdg-open";
    // Asks the desktop's file manager, over D-Bus, to show a file selected in its folder.
    std::string reveal_program = "gdbus";
};

// One file of a scan, as the page gets it: a name or a path that is UTF-8 as it is, any other
// as it can be read (the name) and as the text that leads back to its bytes (the path; see
// path_text.h).
struct PdfFile {
    std::string name;
    std::string path;
    std::uint64_t size_bytes = 0;
};

void to_json(nlohmann::json& out, const PdfFile& file);

// The PDF files among the folder's own entries (and the folder itself when its name says PDF),
// sorted by name, no two under one name unless their UTF-8 names are alike already. The folder
// and the paths the other commands take are the paths' own bytes. Fails only when the size of a
// kept entry cannot be read.
Result<std::vector<PdfFile>> scan_folder(const std::string& folder_path);
bool check_file_exists(const std::string& file_path);
// Opens an existing file, given by its absolute path, and waits for the opener to finish.
Result<void> open_file(const FileCommandContext& context, const std::string& file_path);
// Shows the file at an absolute path in its folder (also one that is gone) and answers at once;
// fails when the path is not absolute or nothing could be started.
Result<void> reveal_in_folder(const FileCommandContext& context, const std::string& file_path);

// Command bodies for the command table.
struct CommandContext;
Result<shell::Answer> scan_folder_command(const CommandContext&, const nlohmann::json& arguments);
Result<shell::Answer> extract_pdf_text_command(const CommandContext&,
                                               const nlohmann::json& arguments);
Result<shell::Answer> check_file_exists_command(const CommandContext&,
                                                const nlohmann::json& arguments);
Result<shell::Answer> open_file_command(const CommandContext&, const nlohmann::json& arguments);
Result<shell::Answer> reveal_in_folder_command(const CommandContext&,
                                               const nlohmann::json& arguments);

}  // namespace brivel
