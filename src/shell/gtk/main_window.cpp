#include <fmt/format.h>

#include <memory>
#include <random>
#include <utility>

#include "assets.h"
#include "json_limits.h"
#include "main_loop.h"
#include "page_scripts.h"
#include "shell_app.h"
#include "startup_watch.h"

namespace brivel::shell::gtk {

namespace {

// One call's end as its responder holds it: the reply to the page's message, which WebKit hands
// over and which lives on the main thread. The answer, from whatever thread it comes, goes to the
// main loop, and the reply is answered and let go there: a reply let go unanswered would be given
// a script value made then, where WebKit happens to be. (A responder let go unanswered answers
// itself.) Work the loop no longer runs, as the process ends, keeps its reply.
class PendingAnswer {
public:
    PendingAnswer(std::weak_ptr<AnswerChannel> channel, AnswerChannel::Call call,
                  WebKitScriptMessageReply* reply)
        : m_channel(std::move(channel)),
          m_call(call),
          m_reply(webkit_script_message_reply_ref(reply)) {}
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;

    void answer(Result<Answer> result) {
        run_on_main_loop([channel = m_channel, call = m_call,
                          reply = std::exchange(m_reply, nullptr), result = std::move(result)] {
            auto open = channel.lock();
            const std::string text =
                open ? open->reply(call, result) : reply_text(Error{"the window is closed"});
            webkit_script_message_reply_return_error_message(reply, text.c_str());
            webkit_script_message_reply_unref(reply);
        });
    }

private:
    std::weak_ptr<AnswerChannel> m_channel;
    AnswerChannel::Call m_call;
    WebKitScriptMessageReply* m_reply;
};

// A new random token for the page's calls, as hex text. std::random_device reads the kernel's
// random source here (and throws, ending the application, when it cannot).
std::string new_bridge_token() {
    std::random_device random;
    std::string token;
    for (int i = 0; i < 4; ++i)
        token += fmt::format("{:08x}", random());
    return token;
}

// The page script with this window's bridge token and the bridge's nesting limit in place: each
// placeholder becomes a literal of the script.
std::string page_api_script(const std::string& token) {
    using nlohmann::json;
    const std::pair<std::string_view, std::string> values[] = {
        {"__BRIVEL_BRIDGE_TOKEN__", json(token).dump()},
        {"__BRIVEL_MAX_JSON_DEPTH__", std::to_string(max_json_depth)},
        {"__BRIVEL_MAX_MESSAGE_BYTES__", std::to_string(max_message_bytes)},
        {"__BRIVEL_COMMAND_DEPTH_ERROR__",
         json(command_argument_error("{command}", "{key}", nesting_limit_text())).dump()},
        {"__BRIVEL_SERVICE_DEPTH_ERROR__",
         json(service_argument_error("{command}", nesting_limit_text())).dump()},
        {"__BRIVEL_COMMAND_SIZE_ERROR__",
         json(command_argument_error("{command}", "{key}", message_size_limit_text())).dump()},
        {"__BRIVEL_SERVICE_SIZE_ERROR__",
         json(service_argument_error("{command}", message_size_limit_text())).dump()},
        {"__BRIVEL_VALUE_REPLY_MARK__", json(value_reply_mark).dump()},
        {"__BRIVEL_ERROR_REPLY_MARK__", json(error_reply_mark).dump()},
        {"__BRIVEL_DROPPED_CALL_ERROR__", json(dropped_call_error).dump()},
    };
    std::string script = kPageApiScript;
    for (const auto& [placeholder, value] : values)
        script.replace(script.find(placeholder), placeholder.size(), value);
    return script;
}

// The application's own page: any path of the application's origin. The window opens it at the
// root or at "/index.html", and the router moves between its routes.
bool is_application_page(std::string_view uri) {
    const std::string origin = kAppOrigin;
    return uri == origin || (uri.starts_with(origin) && uri[origin.size()] == '/');
}

// A Blob the page made: its downloads (an export saved through a link) go through the window.
bool is_application_blob(std::string_view uri) {
    return uri.starts_with("blob:") && is_application_page(uri.substr(5));
}

// Where a frame of the window may go: the application's page, its Blobs, blank documents and,
// for the page's frames, local files (the resume preview shows a PDF in one). The top frame
// itself is held to the application's page when the answer comes (on_decide_policy).
bool navigation_allowed(std::string_view uri) {
    return is_application_page(uri) || is_application_blob(uri) ||
           uri.starts_with(std::string(kAssetScheme) + "://") || uri == "about:blank";
}

void add_script(WebKitUserContentManager* content, const char* source) {
    const char* const allow[] = {"brivel://*/*", nullptr};
    auto* script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

// The UTF-8 text of a message, as JavaScriptCore made it.
using MessageText = std::unique_ptr<GBytes, decltype(&g_bytes_unref)>;

std::string_view view_of(const MessageText& text) {
    if (!text)
        return {};
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(text.get(), &size));
    return {bytes, size};
}

// A script value that WebKit made, let go when it goes.
using ScriptValue = std::unique_ptr<JSCValue, decltype(&g_object_unref)>;

ScriptValue held(JSCValue* value) {
    return ScriptValue(value, g_object_unref);
}

double length_of(JSCValue* value) {
    auto length = held(jsc_value_object_get_property(value, "length"));
    return jsc_value_to_double(length.get());
}

// The most texts that may come beside a call's.
constexpr double kMostTextsBeside = 64;

// Whether a message is the page script's: the call's JSON text with the bridge token first, as a
// string, or as the first string of an array when long texts come beside it. WebKit hands over
// whatever a frame posted, already made a script value; nothing of it is converted before this is
// known.
bool is_page_message(JSCValue* value, const std::string& token) {
    auto call = held(jsc_value_is_array(value) ? jsc_value_object_get_property_at_index(value, 0)
                                               : JSC_VALUE(g_object_ref(value)));
    if (!jsc_value_is_string(call.get()))
        return false;
    auto from_page = held(jsc_value_object_invoke_method(
        call.get(), "startsWith", G_TYPE_STRING, page_message_start(token).c_str(), G_TYPE_NONE));
    return jsc_value_to_boolean(from_page.get());
}

// The texts of a message of the page's script: the call's JSON text, then the texts beside it,
// once they are known to be strings no longer together than the bridge reads (a string's length
// in UTF-16 code units is at most its length in UTF-8). Each is read where JavaScriptCore wrote
// it: a backup's is megabytes.
Result<std::vector<MessageText>> page_message_texts(JSCValue* value) {
    std::vector<ScriptValue> strings;
    if (jsc_value_is_string(value)) {
        strings.push_back(held(JSC_VALUE(g_object_ref(value))));
    } else {
        const double count = length_of(value);
        if (count > kMostTextsBeside + 1)
            return Error{"invalid bridge message: too many texts beside the call"};
        for (guint i = 0; i < static_cast<guint>(count); ++i) {
            strings.push_back(held(jsc_value_object_get_property_at_index(value, i)));
            if (!jsc_value_is_string(strings.back().get()))
                return Error{"invalid bridge message: a text beside the call that is not a string"};
        }
    }
    std::vector<double> units;
    double total = 0;
    for (const auto& string : strings)
        total += units.emplace_back(length_of(string.get()));
    if (total > static_cast<double>(max_message_bytes))
        return Error{oversized_message_error()};
    std::vector<MessageText> texts;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        const auto& text =
            texts.emplace_back(jsc_value_to_string_as_bytes(strings[i].get()), g_bytes_unref);
        // JavaScriptCore ends a text at half a character (a lone surrogate). The call's own text
        // is then no JSON, but a text beside it would reach its file cut short.
        if (i > 0 && static_cast<double>(utf16_units(view_of(text))) != units[i])
            return Error{"invalid bridge message: a text beside the call that is not Unicode"};
    }
    return texts;
}

// The call of a message of the page's script.
Result<BridgeMessage> read_message(JSCValue* value, const std::string& token) {
    auto texts = page_message_texts(value);
    if (texts.is_error())
        return std::move(texts).release_error();
    std::vector<std::string> beside;
    for (std::size_t i = 1; i < texts.value().size(); ++i) {
        beside.emplace_back(view_of(texts.value()[i]));
        texts.value()[i].reset();
    }
    return read_page_message(view_of(texts.value()[0]), token, std::move(beside));
}

}  // namespace

