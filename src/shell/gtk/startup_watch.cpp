/*
 * Records the start-up milestones that only the GTK side sees, and only while the startup timeline
 * is on: the first map of a window and the page's own performance entries. watch_page_timing adds
 * a script to the top frame at document start, in a script world of its own, and registers a
 * message handler in that same world. The script posts each entry as JSON text, and
 * on_timing_message hands that text to record_page_timing.
 */
#include "startup_watch.h"

#include <string>

#include "startup_timeline.h"

namespace brivel::shell::gtk {

namespace {

constexpr const char* kTimingWorld = "brivel-startup-timeline";
// Must match the name the script posts to; it is registered only in kTimingWorld, so the page's
// own world cannot reach it.
constexpr const char* kTimingHandler = "brivelStartupTimeline";

// Runs in a world of its own, so the page's scripts neither see it nor are touched by it. Every
// entry is posted as JSON text with the page's time origin beside it, since its times count from
// there.
constexpr const char* kTimingScript = R"js((() => {
  const handler = window.webkit.messageHandlers.brivelStartupTimeline;
  const post = (entry) =>
    handler.postMessage(JSON.stringify({ ...entry.toJSON(), timeOrigin: performance.timeOrigin }));
  for (const type of ["navigation", "resource", "paint", "mark"]) {
    try {
      new PerformanceObserver((list) => list.getEntries().forEach(post)).observe({ type, buffered: true });
    } catch {
      // a type this engine does not record
    }
  }
})();)js";

// Anything but a string is dropped; the text is freed right after record_page_timing returns, so
// that call must not keep the pointer.
void on_timing_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value))
        return;
    char* text = jsc_value_to_string(value);
    record_page_timing(text);
    g_free(text);
}

}  // namespace

void watch_window_shown(GtkWindow* window) {
    if (!startup_timeline_on())
        return;
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                         // One flag for the whole process: only the first map of the first window
                         // connected here is marked, and later maps or other windows record
                         // nothing.
                         static bool shown = false;
                         if (!shown)
                             mark_startup("window shown");
                         shown = true;
                         // FALSE lets other map-event handlers still run.
                         return gboolean(FALSE);
                     }),
                     nullptr);
}

void watch_page_timing(WebKitUserContentManager* content) {
    if (!startup_timeline_on())
        return;
    // Injected at document start, so each new top document, reloads included, gets its own
    // observers.
    auto* script = webkit_user_script_new_for_world(
        kTimingScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kTimingWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_in_world(content, kTimingHandler,
                                                                         kTimingWorld);
    // The detail limits this to messages for kTimingHandler.
    g_signal_connect(content, (std::string("script-message-received::") + kTimingHandler).c_str(),
                     G_CALLBACK(on_timing_message), nullptr);
}

}  // namespace brivel::shell::gtk
