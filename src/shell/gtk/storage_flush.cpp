#include "storage_flush.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace brivel::shell::gtk {

namespace {

// The script runs in a world of its own, where nothing of the page can stand in for the
// objects it uses. Its task comes after every task the page had queued, so every storage write
// of the page has been sent to WebKit's storage process when it runs. The storage process takes
// the messages of one page in the order they were sent, so the answer to this database query,
// sent after them, comes only once it has taken them all.
constexpr const char* kConfirmScript = "await indexedDB.databases(); return true;";
constexpr const char* kConfirmWorld = "brivel-shutdown";

// How often the end of the web processes is looked for.
constexpr guint kProcessPollMs = 20;

struct ProcessStat {
    char state;
    pid_t parent;
    std::string name;
};

// One line of /proc/PID/stat: "PID (NAME) STATE PPID ..."; the name may hold spaces and
// parentheses, so it ends at the last ")".
std::optional<ProcessStat> read_stat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size())
        return std::nullopt;
    ProcessStat stat{line[close + 2], 0, line.substr(open + 1, close - open - 1)};
    auto parent_field = line.c_str() + close + 4;
    std::from_chars(parent_field, line.c_str() + line.size(), stat.parent);
    return stat;
}

bool has_ended(pid_t pid) {
    auto stat = read_stat(pid);
    // A zombie has ended; its parent (WebKit's child watch) reaps it on a later turn.
    return !stat || stat->state == 'Z' || stat->parent != getpid();
}

}  // namespace

void confirm_page_storage(WebKitWebView* view, std::function<void(bool)> done) {
    auto* pending = new std::function<void(bool)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        view, kConfirmScript, -1, nullptr, kConfirmWorld, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(bool)>> callback(
                static_cast<std::function<void(bool)>*>(data));
            // Only whether an answer came counts. The value is WebKit's, made in its own script
            // context, and is let go in this turn, as every script value WebKit gives the shell.
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (value)
                g_object_unref(value);
            if (error)
                g_error_free(error);
            (*callback)(value != nullptr);
        },
        pending);
}

std::vector<pid_t> running_web_processes() {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        pid_t pid = 0;
        auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (failure != std::errc() || end != name.data() + name.size())
            continue;
        // The kernel keeps 15 characters of a process's name: "WebKitWebProces".
        auto stat = read_stat(pid);
        if (stat && stat->parent == getpid() && stat->state != 'Z' &&
            stat->name.starts_with("WebKitWebProc"))
            found.push_back(pid);
    }
    return found;
}

void when_processes_end(std::vector<pid_t> pids, std::function<void()> done) {
    struct Watch {
        std::vector<pid_t> pids;
        std::function<void()> done;
    };
    auto poll = +[](gpointer data) {
        auto& watch = *static_cast<Watch*>(data);
        std::erase_if(watch.pids, has_ended);
        if (!watch.pids.empty())
            return gboolean(G_SOURCE_CONTINUE);
        watch.done();
        return gboolean(G_SOURCE_REMOVE);
    };
    auto* watch = new Watch{std::move(pids), std::move(done)};
    if (poll(watch) == G_SOURCE_REMOVE) {
        delete watch;
        return;
    }
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, kProcessPollMs, poll, watch,
        +[](gpointer data) { delete static_cast<Watch*>(data); });
}

}  // namespace brivel::shell::gtk
