/*
 * Registers the named services the page calls through the bridge: file dialogs, message boxes,
 * opening URLs, file-system operations, the updater, exit and restart, application information and
 * event listening. register_services adds a plugin's services only when the application has that
 * plugin, while the app| and event| services are always added. Each service takes a CommandCall
 * and answers through its responder in one of three ways: at once, from a dialog's response
 * signal, or from a task spawned off the main thread. Arguments are read leniently, so a missing
 * or mistyped member falls back to a default.
 */
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "dialog_answers.h"
#include "file_service.h"
#include "main_loop.h"
#include "page_fonts.h"
#include "path_text.h"
#include "shell_app.h"
#include "task_runtime.h"
#include "updater.h"

namespace brivel::shell::gtk {

namespace {

// Gives the member only when it exists and is a string, so {"title": 5} or a missing "title" both
// give the fallback.
std::string string_or(const nlohmann::json& arguments, const char* key, std::string fallback) {
    auto member = arguments.find(key);
    return member != arguments.end() && member->is_string() ? member->get<std::string>() : fallback;
}

// Only a JSON boolean counts here: the string "true" or the number 1 gives the fallback.
bool bool_or(const nlohmann::json& arguments, const char* key, bool fallback) {
    auto member = arguments.find(key);
    return member != arguments.end() && member->is_boolean() ? member->get<bool>() : fallback;
}

// Each object filter becomes a named GTK filter with one "*.ext" pattern per string extension, so
// {"name":"Images","extensions":["png","jpg"]} gives *.png and *.jpg. Non-object filters and
// non-string extensions are skipped, and a filter with no extensions is still added, with no
// patterns.
void add_filters(GtkFileChooser* chooser, const nlohmann::json& arguments) {
    auto filters = arguments.find("filters");
    if (filters == arguments.end() || !filters->is_array())
        return;
    for (const auto& filter : *filters) {
        if (!filter.is_object())
            continue;
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, string_or(filter, "name", "").c_str());
        if (auto extensions = filter.find("extensions");
            extensions != filter.end() && extensions->is_array())
            for (const auto& extension : *extensions)
                if (extension.is_string())
                    gtk_file_filter_add_pattern(
                        gtk_filter, fmt::format("*.{}", extension.get<std::string>()).c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
}

// The file of answers a test gives the file dialogs: only under automation, and only when the
// test names one. No driver can reach a native dialog, so the page's own code paths around the
// dialogs would otherwise stay out of reach of every real-application test.
const char* automation_dialog_answers(const ShellApp& app) {
    if (!app.automation())
        return nullptr;
    const char* answers = g_getenv(kDialogAnswersVariable);
    // A variable that is set but empty counts as unset, so the native dialog is shown.
    return answers && *answers ? answers : nullptr;
}

// What the chooser answers the page: the chosen path, a list of paths for a multiple choice, or
// null when the dialog was cancelled. Each path goes as the page holds paths (path_text.h), so
// that a folder whose name is not UTF-8 can be scanned and written in.
nlohmann::json chooser_answer(std::vector<std::string> paths, bool multiple) {
    // Converted in place before the shape of the answer is chosen, so single and multiple answers
    // carry the same form of path.
    for (auto& path : paths)
        path = path_text(path);
    // A multiple choice always answers an array, even an empty one, never null.
    if (multiple)
        return paths;
    return paths.empty() ? nlohmann::json(nullptr) : nlohmann::json(std::move(paths.front()));
}

// Shows a native file chooser and answers the chosen path(s), or null when cancelled.
void run_file_chooser(ShellApp& app, CommandCall& call, GtkFileChooserAction action) {
    const auto& arguments = call.arguments;
    bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    // Save dialogs never allow several files, whatever "multiple" says.
    bool multiple = !save && bool_or(arguments, "multiple", false);
    // Under automation each call takes one answer from the file and no dialog is shown. A multiple
    // choice then gets a one-element array, and no answer left behaves as a cancel (null).
    if (const char* answers = automation_dialog_answers(app)) {
        auto answer = take_dialog_answer(answers);
        call.responder.resolve(answer ? chooser_answer({*answer}, multiple) : nullptr);
        return;
    }
    std::string title = string_or(arguments, "title", "");
    // An empty title is passed as nullptr, so GTK's own default title is used.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.empty() ? nullptr : title.c_str(), app.dialog_parent(), action, nullptr, nullptr);
    auto* gtk_chooser = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(gtk_chooser, multiple);
    if (save)
        gtk_file_chooser_set_do_overwrite_confirmation(gtk_chooser, TRUE);
    add_filters(gtk_chooser, arguments);
    // A path the page gives is read back into its bytes, as every path it gives is; a text that
    // names none proposes nothing.
    auto proposed = path_of_text(string_or(arguments, "defaultPath", ""));
    // Text that path_of_text cannot read back gives an empty path, so nothing is proposed.
    const std::string default_path = proposed ? std::move(proposed).value() : std::string();
    if (!default_path.empty()) {
        // An absolute path is split in two: "/home/u/report.pdf" opens the chooser in "/home/u"
        // and, for a save, proposes "report.pdf". A relative path is only used as a save name, and
        // is ignored for open.
        if (g_path_is_absolute(default_path.c_str())) {
            gchar* folder = g_path_get_dirname(default_path.c_str());
            gchar* name = g_path_get_basename(default_path.c_str());
            gtk_file_chooser_set_current_folder(gtk_chooser, folder);
            if (save)
                gtk_file_chooser_set_current_name(gtk_chooser, name);
            // Both strings are allocated by GLib and must be freed with g_free.
            g_free(folder);
            g_free(name);
        } else if (save) {
            gtk_file_chooser_set_current_name(gtk_chooser, default_path.c_str());
        }
    }
    // The call ends when this function returns, so the responder moves to the heap. It is attached
    // to the chooser so that it is deleted when the chooser is finalized.
    auto* responder = new Responder(std::move(call.responder));
    g_object_set_data_full(G_OBJECT(chooser), "brivel-responder", responder,
                           [](gpointer r) { delete static_cast<Responder*>(r); });
    // The handler is a captureless lambda converted to a function pointer, so the multiple flag
    // travels as the signal's user data.
    g_signal_connect(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer m) {
            auto* pending =
                static_cast<Responder*>(g_object_get_data(G_OBJECT(dialog), "brivel-responder"));
            nlohmann::json answer = nullptr;
            if (response == GTK_RESPONSE_ACCEPT) {
                // The list and its strings are newly allocated; they are copied into paths and
                // then freed.
                GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                std::vector<std::string> paths;
                for (GSList* item = files; item; item = item->next)
                    paths.emplace_back(static_cast<const char*>(item->data));
                g_slist_free_full(files, g_free);
                answer = chooser_answer(std::move(paths), GPOINTER_TO_INT(m) != 0);
            }
            // The answer is given before the unref: dropping the reference taken by
            // gtk_file_chooser_native_new finalizes the chooser, and with it deletes the
            // responder.
            pending->resolve(std::move(answer));
            g_object_unref(dialog);
        }),
        GINT_TO_POINTER(multiple ? 1 : 0));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // Returns without answering; the page's answer comes from the response handler.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void show_message(ShellApp& app, CommandCall& call) {
    // Any kind other than "warning" or "error", unknown ones included, shows an info dialog.
    std::string kind = string_or(call.arguments, "kind", "info");
    GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                          : kind == "error" ? GTK_MESSAGE_ERROR
                                            : GTK_MESSAGE_INFO;
    // The message goes through "%s" so that a '%' in the page's text is not read as a format
    // directive.
    GtkWidget* dialog =
        gtk_message_dialog_new(app.dialog_parent(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s",
                               string_or(call.arguments, "message", "").c_str());
    // Without a title, the dialog takes the main window's configured title.
    std::string title = string_or(call.arguments, "title", app.context().main_window.title);
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    auto* responder = new Responder(std::move(call.responder));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* shown, gint, gpointer r) {
                         // Owning the responder here deletes it once it has answered, and the
                         // dialog is destroyed right after.
                         std::unique_ptr<Responder> pending(static_cast<Responder*>(r));
                         pending->resolve(nullptr);
                         gtk_widget_destroy(GTK_WIDGET(shown));
                     }),
                     responder);
    gtk_widget_show(dialog);
}

