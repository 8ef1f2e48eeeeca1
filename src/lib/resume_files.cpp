#include "resume_files.h"

#include "arguments.h"
#include "command_table.h"

// Placeholder bodies: the real folder scan, PDF text and opener come next.
namespace brivel {

void to_json(nlohmann::json& out, const PdfFile& file) {
    out = nlohmann::ordered_json{
        {"name", file.name}, {"path", file.path}, {"size_bytes", file.size_bytes}};
}

Result<std::vector<PdfFile>> scan_folder(const std::string&) { return std::vector<PdfFile>{}; }
Result<std::string> extract_pdf_text(const std::string&) { return Error{"pdf_parse_error:not built"}; }
bool check_file_exists(const std::string&) { return false; }
Result<void> open_file(const FileCommandContext&, const std::string&) { return {}; }
Result<void> reveal_in_folder(const FileCommandContext&, const std::string&) { return {}; }

Result<nlohmann::json> scan_folder_command(const CommandContext&, const nlohmann::json& arguments) {
    BRIVEL_TRY(auto path, read_argument<std::string>(arguments, "scan_folder", "folderPath"));
    BRIVEL_TRY(auto files, scan_folder(path));
    return nlohmann::json(files);
}

Result<nlohmann::json> extract_pdf_text_command(const CommandContext&,
                                                const nlohmann::json& arguments) {
    BRIVEL_TRY(auto path, read_argument<std::string>(arguments, "extract_pdf_text", "filePath"));
    BRIVEL_TRY(auto text, extract_pdf_text(path));
    return nlohmann::json(text);
}

Result<nlohmann::json> check_file_exists_command(const CommandContext&,
                                                 const nlohmann::json& arguments) {
    BRIVEL_TRY(auto path, read_argument<std::string>(arguments, "check_file_exists", "filePath"));
    return nlohmann::json(check_file_exists(path));
}

Result<nlohmann::json> open_file_command(const CommandContext& context,
                                         const nlohmann::json& arguments) {
    BRIVEL_TRY(auto path, read_argument<std::string>(arguments, "open_file", "filePath"));
    auto opened = open_file(context.files, path);
    if (opened.is_error())
        return std::move(opened).release_error();
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> reveal_in_folder_command(const CommandContext& context,
                                                const nlohmann::json& arguments) {
    BRIVEL_TRY(auto path, read_argument<std::string>(arguments, "reveal_in_folder", "filePath"));
    auto revealed = reveal_in_folder(context.files, path);
    if (revealed.is_error())
        return std::move(revealed).release_error();
    return nlohmann::json(nullptr);
}

}  // namespace brivel
