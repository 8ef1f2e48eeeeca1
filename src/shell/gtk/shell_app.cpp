#include "shell_app.h"

#include <fmt/format.h>
#include <glib-unix.h>

#include <algorithm>
#include <filesystem>

#include "page_fonts.h"
#include "startup_timeline.h"
#include "startup_watch.h"
#include "storage_flush.h"
#include "updater.h"

namespace brivel::shell::gtk {

namespace {

// How long Quit may wait for WebKit to confirm the page's storage writes and end the page's web
// process. With every core busy a quit right after several megabytes of writes took up to 3 s,
// and up to 5 s with twice as many busy loops as cores; the bound is for a web process that
// hangs, not for a slow one.
constexpr guint kQuitBoundMs = 10000;

struct StandardItemInfo {
    StandardItem item;
    const char* action;
    const char* title;
    const char* accelerator;  // nullptr: none
    bool available;           // false: no counterpart here; shown in its place, disabled
    const char* editing_command = nullptr;  // the web view's own, for the Edit items
};

// Command becomes Control here. Full screen takes the desktop's usual F11.
constexpr StandardItemInfo kStandardItems[] = {
    {StandardItem::About, "about", "About", nullptr, true},
    {StandardItem::Services, "services", "Services", nullptr, false},
    {StandardItem::Hide, "hide", "Hide", "<Control>h", true},
    {StandardItem::HideOthers, "hide-others", "Hide Others", "<Alt><Control>h", false},
    {StandardItem::ShowAll, "show-all", "Show All", nullptr, false},
    {StandardItem::Quit, "quit", "Quit", "<Control>q", true},
    {StandardItem::Undo, "undo", "Undo", "<Control>z", true, WEBKIT_EDITING_COMMAND_UNDO},
    {StandardItem::Redo, "redo", "Redo", "<Shift><Control>z", true, WEBKIT_EDITING_COMMAND_REDO},
    {StandardItem::Cut, "cut", "Cut", "<Control>x", true, WEBKIT_EDITING_COMMAND_CUT},
    {StandardItem::Copy, "copy", "Copy", "<Control>c", true, WEBKIT_EDITING_COMMAND_COPY},
    {StandardItem::Paste, "paste", "Paste", "<Control>v", true, WEBKIT_EDITING_COMMAND_PASTE},
    {StandardItem::SelectAll, "select-all", "Select All", "<Control>a", true,
     WEBKIT_EDITING_COMMAND_SELECT_ALL},
    {StandardItem::Minimize, "minimize", "Minimize", "<Control>m", true},
    {StandardItem::CloseWindow, "close-window", "Close Window", "<Control>w", true},
    {StandardItem::ToggleFullScreen, "toggle-fullscreen", "Toggle Full Screen", "F11", true},
};

const StandardItemInfo& info_of(StandardItem item) {
    return *std::find_if(std::begin(kStandardItems), std::end(kStandardItems),
                         [item](const auto& info) { return info.item == item; });
}

std::string standard_title(const StandardMenuItem& entry) {
    if (!entry.title.empty())
        return entry.title;
    const auto& info = info_of(entry.item);
    // Hide and Quit carry the application's name as the system reports it.
    if (entry.item == StandardItem::Hide || entry.item == StandardItem::Quit)
        return fmt::format("{} {}", info.title, g_get_application_name());
    return info.title;
}

ScopeFolders user_folders() {
    auto special = [](GUserDirectory directory) {
        const char* path = g_get_user_special_dir(directory);
        return std::string(path ? path : "");
    };
    return ScopeFolders{g_get_home_dir(), special(G_USER_DIRECTORY_DOWNLOAD),
                        special(G_USER_DIRECTORY_DESKTOP), special(G_USER_DIRECTORY_DOCUMENTS)};
}

class ShellBuilder final : public AppBuilder {
public:
    AppBuilder& plugin(Plugin plugin) override {
        m_plugins.push_back(plugin);
        return *this;
    }
    AppBuilder& setup(SetupHook hook) override {
        m_setup = std::move(hook);
        return *this;
    }
    AppBuilder& command_handler(CommandHandler handler) override {
        m_command_handler = std::move(handler);
        return *this;
    }
    Result<std::unique_ptr<App>> build(AppContext context) override {
        // Before the display and before any thread: the page's web processes take their font
        // configuration from this process's environment.
        auto fonts = use_page_font_configuration(std::filesystem::path(g_get_user_cache_dir()) /
                                                 context.bundle_identifier / "fonts.conf");
        if (fonts.is_error())
            g_printerr(
                "brivel: the page's fonts are looked up without its font configuration: %s\n",
                fonts.error().c_str());
        if (!gtk_init_check(nullptr, nullptr))
            return Error{"cannot open the display"};
        mark_startup("display opened");
        const auto& arguments = process_arguments();
        bool automation =
            std::find(arguments.begin(), arguments.end(), "--automation") != arguments.end();
        return std::unique_ptr<App>(new ShellApp(std::move(context), std::move(m_plugins),
                                                 std::move(m_setup), std::move(m_command_handler),
                                                 automation));
    }

private:
    std::vector<Plugin> m_plugins;
    SetupHook m_setup;
    CommandHandler m_command_handler;
};

}  // namespace

ShellApp::ShellApp(AppContext context, std::vector<Plugin> plugins, SetupHook setup,
                   CommandHandler command_handler, bool automation)
    : m_context(std::move(context)),
      m_plugins(std::move(plugins)),
      m_setup(std::move(setup)),
      m_automation(automation),
      m_bridge(m_context.window_permissions, user_folders()) {
    m_bridge.set_command_handler(std::move(command_handler));
    g_set_prgname(m_context.product_name.c_str());
    g_set_application_name(m_context.product_name.c_str());
    // No application id: a second instance must not hand its start to the first one (tests
    // start the application many times in parallel).
    m_app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(m_app, "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(m_app, "activate", G_CALLBACK(on_activate), this);
    register_services(*this);
}

ShellApp::~ShellApp() {
    m_alive.reset();
    m_main.reset();
    if (m_web_context)
        g_object_unref(m_web_context);
    if (m_menubar)
        g_object_unref(m_menubar);
    g_object_unref(m_app);
}

Result<std::string> ShellApp::file_system_path(const std::string& path) const {
    auto checked =
        check_service_call(m_context.window_permissions, user_folders(),
                           m_context.main_window.label, {"fs", "write_file"}, {{"path", path}});
    if (checked.is_error())
        return std::move(checked).release_error();
    return checked.value()["path"].get<std::string>();
}

bool ShellApp::has_plugin(Plugin plugin) const {
    return std::find(m_plugins.begin(), m_plugins.end(), plugin) != m_plugins.end();
}

Window* ShellApp::get_window(std::string_view label) {
    return m_main && m_main->label() == label ? m_main.get() : nullptr;
}

Result<int> ShellApp::run() {
    char* argv[] = {const_cast<char*>(m_context.product_name.c_str()), nullptr};
    int status = g_application_run(G_APPLICATION(m_app), 1, argv);
    if (m_startup_error)
        return Error{*m_startup_error};
    if (m_after == After::Restart) {
        // A new process of the same executable with the same arguments; this one then ends.
        // After an update this is the new file that was put in place of the running one.
        std::string executable = running_executable().string();
        std::vector<char*> spawn_argv{executable.data()};
        const auto& arguments = process_arguments();
        for (std::size_t i = 1; i < arguments.size(); ++i)
            spawn_argv.push_back(const_cast<char*>(arguments[i].c_str()));
        spawn_argv.push_back(nullptr);
        GError* error = nullptr;
        UserProgramEnvironment environment;
        bool spawned = !executable.empty() &&
                       g_spawn_async(nullptr, spawn_argv.data(), environment.get(), G_SPAWN_DEFAULT,
                                     nullptr, nullptr, nullptr, &error);
        if (!spawned) {
            g_printerr("brivel: restart failed: %s\n",
                       error ? error->message : "the executable cannot be found");
            if (error)
                g_error_free(error);
            return 1;
        }
    }
    return status != 0 ? status : m_exit_code;
}

void ShellApp::on_startup(GApplication*, gpointer data) {
    auto& self = *static_cast<ShellApp*>(data);
    const auto& icon = self.m_context.window_icon;
    if (!icon.rgba.empty()) {
        GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                      icon.width, icon.height, icon.width * 4);
        gtk_window_set_default_icon(pixbuf);
        g_object_unref(pixbuf);
        g_bytes_unref(bytes);
    }
    for (const auto& info : kStandardItems) {
        GSimpleAction* action = g_simple_action_new(info.action, nullptr);
        g_simple_action_set_enabled(action, info.available);
        g_signal_connect(action, "activate", G_CALLBACK(on_action), data);
        g_action_map_add_action(G_ACTION_MAP(self.m_app), G_ACTION(action));
        g_object_unref(action);
    }
    // The shell's own menu bar until the setup hook sets the application's.
    // The model stays; set_menu replaces its contents, which windows follow.
    self.m_menubar = g_menu_new();
    GMenu* application = g_menu_new();
    g_menu_append(application, standard_title({StandardItem::Quit, ""}).c_str(), "app.quit");
    g_menu_append_submenu(self.m_menubar, self.m_context.product_name.c_str(),
                          G_MENU_MODEL(application));
    gtk_application_set_menubar(self.m_app, G_MENU_MODEL(self.m_menubar));
    g_object_unref(application);
    // SIGTERM and SIGINT end the application as Quit does, storage included.
    for (int signal_number : {SIGTERM, SIGINT})
        g_unix_signal_add(
            signal_number,
            +[](gpointer d) {
                static_cast<ShellApp*>(d)->shutdown(0, After::Exit);
                return gboolean(G_SOURCE_CONTINUE);
            },
            data);
}

void ShellApp::create_web_context() {
    const char* directory = m_context.bundle_identifier.c_str();
    auto data_dir = std::filesystem::path(g_get_user_data_dir()) / directory;
    auto cache_dir = std::filesystem::path(g_get_user_cache_dir()) / directory;
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr);
    m_web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    register_schemes(m_web_context, m_context);
    handle_downloads(*this, m_web_context);
    if (m_automation) {
        webkit_web_context_set_automation_allowed(m_web_context, TRUE);
        g_signal_connect(
            m_web_context, "automation-started",
            G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer d) {
                auto& self = *static_cast<ShellApp*>(d);
                auto* info = webkit_application_info_new();
                webkit_application_info_set_name(info, self.m_context.product_name.c_str());
                webkit_application_info_set_version(info, self.m_context.version.major,
                                                    self.m_context.version.minor,
                                                    self.m_context.version.patch);
                webkit_automation_session_set_application_info(session, info);
                webkit_application_info_unref(info);
                g_signal_connect(session, "create-web-view",
                                 G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) {
                                     auto* app = static_cast<ShellApp*>(s);
                                     return app->m_main ? app->m_main->web_view() : nullptr;
                                 }),
                                 d);
            }),
            this);
    }
}

