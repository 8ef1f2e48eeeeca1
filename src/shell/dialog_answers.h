#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The answers that an end-to-end test gives the file dialogs in automation mode, where no test
// driver can reach a native dialog: one answer a line, in the order the dialogs open.
namespace brivel::shell {

// The name of the environment variable that names the file of answers.
inline constexpr const char* kDialogAnswersVariable = "BRIVEL_AUTOMATION_DIALOG_ANSWERS";

// Takes the first line of the file and removes it from the file. A non-empty line is the path
// the user chose; an empty line, no line left or no file is a cancelled dialog (nullopt).
std::optional<std::string> take_dialog_answer(const std::filesystem::path& answers);

}  // namespace brivel::shell