MainWindow::MainWindow(ShellApp& app, const WindowConfig& config, WebKitWebContext* web_context)
    : m_app(app),
      m_label(config.label),
      m_page_address(page_address(kAppOrigin, config.page)),
      m_events([this](const std::string& script) { run_in_page(script); }),
      m_answers(std::make_shared<AnswerChannel>()),
      m_bridge_token(new_bridge_token()) {
    auto* content = webkit_user_content_manager_new();
    watch_page_timing(content);
    add_script(content, page_api_script(m_bridge_token).c_str());
    if (app.has_plugin(Plugin::Opener))
        add_script(content, kLinkClicksScript);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "brivel",
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::brivel",
                     G_CALLBACK(on_script_message), this);
    if (app.automation()) {
        webkit_user_content_manager_register_script_message_handler(content, "brivelAutomation");
        g_signal_connect(content, "script-message-received::brivelAutomation",
                         G_CALLBACK(on_automation_message), this);
    }

    auto* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, config.javascript);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // The page is drawn by the web process itself, without the GPU compositor: the page has
    // nothing that needs one (no 3D transforms, backdrop filters, video or WebGL), and with it the
    // first frame took 0.2 to 0.35 s longer and the processes 100 MB more memory where OpenGL is
    // rendered in software. Automation draws the same way, so that the suites see what users see.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    m_view = make_view(web_context, content, settings);
    g_object_unref(settings);
    g_object_unref(content);

    m_window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(g_application_get_default())));
    gtk_window_set_title(m_window, config.title.c_str());
    gtk_window_set_default_size(m_window, config.inner_size.width, config.inner_size.height);
    GdkGeometry hints{};
    hints.min_width = config.min_inner_size.width;
    hints.min_height = config.min_inner_size.height;
    gtk_window_set_geometry_hints(m_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (config.centered)
        gtk_window_set_position(m_window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(m_window, config.resizable);
    gtk_window_set_decorated(m_window, config.decorations);
    gtk_window_set_deletable(m_window, config.closable);
    gtk_window_set_keep_above(m_window, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(m_window, config.skip_taskbar);
    gtk_window_set_accept_focus(m_window, config.focus);
    m_content = GTK_STACK(gtk_stack_new());
    gtk_container_add(GTK_CONTAINER(m_content), GTK_WIDGET(m_view));
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_content));
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    watch_window_shown(m_window);

    load_page();
    if (config.visible) {
        gtk_widget_show_all(GTK_WIDGET(m_window));
        if (config.focus)
            gtk_window_present(m_window);
    }
}

