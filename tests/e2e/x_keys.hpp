#pragma once
// Key presses through the X server (XTest), as a user's keyboard makes them.
// Kept apart: Xlib's macros clash with other headers.

#include <gtk/gtk.h>

namespace ovtest {

// Focuses `window` and presses and releases `keyval` (a GDK key value), with
// Control held when `control`. False when the display is not an X server.
bool pressKey(GtkWindow* window, guint keyval, bool control = false);

}  // namespace ovtest