void open_url(CommandCall& call) {
    auto url = call.arguments["url"].get<std::string>();
    // The program that opens it gets the user's font configuration, not the page's.
    GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(gdk_display_get_default());
    if (const char* fontconfig_file = user_fontconfig_file())
        g_app_launch_context_setenv(G_APP_LAUNCH_CONTEXT(launch), "FONTCONFIG_FILE",
                                    fontconfig_file);
    else
        g_app_launch_context_unsetenv(G_APP_LAUNCH_CONTEXT(launch), "FONTCONFIG_FILE");
    GError* error = nullptr;
    const bool launched =
        g_app_info_launch_default_for_uri(url.c_str(), G_APP_LAUNCH_CONTEXT(launch), &error);
    // The launch context is no longer needed; error stays owned until it is freed below.
    g_object_unref(launch);
    if (!launched) {
        // The rejection text starts with the service name, as the other services' rejections do.
        call.responder.reject(fmt::format("opener|open_url: {}", error->message));
        g_error_free(error);
        return;
    }
    call.responder.resolve(nullptr);
}

void listen_event(ShellApp& app, CommandCall& call) {
    auto* window = app.main_window();
    auto event = call.arguments.find("event");
    // No main window rejects with the same message as a bad argument.
    if (!window || event == call.arguments.end() || !event->is_string()) {
        call.responder.reject("event|listen: the argument event must be a string");
        return;
    }
    // The page receives the id that listen returns, and passes it back to event|unlisten.
    call.responder.resolve(window->events().listen(event->get<std::string>()));
}