// The event loop is ready: the window first, then the setup hook.
void ShellApp::on_activate(GApplication*, gpointer data) {
    auto& self = *static_cast<ShellApp*>(data);
    if (self.m_activated)
        return;
    self.m_activated = true;
    mark_startup("event loop ready");
    self.create_web_context();
    if (self.m_context.main_window.create_at_start)
        self.m_main =
            std::make_unique<MainWindow>(self, self.m_context.main_window, self.m_web_context);
    if (!self.m_main) {
        self.fail_startup("the window \"main\" could not be created");
        return;
    }
    if (self.m_setup) {
        auto setup = self.m_setup(self);
        if (setup.is_error())
            self.fail_startup(setup.error());
    }
}

void ShellApp::fail_startup(std::string error) {
    m_startup_error = std::move(error);
    g_application_quit(G_APPLICATION(m_app));
}

Result<void> ShellApp::set_menu(MenuBar menu) {
    if (!m_menubar)
        return Error{"the menu bar is set once the application has started"};
    GMenu* menubar = m_menubar;
    g_menu_remove_all(menubar);
    std::map<std::string, std::string, std::less<>> item_ids;
    for (const auto& submenu : menu.submenus) {
        GMenu* items = g_menu_new();
        GMenu* section = g_menu_new();
        auto close_section = [&] {
            g_menu_append_section(items, nullptr, G_MENU_MODEL(section));
            g_object_unref(section);
            section = g_menu_new();
        };
        for (const auto& entry : submenu.entries) {
            if (std::holds_alternative<MenuSeparator>(entry)) {
                close_section();
            } else if (const auto* standard = std::get_if<StandardMenuItem>(&entry)) {
                auto action = fmt::format("app.{}", info_of(standard->item).action);
                g_menu_append(section, standard_title(*standard).c_str(), action.c_str());
            } else {
                const auto& own = std::get<MenuAction>(entry);
                // Action names allow no "_", so the item ids are mapped to names of our own.
                auto name = fmt::format("menu-item-{}", m_menu_item_ids.size() + item_ids.size());
                item_ids.emplace(name, own.id);
                GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
                g_simple_action_set_enabled(action, own.enabled);
                g_signal_connect(action, "activate", G_CALLBACK(on_action), this);
                g_action_map_add_action(G_ACTION_MAP(m_app), G_ACTION(action));
                g_object_unref(action);
                g_menu_append(section, own.title.c_str(), fmt::format("app.{}", name).c_str());
            }
        }
        close_section();
        g_object_unref(section);
        g_menu_append_submenu(menubar, submenu.title.c_str(), G_MENU_MODEL(items));
        g_object_unref(items);
    }
    m_menu_item_ids.merge(item_ids);
    for (const auto& info : kStandardItems) {
        auto action = fmt::format("app.{}", info.action);
        const char* accels[] = {info.accelerator, nullptr};
        gtk_application_set_accels_for_action(m_app, action.c_str(),
                                              info.accelerator ? accels : accels + 1);
    }
    return {};
}

