#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app_context.h"
#include "command_call.h"
#include "result.h"

// The desktop shell as the application sees it: a builder that takes the service plugins, the
// setup hook and the command handler, and the handle the hooks get (menu bar, windows, events).
// A backend (src/shell/gtk/) defines make_app_builder; nothing here names a toolkit.
namespace brivel::shell {

enum class Plugin { Dialogs, FileSystem, Opener, Updater, Process };

// The window system's own menu items: the backend gives each its action and shortcut.
enum class StandardItem {
    About,
    Services,
    Hide,
    HideOthers,
    ShowAll,
    Quit,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Minimize,
    CloseWindow,
    ToggleFullScreen,
};

struct StandardMenuItem {
    StandardItem item;
    std::string title;  // empty: the platform's own title
};

// An item of the application's own: choosing it delivers a MenuEvent with its id.
struct MenuAction {
    std::string id;
    std::string title;
    bool enabled = true;
};

struct MenuSeparator {};

using MenuEntry = std::variant<StandardMenuItem, MenuAction, MenuSeparator>;

struct Submenu {
    std::string title;
    std::vector<MenuEntry> entries;
};

struct MenuBar {
    std::vector<Submenu> submenus;
};

struct MenuEvent {
    std::string id;
};

class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    // Delivers the event to the listeners of the window's page (queued until the page listens).
    virtual Result<void> emit(std::string_view event, const nlohmann::json& payload) = 0;
};

class AppHandle {
public:
    using MenuHandler = std::function<void(AppHandle&, const MenuEvent&)>;

    virtual ~AppHandle() = default;
    virtual const AppContext& context() const = 0;
    // Replaces the shell's default menu bar as a whole.
    virtual Result<void> set_menu(MenuBar menu) = 0;
    virtual void on_menu_event(MenuHandler handler) = 0;
    virtual Window* get_window(std::string_view label) = 0;
};

using SetupHook = std::function<Result<void>(AppHandle&)>;
// Gets every call of the page that is not addressed to a shell service, and answers it.
using CommandHandler = std::function<void(CommandCall&)>;

class App {
public:
    virtual ~App() = default;
    // Runs the event loop on the calling (main) thread. Answers the process's exit status, or
    // the error that stopped start-up (the window could not be made or the setup hook failed).
    virtual Result<int> run() = 0;
};

class AppBuilder {
public:
    virtual ~AppBuilder() = default;
    virtual AppBuilder& plugin(Plugin plugin) = 0;
    virtual AppBuilder& setup(SetupHook hook) = 0;
    virtual AppBuilder& command_handler(CommandHandler handler) = 0;
    virtual Result<std::unique_ptr<App>> build(AppContext context) = 0;
};

// The builder with the shell's default settings.
std::unique_ptr<AppBuilder> make_app_builder();

// A launcher may start the program with standard input, output or error closed; the first files
// it opened would then take their places, and diagnostics meant for the standard error would be
// written into them. Opens /dev/null on each one that is closed. The first call of `main`.
void open_closed_standard_streams();

// The process's own arguments, kept for the shell (its test-only flags, and restart).
void remember_process_arguments(int argc, char** argv);
const std::vector<std::string>& process_arguments();

}  // namespace brivel::shell
