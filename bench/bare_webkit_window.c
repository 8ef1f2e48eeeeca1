// The anchor of the start-up benchmark: the barest WebKitGTK window, a GtkWindow with one web
// view showing a small page, and nothing of the application. Prints, once, the wall-clock time
// (ms since the epoch) of the page's first contentful paint.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char* kPage =
    "<!doctype html><html lang=zh-CN><meta charset=utf-8><title>anchor</title>"
    "<body style='font-family:sans-serif;display:grid;place-items:center;height:100vh;margin:0'>"
    "<main><h1>澜溪选人</h1><p>anchor page</p></main></body></html>";

static const char* kFirstPaint =
    "(() => { const p = performance.getEntriesByName('first-contentful-paint')[0];"
    " return p ? performance.timeOrigin + p.startTime : 0; })()";

static void on_first_paint(GObject* view, GAsyncResult* result, gpointer data);

static gboolean ask_first_paint(gpointer view) {
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), kFirstPaint, -1, NULL, NULL, NULL,
                                        on_first_paint, NULL);
    return G_SOURCE_REMOVE;
}

static void on_first_paint(GObject* view, GAsyncResult* result, gpointer data) {
    (void)data;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, NULL);
    double at = value ? jsc_value_to_double(value) : 0;
    if (value)
        g_object_unref(value);
    if (at <= 0) {
        g_timeout_add(20, ask_first_paint, view);
        return;
    }
    g_print("{\"first_paint_epoch_ms\": %.1f}\n", at);
}

static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)data;
    if (event == WEBKIT_LOAD_FINISHED)
        ask_first_paint(view);
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 640);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
