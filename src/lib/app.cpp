#include "app.h"

#include <fmt/format.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "command_table.h"
#include "crash_report.h"
#include "startup_timeline.h"

namespace brivel {

namespace {

constexpr std::size_t kConfigurationStackBytes = 8 * 1024 * 1024;

struct ConfigurationJob {
    shell::EmbeddedAssets assets;
    std::optional<shell::AppContext> context;
};

void* build_configuration(void* data) {
    auto& job = *static_cast<ConfigurationJob*>(data);
    job.context = shell::build_app_context(std::move(job.assets));
    return nullptr;
}

// The generated configuration is a large record, so it is built on a thread with a big stack
// rather than on the main thread.
shell::AppContext build_configuration_on_own_thread() {
    ConfigurationJob job{shell::embedded_assets(), std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int failure = pthread_attr_setstacksize(&attributes, kConfigurationStackBytes);
    pthread_t thread{};
    if (failure == 0)
        failure = pthread_create(&thread, &attributes, &build_configuration, &job);
    pthread_attr_destroy(&attributes);
    if (failure != 0)
        panic(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(failure)));
    pthread_setname_np(thread, "app-context");
    pthread_join(thread, nullptr);
    return std::move(*job.context);
}

void handle_command(shell::CommandCall& call) {
    if (!dispatch_command(call))
        call.responder.answer(unknown_command_error(call.name));
}

}  // namespace

void run() {
    install_panic_hook();
    auto builder = shell::make_app_builder();
    for (auto plugin : {shell::Plugin::Dialogs, shell::Plugin::FileSystem, shell::Plugin::Opener,
                        shell::Plugin::Updater, shell::Plugin::Process})
        builder->plugin(plugin);
    builder->setup(&setup_app_menu);
    builder->command_handler(&handle_command);
    auto context = build_configuration_on_own_thread();
    shell::mark_startup("configuration built");
    auto app = builder->build(std::move(context));
    if (app.is_error())
        panic(fmt::format("error while running the application: {}", app.error()));
    shell::mark_startup("application built");
    auto status = app.value()->run();
    if (status.is_error())
        panic(fmt::format("Failed to setup app: {}", status.error()));
    app.value().reset();
    // Service calls may still be under way on their task threads. Exit-time destructors, ours
    // and the TLS library's cleanup, would run beside them, so the process ends without them;
    // the page's storage was given its time by the shutdown already.
    std::fflush(nullptr);
    std::_Exit(status.value());
}

Result<void> setup_app_menu(shell::AppHandle& app) {
    using shell::MenuSeparator;
    using shell::StandardItem;
    using shell::StandardMenuItem;
    shell::MenuAction check_for_updates{std::string(kCheckForUpdatesId), "Check for Updates...",
                                        true};

    shell::MenuBar menu{{
        {"Brivel",
         {StandardMenuItem{StandardItem::About, "About Brivel"}, check_for_updates, MenuSeparator{},
          StandardMenuItem{StandardItem::Services, ""}, MenuSeparator{},
          StandardMenuItem{StandardItem::Hide, ""}, StandardMenuItem{StandardItem::HideOthers, ""},
          StandardMenuItem{StandardItem::ShowAll, ""}, MenuSeparator{},
          StandardMenuItem{StandardItem::Quit, ""}}},
        {"Edit",
         {StandardMenuItem{StandardItem::Undo, ""}, StandardMenuItem{StandardItem::Redo, ""},
          MenuSeparator{}, StandardMenuItem{StandardItem::Cut, ""},
          StandardMenuItem{StandardItem::Copy, ""}, StandardMenuItem{StandardItem::Paste, ""},
          StandardMenuItem{StandardItem::SelectAll, ""}}},
        {"Window",
         {StandardMenuItem{StandardItem::Minimize, ""},
          StandardMenuItem{StandardItem::CloseWindow, ""}, MenuSeparator{},
          StandardMenuItem{StandardItem::ToggleFullScreen, ""}}},
    }};
    auto set = app.set_menu(std::move(menu));
    if (set.is_error())
        return set;
    app.on_menu_event(&handle_menu_event);
    return {};
}

void handle_menu_event(shell::AppHandle& app, const shell::MenuEvent& event) {
    if (event.id != kCheckForUpdatesId)
        return;
    auto* window = app.get_window("main");
    if (!window)
        return;
    // A failed emit is of no consequence: the page checks for updates on its own timer too.
    (void)window->emit(kCheckForUpdatesEvent, nullptr);
}

}  // namespace brivel
