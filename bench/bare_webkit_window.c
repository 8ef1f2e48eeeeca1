// The anchor of the start-up benchmark: the barest WebKitGTK window, a GtkWindow with one web
// view showing a small page, and nothing of the application. Prints, once, one line of JSON with
// the wall-clock times (ms since the epoch) of its start's milestones: main entered, the display
// opened, the window shown, the page's navigation start and its first contentful paint.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char* kPage =
    "<!doctype html><html lang=zh-CN><meta charset=utf-8><title>anchor</title>"
    "<body style='font-family:sans-serif;display:grid;place-items:center;height:100vh;margin:0'>"
    "<main><h1>澜溪选人</h1><p>anchor page</p></main></body></html>";

static const char* kPageTimes =
    "(() => { const p = performance.getEntriesByName('first-contentful-paint')[0];"
    " return p ? JSON.stringify({ navigation_start_epoch_ms: performance.timeOrigin,"
    " first_paint_epoch_ms: performance.timeOrigin + p.startTime }) : ''; })()";

static double main_entered, display_opened, window_shown;

static double now_epoch_ms(void) {
    return g_get_real_time() / 1000.0;
}

static void on_page_times(GObject* view, GAsyncResult* result, gpointer data);

static gboolean ask_page_times(gpointer view) {
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), kPageTimes, -1, NULL, NULL, NULL,
                                        on_page_times, NULL);
    return G_SOURCE_REMOVE;
}

static void on_page_times(GObject* view, GAsyncResult* result, gpointer data) {
    (void)data;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, NULL);
    char* times = value ? jsc_value_to_string(value) : NULL;
    if (value)
        g_object_unref(value);
    if (!times || !*times) {
        g_free(times);
        g_timeout_add(20, ask_page_times, view);
        return;
    }
    // The page's JSON object, with the native milestones put in front of its members.
    g_print(
        "{\"main_epoch_ms\": %.1f, \"display_opened_epoch_ms\": %.1f, "
        "\"window_shown_epoch_ms\": %.1f, %s\n",
        main_entered, display_opened, window_shown, times + 1);
    g_free(times);
}

static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)data;
    if (event == WEBKIT_LOAD_FINISHED)
        ask_page_times(view);
}

static gboolean on_map(GtkWidget* window, GdkEvent* event, gpointer data) {
    (void)window, (void)event, (void)data;
    if (window_shown == 0)
        window_shown = now_epoch_ms();
    return FALSE;
}

int main(int argc, char** argv) {
    main_entered = now_epoch_ms();
    gtk_init(&argc, &argv);
    display_opened = now_epoch_ms();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 640);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
