#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge.h"
#include "desktop_shell.h"
#include "page_restarts.h"

namespace brivel::shell::gtk {

class ShellApp;

// The window "main": a GtkApplicationWindow holding the web view that shows the embedded page.
class MainWindow final : public Window {
public:
    MainWindow(ShellApp& app, const WindowConfig& config, WebKitWebContext* web_context);
    ~MainWindow() override;

    const std::string& label() const override { return m_label; }
    Result<void> emit(std::string_view event, const nlohmann::json& payload) override;

    GtkWindow* gtk_window() const { return m_window; }
    WebKitWebView* web_view() const { return m_view; }
    EventChannel& events() { return m_events; }
    // Destroys the window and its web view; WebKit then ends the page.
    void destroy();

private:
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self);
    static void on_automation_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                      gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);

    WebKitWebView* make_view(WebKitWebContext* web_context, WebKitUserContentManager* content,
                             WebKitSettings* settings);
    // Loads the application's page at its root, as the window first opens it.
    void load_page();
    // After an end of the page's web process: a new web view in the old one's place, which
    // loads the page.
    void reload_in_new_view();
    void run_in_page(const std::string& script);
    void page_reset();
    // Puts a message that the page stopped in the web view's place.
    void show_page_stopped();

    ShellApp& m_app;
    std::string m_label;
    std::string m_page_address;
    GtkWindow* m_window = nullptr;
    GtkStack* m_content = nullptr;  // the web view, and the message once the page has stopped
    WebKitWebView* m_view = nullptr;
    EventChannel m_events;
    // Shared with the calls under way, which answer through it while the window lives.
    std::shared_ptr<AnswerChannel> m_answers;
    PageRestarts m_restarts;
    guint m_reload_source = 0;  // the pending reload_in_new_view, if any
    // Known to the page script of the top frame only; a call without it is not the page's.
    std::string m_bridge_token;
};

class ShellApp final : public App, public AppHandle {
public:
    ShellApp(AppContext context, std::vector<Plugin> plugins, SetupHook setup,
             CommandHandler command_handler, bool automation);
    ~ShellApp() override;

    Result<int> run() override;

    const AppContext& context() const override { return m_context; }
    Result<void> set_menu(MenuBar menu) override;
    void on_menu_event(MenuHandler handler) override { m_menu_handler = std::move(handler); }
    Window* get_window(std::string_view label) override;

    bool automation() const { return m_automation; }
    bool has_plugin(Plugin plugin) const;
    Bridge& bridge() { return m_bridge; }
    MainWindow* main_window() { return m_main.get(); }
    GtkWindow* dialog_parent() const { return m_main ? m_main->gtk_window() : nullptr; }
    // The path as the page's own file writes would take it, or why they would refuse it.
    Result<std::string> file_system_path(const std::string& path) const;

    enum class After { Exit, Restart };
    // Ends the application without losing the page's last storage writes: the loop ends once
    // WebKit has confirmed them and the page's web process has ended, or at the latest after a
    // bound of a few seconds.
    void shutdown(int exit_code, After after);
    bool shutting_down() const { return m_shutting_down; }
    // Chooses a menu item as the user would (tests only: the automation hook).
    void activate_menu_item(std::string_view id);

private:
    static void on_startup(GApplication*, gpointer self);
    static void on_activate(GApplication*, gpointer self);
    static void on_action(GSimpleAction* action, GVariant*, gpointer self);
    void create_web_context();
    void fail_startup(std::string error);
    void run_standard_item(StandardItem item);
    void end_event_loop();

    AppContext m_context;
    std::vector<Plugin> m_plugins;
    SetupHook m_setup;
    bool m_automation;
    Bridge m_bridge;
    MenuHandler m_menu_handler;
    GtkApplication* m_app = nullptr;
    WebKitWebContext* m_web_context = nullptr;
    GMenu* m_menubar = nullptr;
    std::unique_ptr<MainWindow> m_main;
    std::map<std::string, std::string, std::less<>> m_menu_item_ids;  // action name -> item id
    std::optional<std::string> m_startup_error;
    bool m_activated = false;
    bool m_shutting_down = false;
    bool m_ending = false;
    bool m_page_closed = false;
    guint m_quit_bound = 0;
    // Expires when the application is destroyed; the shutdown's late callbacks check it.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
    int m_exit_code = 0;
    After m_after = After::Exit;
};

// The page-facing services of the shell, registered with the bridge in the order of the
// plugins (defined in services.cpp).
void register_services(ShellApp& app);

// The web view's downloads, saved into the user's downloads folder (defined in downloads.cpp).
void handle_downloads(ShellApp& app, WebKitWebContext* context);
// Answers the navigations that are downloads (a Blob of the page) as downloads.
bool decide_download(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

// The application scheme (the embedded page) and the asset protocol (local files by path).
void register_schemes(WebKitWebContext* context, const AppContext& app_context);

inline constexpr const char* kAppScheme = "brivel";
inline constexpr const char* kAssetScheme = "brivel-asset";
inline constexpr const char* kAppOrigin = "brivel://localhost";

}  // namespace brivel::shell::gtk
