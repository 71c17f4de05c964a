#pragma once
// Key presses through the X server (XTest), as a user's keyboard makes them.
// Kept apart: Xlib's macros clash with other headers.

#include <gtk/gtk.h>

namespace ovtest {

// Focuses `window` and presses and releases `keyval` (a GDK key value), with
// Control held when `control`. False when the display is not an X server.
bool pressKey(GtkWindow* window, guint keyval, bool control = false);

// Moves the pointer to (x, y) in `widget`'s coordinates and clicks the first
// button there, as a user's mouse does. False when not on an X server.
bool clickAt(GtkWidget* widget, double x, double y);

}  // namespace ovtest
