#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace brivel::shell::gtk {

// The milestones of one start that only the GTK side sees, for the start-up benchmark. Each
// does nothing unless the timeline is on (startup_timeline.h in the shell's core).

// The window's first showing on the screen.
void watch_window_shown(GtkWindow* window);
// The page's own performance entries: navigation, resources, paints and the page's marks, as
// the page's top document records them, taken in a script world of their own.
void watch_page_timing(WebKitUserContentManager* content);

}  // namespace brivel::shell::gtk