void unlisten_event(ShellApp& app, CommandCall& call) {
    auto* window = app.main_window();
    auto event = call.arguments.find("event");
    auto id = call.arguments.find("id");
    // Unlisten resolves with null even when the window or its arguments are missing; the id must
    // be an unsigned JSON number.
    if (window && event != call.arguments.end() && event->is_string() &&
        id != call.arguments.end() && id->is_number_unsigned())
        window->events().unlisten(event->get<std::string>(), id->get<std::uint64_t>());
    call.responder.resolve(nullptr);
}

// The page listens to this event while "updater|download" runs. Each event carries the channel
// the page named in its call, so that a download's progress reaches that download's listener
// only, however many run at once.
constexpr std::string_view kDownloadProgressEvent = "updater://download-progress";

// The offer a download or install is for: the handle a check answered.
std::optional<std::uint64_t> update_handle(const nlohmann::json& arguments) {
    auto handle = arguments.find("handle");
    // A negative number, a float or a string is not a handle, so the callers reject the call.
    if (handle == arguments.end() || !handle->is_number_unsigned())
        return std::nullopt;
    return handle->get<std::uint64_t>();
}

// Each operation waits on the network or the disk, so it runs off the main thread; the answer
// and the progress events are handed back to it.
void add_updater_services(ShellApp& app, Bridge& bridge) {
    const auto& context = app.context();
    // One UpdateService is shared by all three services, and each spawned task holds its own
    // shared_ptr to it, so it lives as long as any task that uses it.
    auto service = std::make_shared<UpdateService>(UpdaterConfig{
        context.updater_endpoint, context.updater_public_key, context.package_version});
    bridge.add_service("updater|check", [service](CommandCall& call) {
        // The call is moved into the task, and the lambda is mutable so that its responder can
        // answer from there.
        spawn_task([service, call = std::move(call)]() mutable {
            call.responder.answer(service->check());
        });
    });
    bridge.add_service("updater|download", [&app, service](CommandCall& call) {
        auto handle = update_handle(call.arguments);
        if (!handle) {
            call.responder.reject("updater|download: the argument handle must be an update handle");
            return;
        }
        // An absent channel becomes null, and that null is still stamped on every progress event.
        auto channel = call.arguments.value("channel", nlohmann::json(nullptr));
        spawn_task([&app, service, handle, channel, call = std::move(call)]() mutable {
            // The progress callback runs on the task's thread, so each event is posted to the main
            // loop. The window is looked up when the event arrives, and the event is dropped if no
            // window exists by then.
            auto done = service->download(*handle, [&app, channel](nlohmann::json event) {
                event["channel"] = channel;
                run_on_main_loop([&app, event = std::move(event)] {
                    if (auto* window = app.main_window())
                        (void)window->emit(kDownloadProgressEvent, event);
                });
            });
            if (done)
                call.responder.resolve(nullptr);
            else
                call.responder.reject(done.error());
        });
    });
    bridge.add_service("updater|install", [service](CommandCall& call) {
        auto handle = update_handle(call.arguments);
        if (!handle) {
            call.responder.reject("updater|install: the argument handle must be an update handle");
            return;
        }
        spawn_task([service, handle, call = std::move(call)]() mutable {
            // The install is given the running executable's path, the file that a later restart
            // launches again.
            auto done = service->install(*handle, running_executable());
            if (done)
                call.responder.resolve(nullptr);
            else
                call.responder.reject(done.error());
        });
    });
}

}  // namespace