MainWindow::~MainWindow() {
    destroy();
}

// A web view of the window's page with the window's handlers, sharing the window's scripts,
// message handlers and settings.
WebKitWebView* MainWindow::make_view(WebKitWebContext* web_context,
                                     WebKitUserContentManager* content, WebKitSettings* settings) {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content,
        "settings", settings, "is-controlled-by-automation", m_app.automation(), nullptr));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    return view;
}

// The page comes back in a new view. WebKit's view keeps what it knew of the ended process's
// drawing: after a process that ended before its first picture reached the screen (which a
// machine whose every core is busy is slow to show), the view showed none of the next process's
// pictures until its size changed, and the window stayed blank. A new view knows nothing of the
// old process.
void MainWindow::reload_in_new_view() {
    m_reload_source = 0;
    WebKitWebView* old = m_view;
    const bool focused = gtk_widget_has_focus(GTK_WIDGET(old));
    m_view = make_view(webkit_web_view_get_context(old),
                       webkit_web_view_get_user_content_manager(old),
                       webkit_web_view_get_settings(old));
    g_signal_handlers_disconnect_by_data(old, this);
    gtk_container_add(GTK_CONTAINER(m_content), GTK_WIDGET(m_view));
    gtk_widget_show(GTK_WIDGET(m_view));
    gtk_stack_set_visible_child(m_content, GTK_WIDGET(m_view));
    gtk_widget_destroy(GTK_WIDGET(old));
    if (focused)
        gtk_widget_grab_focus(GTK_WIDGET(m_view));
    load_page();
}

