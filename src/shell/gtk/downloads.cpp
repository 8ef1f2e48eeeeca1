// The web view's downloads: the page's own (the JSON backup offers itself as one when it cannot
// be written where the user chose) and any other WebKit starts. Each is written to a hidden file
// in a folder of its own in the user's downloads folder, which no one else may enter, and kept
// under the offered name once it is complete and on the disk (DownloadFile::keep), so that a
// half-written file never stands under that name, not even after a crash of the system, and no
// one else reads it while it is written.
#include "downloads.h"

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>

#include "shell_app.h"

namespace brivel::shell::gtk {

namespace fs = std::filesystem;

namespace {

// The user's downloads folder as the desktop names it, by default ~/Downloads.
fs::path downloads_folder() {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return folder && *folder ? fs::path(folder) : fs::path(g_get_home_dir()) / "Downloads";
}

// One download from its start to its end; it lives as long as WebKit's download object, and
// its file (once it has one) goes with it unless it was kept.
struct Download {
    ShellApp& app;
    std::string name;  // the plain name it is kept under
    std::unique_ptr<DownloadFile> file;
    bool told = false;  // its failure has been told to the user
};

// A failed download is told on standard error and in a message dialog over the window: the page
// gave it to the shell, so the page cannot tell it, and the user must not believe it was saved.
void tell_failure(Download& download, const std::string& reason) {
    if (download.told)
        return;
    download.told = true;
    if (download.file)
        download.file->discard();
    g_printerr("brivel: the download \"%s\" failed: %s\n", download.name.c_str(), reason.c_str());
    GtkWidget* dialog = gtk_message_dialog_new(
        download.app.dialog_parent(), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
        GTK_BUTTONS_OK, "\"%s\" could not be saved to the downloads folder.",
        download.name.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", reason.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Download failed");
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

gboolean on_decide_destination(WebKitDownload* webkit_download, gchar* suggested, gpointer data) {
    auto& download = *static_cast<Download*>(data);
    download.name = plain_download_name(suggested ? suggested : "");
    // The same scope as the page's own file writes: a downloads folder set somewhere outside
    // it takes nothing.
    auto checked = download.app.file_system_path((downloads_folder() / download.name).string());
    if (checked.is_error()) {
        tell_failure(download, checked.error());
        webkit_download_cancel(webkit_download);
        return TRUE;
    }
    const fs::path folder = fs::path(checked.value()).parent_path();
    if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
        tell_failure(download, fmt::format("{}: {}", folder.string(), g_strerror(errno)));
        webkit_download_cancel(webkit_download);
        return TRUE;
    }
    auto file = DownloadFile::create(folder, download.name);
    if (file.is_error()) {
        tell_failure(download, file.error());
        webkit_download_cancel(webkit_download);
        return TRUE;
    }
    download.file = std::move(file).value();
    webkit_download_set_allow_overwrite(webkit_download, FALSE);
    webkit_download_set_destination(webkit_download, download.file->temporary().c_str());
    return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
    tell_failure(*static_cast<Download*>(data), error ? error->message : "unknown error");
}

// WebKit ends a failed download with "finished" too, after "failed".
void on_finished(WebKitDownload*, gpointer data) {
    auto& download = *static_cast<Download*>(data);
    if (download.told || !download.file)
        return;
    auto kept = download.file->keep();
    if (kept.is_error())
        tell_failure(download, kept.error());
}

void on_download_started(WebKitWebContext*, WebKitDownload* webkit_download, gpointer data) {
    auto* download = new Download{*static_cast<ShellApp*>(data), "", nullptr};
    g_object_set_data_full(
        G_OBJECT(webkit_download), "brivel-download", download,
        +[](gpointer d) { delete static_cast<Download*>(d); });
    g_signal_connect(webkit_download, "decide-destination", G_CALLBACK(on_decide_destination),
                     download);
    g_signal_connect(webkit_download, "failed", G_CALLBACK(on_failed), download);
    g_signal_connect(webkit_download, "finished", G_CALLBACK(on_finished), download);
}

}  // namespace

void handle_downloads(ShellApp& app, WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &app);
}

bool decide_download(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return false;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A Blob the application's page made is only ever a download: it is saved, never shown in
    // place of the page.
    if (!uri.starts_with(fmt::format("blob:{}/", kAppOrigin)))
        return false;
    webkit_policy_decision_download(decision);
    return true;
}

}  // namespace brivel::shell::gtk