void ShellApp::on_action(GSimpleAction* action, GVariant*, gpointer data) {
    auto& self = *static_cast<ShellApp*>(data);
    std::string_view name = g_action_get_name(G_ACTION(action));
    if (auto own = self.m_menu_item_ids.find(name); own != self.m_menu_item_ids.end()) {
        if (self.m_menu_handler)
            self.m_menu_handler(self, MenuEvent{own->second});
        return;
    }
    for (const auto& info : kStandardItems)
        if (name == info.action)
            self.run_standard_item(info.item);
}

void ShellApp::activate_menu_item(std::string_view id) {
    for (const auto& [name, item_id] : m_menu_item_ids)
        if (item_id == id)
            g_action_group_activate_action(G_ACTION_GROUP(m_app), name.c_str(), nullptr);
    for (const auto& info : kStandardItems)
        if (id == info.action)
            g_action_group_activate_action(G_ACTION_GROUP(m_app), info.action, nullptr);
}

void ShellApp::run_standard_item(StandardItem item) {
    GtkWindow* window = dialog_parent();
    WebKitWebView* view = m_main ? m_main->web_view() : nullptr;
    switch (item) {
        case StandardItem::About: {
            GtkWidget* about = gtk_about_dialog_new();
            gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), g_get_application_name());
            gtk_window_set_transient_for(GTK_WINDOW(about), window);
            g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
            gtk_widget_show(about);
            break;
        }
        case StandardItem::Hide:
        case StandardItem::Minimize:
            if (window)
                gtk_window_iconify(window);
            break;
        case StandardItem::Quit:
            shutdown(0, After::Exit);
            break;
        case StandardItem::CloseWindow:
            if (window)
                gtk_window_close(window);
            break;
        case StandardItem::ToggleFullScreen:
            if (window) {
                GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
                bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
                full ? gtk_window_unfullscreen(window) : gtk_window_fullscreen(window);
            }
            break;
        case StandardItem::Undo:
        case StandardItem::Redo:
        case StandardItem::Cut:
        case StandardItem::Copy:
        case StandardItem::Paste:
        case StandardItem::SelectAll:
            if (view)
                webkit_web_view_execute_editing_command(view, info_of(item).editing_command);
            break;
        case StandardItem::Services:
        case StandardItem::HideOthers:
        case StandardItem::ShowAll:
            break;
    }
}

