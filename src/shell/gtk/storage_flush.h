#pragma once

#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <vector>

// What the shell waits for before the process ends, so that the page's last storage writes are
// never lost: WebKit keeps the page's local storage in its own processes, and a write the page
// made just before Quit may still be on its way there when the application ends.
namespace brivel::shell::gtk {

// Calls `done` on the main loop once the page of `view` has run every task it had queued and
// WebKit's storage process has taken every storage write the page made until then: true when
// that was confirmed, false when the page could not answer (it is gone or not ours). A hung page
// never calls it; the caller bounds the wait.
void confirm_page_storage(WebKitWebView* view, std::function<void(bool confirmed)> done);

// The web processes this process has started that are still running.
std::vector<pid_t> running_web_processes();

// Calls `done` on the main loop once every process of `pids` has ended.
void when_processes_end(std::vector<pid_t> pids, std::function<void()> done);

}  // namespace brivel::shell::gtk
