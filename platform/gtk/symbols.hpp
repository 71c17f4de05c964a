#pragma once
// Symbol names used by the screens ("xmark", "wifi.slash", ...) and what
// draws them on GTK: an icon of the desktop's icon theme (symbolic, so it
// takes the symbol's colour), or a small drawing of our own where the theme
// has nothing fitting. The one place that maps names to pictures.

#include <gtk/gtk.h>

#include <string_view>

#include "ovjourney/ui/view.hpp"

namespace ov::gtk {

// The theme icon standing in for `symbol`, or null when it is drawn by hand
// (or unknown).
const char* themeIconFor(std::string_view symbol);

// A widget showing `symbol` at its size and colour. Unknown names draw a
// hollow square of the right size, so a missing mapping is visible but
// harmless. A decorative symbol (one that says nothing the text beside it
// does not) is hidden from assistive technologies.
GtkWidget* makeSymbolWidget(const ui::Symbol& symbol, bool decorative = true);

}  // namespace ov::gtk