void MainWindow::destroy() {
    if (m_reload_source != 0) {
        g_source_remove(m_reload_source);
        m_reload_source = 0;
    }
    // Answers still on their way have no page to go to.
    m_answers.reset();
    if (m_window) {
        // The view's end is not the page's end: nothing may load it again now, and no message
        // of it is taken.
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(m_view),
                                             this);
        g_signal_handlers_disconnect_by_data(m_view, this);
        gtk_widget_destroy(GTK_WIDGET(m_window));
        m_window = nullptr;
        m_content = nullptr;
        m_view = nullptr;
    }
}

// Runs a script of the shell's in the page, for an event or an answer. Its result is WebKit's
// own, made and let go in WebKit's script context, and the script leaves it undefined.
void MainWindow::run_in_page(const std::string& script) {
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A new document, or none once the web process has ended: the old page's events and answers
// reach no page, and the new one starts afresh.
void MainWindow::page_reset() {
    m_events.page_reset();
    if (m_answers)
        m_answers->page_reset();
}

void MainWindow::load_page() {
    webkit_web_view_load_uri(m_view, m_page_address.c_str());
}

void MainWindow::show_page_stopped() {
    GtkWidget* message = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(message),
                         "<big><b>The page has stopped</b></big>\n\n"
                         "Its process ended three times within a minute, so it is not loaded "
                         "again.\nChoose Quit (Ctrl+Q) and start Brivel again.");
    gtk_label_set_justify(GTK_LABEL(message), GTK_JUSTIFY_CENTER);
    gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
    gtk_container_add(GTK_CONTAINER(m_content), message);
    gtk_widget_show(message);
    gtk_stack_set_visible_child(m_content, message);
}

Result<void> MainWindow::emit(std::string_view event, const nlohmann::json& payload) {
    if (!m_view)
        return Error{"the window is closed"};
    m_events.emit(event, payload);
    return {};
}

// Only the application's own page in the top frame may call. The message handler is visible
// to every frame's documents, so the address of the top-level page is not enough: the message
// must also begin with the token that only the script injected into that page knows. Anything
// else is refused with the text WebKit hands to the poster as the message of an Error.
//
// A message of the page's is answered by its reply, once its call has its answer (PendingAnswer),
// and nothing of the message is kept beyond this turn: WebKit made its script value, and lets go
// of the context it lives in.
gboolean MainWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                       WebKitScriptMessageReply* reply, gpointer data) {
    auto& self = *static_cast<MainWindow*>(data);
    const char* uri = webkit_web_view_get_uri(self.m_view);
    if (!is_application_page(uri ? uri : "") || !is_page_message(value, self.m_bridge_token)) {
        webkit_script_message_reply_return_error_message(reply,
                                                         std::string(not_from_page_error).c_str());
        return TRUE;
    }
    auto pending = std::make_shared<PendingAnswer>(self.m_answers, self.m_answers->open(), reply);
    auto message = read_message(value, self.m_bridge_token);
    if (message.is_error()) {
        pending->answer(std::move(message).release_error());
        return TRUE;
    }
    CommandCall call{
        std::move(message.value().command), std::move(message.value().arguments),
        Responder([pending](Result<Answer> result) { pending->answer(std::move(result)); }),
        self.m_label};
    self.m_app.bridge().handle(std::move(call));
    return TRUE;
}

