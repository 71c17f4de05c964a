/*
 * Turns a symbol name into a GTK widget by looking it up in one fixed table. A row with a theme
 * icon becomes an image, which takes its colour later from CSS; a row with a drawing function, or
 * a name not in the table, becomes a drawing area that paints itself with cairo. The drawing area
 * carries its own copy of the function and colour, since it paints long after the call returns.
 */
#include "symbols.hpp"

#include <cmath>
#include <memory>
#include <string>

namespace ov::gtk {
namespace {

using DrawFn = void (*)(cairo_t*, double size);

// Portico with three columns on a base, in a size x size box.
void drawBuildingColumns(cairo_t* cr, double s) {
  // Coordinates are on a 16-unit grid: at s = 24 a unit is 1.5 px, so the base spans 1.5 to 22.5.
  const double u = s / 16.0;
  cairo_move_to(cr, 8 * u, 1 * u);
  cairo_line_to(cr, 15 * u, 5 * u);
  cairo_line_to(cr, 1 * u, 5 * u);
  cairo_close_path(cr);
  cairo_rectangle(cr, 1 * u, 5 * u, 14 * u, 1.2 * u);
  for (double x : {2.5, 6.75, 11.0}) cairo_rectangle(cr, x * u, 7 * u, 2.5 * u, 5.5 * u);
  cairo_rectangle(cr, 1 * u, 13.2 * u, 14 * u, 1.8 * u);
  cairo_fill(cr);
}

void drawUnknown(cairo_t* cr, double s) {
  // Never thinner than 1 px: s = 24 gives 2, s = 8 still gives 1.
  cairo_set_line_width(cr, std::max(1.0, s / 12));
  cairo_rectangle(cr, s * 0.15, s * 0.15, s * 0.7, s * 0.7);
  cairo_stroke(cr);
}

struct Entry {
  std::string_view symbol;
  const char* themeIcon;  // null: drawn
  DrawFn draw;
};

// Each row sets either an icon or a drawing function; with neither, the draw callback would call a
// null pointer.
constexpr Entry kSymbols[] = {
    {"xmark", "window-close-symbolic", nullptr},
    {"lock", "channel-secure-symbolic", nullptr},
    {"ellipsis", "view-more-horizontal-symbolic", nullptr},
    {"iphone", "phone-symbolic", nullptr},
    {"building.columns", nullptr, drawBuildingColumns},
    {"video", "camera-video-symbolic", nullptr},
    {"wifi.slash", "network-wireless-offline-symbolic", nullptr},
    {"checkmark.shield", "security-high-symbolic", nullptr},
};

const Entry* find(std::string_view name) {
  for (const auto& e : kSymbols)
    if (e.symbol == name) return &e;
  return nullptr;
}

// A symbol at point size s covers about 1.2 s, as a glyph's box does.
int pixelSize(double pointSize) { return static_cast<int>(std::lround(pointSize * 1.2)); }

struct DrawData {
  DrawFn draw;
  ui::Color color;
};

}  // namespace

const char* themeIconFor(std::string_view symbol) {
  const auto* e = find(symbol);
  return e ? e->themeIcon : nullptr;
}

GtkWidget* makeSymbolWidget(const ui::Symbol& symbol, bool decorative) {
  const int px = pixelSize(symbol.size);
  const auto* e = find(symbol.name);
  // The role can only be chosen when the widget is made.
  const GtkAccessibleRole role = decorative ? GTK_ACCESSIBLE_ROLE_PRESENTATION : GTK_ACCESSIBLE_ROLE_IMG;
  if (e && e->themeIcon) {
    GtkWidget* image = GTK_WIDGET(g_object_new(GTK_TYPE_IMAGE, "accessible-role", role, "icon-name", e->themeIcon,
                                               nullptr));
    gtk_image_set_pixel_size(GTK_IMAGE(image), px);
    return image;  // coloured by CSS `color`
  }
  GtkWidget* area = GTK_WIDGET(g_object_new(GTK_TYPE_DRAWING_AREA, "accessible-role", role, nullptr));
  gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area), px);
  gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area), px);
  // Owned by the drawing area: the destroy notify below deletes it.
  auto* data = new DrawData{e ? e->draw : drawUnknown, symbol.color};
  gtk_drawing_area_set_draw_func(
      GTK_DRAWING_AREA(area),
      [](GtkDrawingArea*, cairo_t* cr, int w, int h, gpointer p) {
        const auto* d = static_cast<DrawData*>(p);
        // The area may be allocated more than it asked for, so the square is centred: 30 x 24
        // gives s = 24, shifted 3 right.
        const double s = std::min(w, h);
        cairo_translate(cr, (w - s) / 2, (h - s) / 2);
        cairo_set_source_rgba(cr, d->color.r / 255.0, d->color.g / 255.0, d->color.b / 255.0, d->color.opacity);
        d->draw(cr, s);
      },
      data, [](gpointer p) { delete static_cast<DrawData*>(p); });
  return area;
}

}  // namespace ov::gtk
