#pragma once
// What the renderer's tests look at beyond the widgets.

#include <gtk/gtk.h>

#include <string>

namespace ov::gtk {

// The renderer's style sheet for `display` as GTK parsed it, and how many
// parse errors loading it has produced so far.
std::string styleSheetText(GdkDisplay* display, int* parseErrors);

}  // namespace ov::gtk