// The test hook of the automation mode: {"menuItem": id} chooses a menu item as a click would.
// Only that member is read.
void MainWindow::on_automation_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                       gpointer data) {
    auto& self = *static_cast<MainWindow*>(data);
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_object(message))
        return;
    JSCValue* item = jsc_value_object_get_property(message, "menuItem");
    if (jsc_value_is_string(item)) {
        char* id = jsc_value_to_string(item);
        self.m_app.activate_menu_item(id);
        g_free(id);
    }
    g_object_unref(item);
}

// The window shows the application's page and nothing else: a file dropped on it, a plain link
// to another site or a local file would otherwise replace the page, with no way back, and a
// document of another origin in the top frame must never stand where the page's powers are.
gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
    if (decide_download(decision, type))
        return TRUE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        if (navigation_allowed(
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))))
            return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Which frame navigates is told only with the answer: the top frame keeps the page.
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    std::string_view uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision) ||
        is_application_page(uri) || is_application_blob(uri))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& self = *static_cast<MainWindow*>(data);
    const PageLoad stage = event == WEBKIT_LOAD_STARTED      ? PageLoad::Started
                           : event == WEBKIT_LOAD_REDIRECTED ? PageLoad::Redirected
                           : event == WEBKIT_LOAD_COMMITTED  ? PageLoad::Committed
                                                             : PageLoad::Finished;
    self.m_events.page_load(stage);
    if (self.m_answers)
        self.m_answers->page_load(stage);
}

// The page's web process ended: it crashed, ran out of memory or was killed. The window would
// keep the dead page's last picture for good, so the page is loaded again at its root, and its
// per-page state starts afresh as with every new document (events wait for the new page's first
// listen). Its runners are gone with it: a batch that was running stays "running" until the user
// aborts it. An answer still on its way to the old page reaches no page, as after a reload.
void MainWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                           gpointer data) {
    auto& self = *static_cast<MainWindow*>(data);
    if (self.m_app.shutting_down())
        return;
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory"
                      : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "ended by the shell"
                                                                         : "crashed";
    self.page_reset();
    if (self.m_restarts.page_ended(PageRestarts::Clock::now())) {
        g_printerr("brivel: the page's web process ended (%s); loading the page again\n", why);
        // Not from within WebKit's own call about the view that is to go.
        if (self.m_reload_source == 0)
            self.m_reload_source = g_idle_add(
                +[](gpointer window) {
                    static_cast<MainWindow*>(window)->reload_in_new_view();
                    return G_SOURCE_REMOVE;
                },
                &self);
        return;
    }
    g_printerr(
        "brivel: the page's web process ended (%s), %d times within a minute; the page is not "
        "loaded again\n",
        why, PageRestarts::kEndsThatStop);
    self.show_page_stopped();
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<MainWindow*>(data)->m_app.shutdown(0, ShellApp::After::Exit);
    return TRUE;
}

// alert and confirm become native dialogs, answered asynchronously. Under automation WebKit
// keeps them, so that the driver can see and answer them.
gboolean MainWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto& self = *static_cast<MainWindow*>(data);
    auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (self.m_app.automation() || !self.m_app.has_plugin(Plugin::Dialogs) ||
        (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM))
        return FALSE;
    bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    GtkWidget* native = gtk_message_dialog_new(
        self.m_window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
        confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
        webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(native), self.m_app.context().main_window.title.c_str());
    webkit_script_dialog_ref(dialog);
    g_signal_connect(
        native, "response", G_CALLBACK(+[](GtkDialog* shown, gint response, gpointer d) {
            auto* script_dialog = static_cast<WebKitScriptDialog*>(d);
            if (webkit_script_dialog_get_dialog_type(script_dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
                webkit_script_dialog_confirm_set_confirmed(script_dialog,
                                                           response == GTK_RESPONSE_OK);
            webkit_script_dialog_close(script_dialog);
            webkit_script_dialog_unref(script_dialog);
            gtk_widget_destroy(GTK_WIDGET(shown));
        }),
        dialog);
    gtk_widget_show(native);
    return TRUE;
}

}  // namespace brivel::shell::gtk