void register_services(ShellApp& app) {
    auto& bridge = app.bridge();
    // Plugins are visited in this fixed order; has_plugin only checks membership, so a plugin
    // listed twice by the builder still registers once.
    for (Plugin plugin :
         {Plugin::Dialogs, Plugin::FileSystem, Plugin::Opener, Plugin::Updater, Plugin::Process}) {
        if (!app.has_plugin(plugin))
            continue;
        switch (plugin) {
            case Plugin::Dialogs:
                bridge.add_service("dialog|open", [&app](CommandCall& call) {
                    // "directory": true turns the open dialog into a folder chooser.
                    bool directory = bool_or(call.arguments, "directory", false);
                    run_file_chooser(app, call,
                                     directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                               : GTK_FILE_CHOOSER_ACTION_OPEN);
                });
                bridge.add_service("dialog|save", [&app](CommandCall& call) {
                    run_file_chooser(app, call, GTK_FILE_CHOOSER_ACTION_SAVE);
                });
                bridge.add_service("dialog|message",
                                   [&app](CommandCall& call) { show_message(app, call); });
                break;
            case Plugin::FileSystem:
                // File work may be slow (a large export), so it runs off the main thread.
                for (auto operation : file_operations())
                    bridge.add_service(fmt::format("fs|{}", operation), [operation](
                                                                            CommandCall& call) {
                        spawn_task([operation, call = std::move(call)]() mutable {
                            call.responder.answer(*run_file_operation(operation, call.arguments));
                        });
                    });
                break;
            case Plugin::Opener:
                bridge.add_service("opener|open_url", open_url);
                break;
            case Plugin::Updater:
                add_updater_services(app, bridge);
                break;
            case Plugin::Process:
                bridge.add_service("process|exit", [&app](CommandCall& call) {
                    auto code = call.arguments.find("code");
                    // Only a JSON integer sets the exit code, so {"code": 2.5} or a missing code
                    // exits with 0.
                    int exit_code = code != call.arguments.end() && code->is_number_integer()
                                        ? code->get<int>()
                                        : 0;
                    // The page is answered before shutdown starts, because shutdown hides the
                    // window and then destroys it.
                    call.responder.resolve(nullptr);
                    app.shutdown(exit_code, ShellApp::After::Exit);
                });
                bridge.add_service("process|restart", [&app](CommandCall& call) {
                    call.responder.resolve(nullptr);
                    // Restart always ends with code 0; run() starts the new process once the event
                    // loop has ended.
                    app.shutdown(0, ShellApp::After::Restart);
                });
                break;
        }
    }
    // Application information and events belong to the shell itself.
    bridge.add_service("app|version", [&app](CommandCall& call) {
        call.responder.resolve(app.context().package_version);
    });
    bridge.add_service("app|name", [&app](CommandCall& call) {
        call.responder.resolve(app.context().product_name);
    });
    bridge.add_service("app|identifier", [&app](CommandCall& call) {
        call.responder.resolve(app.context().bundle_identifier);
    });
    bridge.add_service("event|listen", [&app](CommandCall& call) { listen_event(app, call); });
    bridge.add_service("event|unlisten", [&app](CommandCall& call) { unlisten_event(app, call); });
}

}  // namespace brivel::shell::gtk
