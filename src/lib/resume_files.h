#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.h"

namespace brivel {

// The programs that open and reveal files. They are fields so that tests can put a recording
// fake in their place.
struct FileCommandContext {
    std::string open_program = "xdg-open";
};

struct PdfFile {
    std::string name;
    std::string path;
    std::uint64_t size_bytes = 0;
};

void to_json(nlohmann::json& out, const PdfFile& file);

Result<std::vector<PdfFile>> scan_folder(const std::string& folder_path);
Result<std::string> extract_pdf_text(const std::string& file_path);
bool check_file_exists(const std::string& file_path);
Result<void> open_file(const FileCommandContext& context, const std::string& file_path);
Result<void> reveal_in_folder(const FileCommandContext& context, const std::string& file_path);

// Command bodies for the command table.
struct CommandContext;
Result<nlohmann::json> scan_folder_command(const CommandContext&, const nlohmann::json& arguments);
Result<nlohmann::json> extract_pdf_text_command(const CommandContext&,
                                                const nlohmann::json& arguments);
Result<nlohmann::json> check_file_exists_command(const CommandContext&,
                                                 const nlohmann::json& arguments);
Result<nlohmann::json> open_file_command(const CommandContext&, const nlohmann::json& arguments);
Result<nlohmann::json> reveal_in_folder_command(const CommandContext&,
                                                const nlohmann::json& arguments);

}  // namespace brivel
