#include "main_loop.h"

#include <glib.h>

namespace brivel::shell::gtk {

void run_on_main_loop(std::function<void()> work) {
    // The running loop holds the default context; no other thread ever acquires it.
    if (g_main_context_is_owner(g_main_context_default())) {
        work();
        return;
    }
    using Work = std::function<void()>;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer queued) {
            (*static_cast<Work*>(queued))();
            return gboolean(G_SOURCE_REMOVE);
        },
        new Work(std::move(work)), +[](gpointer queued) { delete static_cast<Work*>(queued); });
}

}  // namespace brivel::shell::gtk
