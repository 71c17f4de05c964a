#pragma once
// What the renderer's tests look at beyond the widgets.

#include <gtk/gtk.h>

#include <cstddef>
#include <string>

namespace ov::gtk {

// The renderer's style sheet for `display` as GTK parsed it, and how many
// parse errors loading it has produced so far.
std::string styleSheetText(GdkDisplay* display, int* parseErrors);

// How many times a text's size has been worked out by laying the text out,
// rather than found among the sizes already known.
std::size_t textSizesWorkedOut();

}  // namespace ov::gtk
