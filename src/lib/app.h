#pragma once

#include "desktop_shell.h"

namespace brivel {

// The process entry's one call: configures the shell, builds the configuration and runs the
// event loop. Does not come back; the process ends with the loop or through a panic.
[[noreturn]] void run();

// The setup hook: sets the menu bar once the window "main" exists.
Result<void> setup_app_menu(shell::AppHandle& app);

void handle_menu_event(shell::AppHandle& app, const shell::MenuEvent& event);

inline constexpr std::string_view kCheckForUpdatesId = "check_for_updates";
inline constexpr std::string_view kCheckForUpdatesEvent = "menu://check-for-updates";

}  // namespace brivel