// Quit, closing the window, SIGTERM and SIGINT, and the restart after an update all end here.
// The process ends only once WebKit has taken every storage write the page made before: the
// page's answer proves its earlier tasks ran and the storage process took their writes; the
// page's web process then ends, and with it the storage process closes the page's storage. A
// web process that hangs holds the end no longer than the bound.
void ShellApp::shutdown(int exit_code, After after) {
    if (m_shutting_down)
        return;
    m_shutting_down = true;
    m_exit_code = exit_code;
    m_after = after;
    // Keeps the application alive with no window while WebKit finishes writing.
    g_application_hold(G_APPLICATION(m_app));
    m_quit_bound = g_timeout_add(
        kQuitBoundMs,
        +[](gpointer d) {
            auto& self = *static_cast<ShellApp*>(d);
            self.m_quit_bound = 0;
            if (self.m_page_closed)
                g_printerr(
                    "brivel: the page's web process did not end within %u ms; quitting "
                    "without waiting for it\n",
                    kQuitBoundMs);
            else
                g_printerr(
                    "brivel: WebKit did not confirm the page's storage writes within %u "
                    "ms; quitting without that confirmation\n",
                    kQuitBoundMs);
            self.end_event_loop();
            return gboolean(G_SOURCE_REMOVE);
        },
        this);
    if (!m_main || !m_main->web_view()) {
        end_event_loop();
        return;
    }
    // The user sees the application go at once; the rest happens without a window.
    gtk_widget_hide(GTK_WIDGET(m_main->gtk_window()));
    confirm_page_storage(m_main->web_view(), [this, alive = std::weak_ptr(m_alive)](bool) {
        if (alive.expired() || m_ending)
            return;
        // A page that could not answer (one without storage of its own, or one that was just
        // going) is closed all the same: the end of its web process is what is left to wait for.
        m_page_closed = true;
        auto web_processes = running_web_processes();
        m_main->destroy();
        when_processes_end(std::move(web_processes), [this, alive] {
            if (!alive.expired())
                end_event_loop();
        });
    });
}

void ShellApp::end_event_loop() {
    if (m_ending)
        return;
    m_ending = true;
    if (m_quit_bound)
        g_source_remove(m_quit_bound);
    m_quit_bound = 0;
    if (m_main)
        m_main->destroy();
    g_application_release(G_APPLICATION(m_app));
    g_application_quit(G_APPLICATION(m_app));
}

}  // namespace brivel::shell::gtk

namespace brivel::shell {

std::unique_ptr<AppBuilder> make_app_builder() {
    return std::make_unique<gtk::ShellBuilder>();
}

}  // namespace brivel::shell
