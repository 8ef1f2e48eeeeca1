/*
 * Keeps a copy of argv as strings in a function-local static; remember_process_arguments fills it
 * and process_arguments reads it back.
 */
#include "desktop_shell.h"

namespace brivel::shell {

namespace {
std::vector<std::string>& stored_arguments() {
    static std::vector<std::string> arguments;
    return arguments;
}
}  // namespace

void remember_process_arguments(int argc, char** argv) {
    stored_arguments().assign(argv, argv + argc);
}

const std::vector<std::string>& process_arguments() {
    return stored_arguments();
}

}  // namespace brivel::shell
