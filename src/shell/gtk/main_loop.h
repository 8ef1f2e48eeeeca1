#pragma once

#include <functional>

namespace brivel::shell::gtk {

// Runs `work` on the main loop's thread: at once when called from within the running loop,
// otherwise queued for it. It never runs in place on another thread, not even once the loop has
// ended (GLib's own invoke then runs it right there, on a thread that must not touch WebKit):
// work queued after the last turn of the loop is dropped unrun, as the process is ending.
void run_on_main_loop(std::function<void()> work);

}  // namespace brivel::shell::gtk
