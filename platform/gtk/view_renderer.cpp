#include "view_renderer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "ovjourney/gtk/gettext_localizer.hpp"
#include "view_renderer_internal.hpp"
#include "symbols.hpp"

// ---- A plain container whose children each take its whole area -------------
// Frames, backgrounds and strokes wrap content in one of these; its CSS node
// is "ovj-bin" so theme rules for stock widgets never reach it.
//
// A bin can also draw a line over its content: a shape's outline or one
// edge. CSS cannot: a widget's own box-shadow and border are painted before
// its children, so a filled child would cover them, and a CSS border would
// add to the widget's size.

G_BEGIN_DECLS
#define OVJ_TYPE_BIN (ovj_bin_get_type())
G_DECLARE_FINAL_TYPE(OvjBin, ovj_bin, OVJ, BIN, GtkWidget)
G_END_DECLS

struct _OvjBin {
  GtkWidget parent_instance;
  gboolean lined;
  // Top, trailing, bottom, leading: the line's width along each side.
  float lineWidths[4];
  GdkRGBA lineColor;
  float lineRadius;  // negative: half the shorter side (capsule, circle)
};

G_DEFINE_TYPE(OvjBin, ovj_bin, GTK_TYPE_WIDGET)

static void ovj_bin_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
  GTK_WIDGET_CLASS(ovj_bin_parent_class)->snapshot(widget, snapshot);
  OvjBin* bin = OVJ_BIN(widget);
  const float width = static_cast<float>(gtk_widget_get_width(widget));
  const float height = static_cast<float>(gtk_widget_get_height(widget));
  if (!bin->lined || width <= 0 || height <= 0) return;
  // The radius clamped as GTK clamps the fill's border-radius, so the line
  // lies on the fill's edge.
  const float half = std::min(width, height) / 2;
  const float radius = bin->lineRadius < 0 ? half : std::min(bin->lineRadius, half);
  GskRoundedRect outline;
  const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, width, height);
  gsk_rounded_rect_init_from_rect(&outline, &bounds, radius);
  const bool rtl = gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL;
  const float* w = bin->lineWidths;
  const float widths[4] = {w[0], rtl ? w[3] : w[1], w[2], rtl ? w[1] : w[3]};  // top, right, bottom, left
  const GdkRGBA colors[4] = {bin->lineColor, bin->lineColor, bin->lineColor, bin->lineColor};
  gtk_snapshot_append_border(snapshot, &outline, widths, colors);
}

static void ovj_bin_dispose(GObject* object) {
  while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(object))) gtk_widget_unparent(child);
  G_OBJECT_CLASS(ovj_bin_parent_class)->dispose(object);
}

// Wants the room its content wants (GtkWidget's default ignores children).
static void ovj_bin_compute_expand(GtkWidget* widget, gboolean* hexpand, gboolean* vexpand) {
  gboolean h = FALSE, v = FALSE;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    h = h || gtk_widget_compute_expand(c, GTK_ORIENTATION_HORIZONTAL);
    v = v || gtk_widget_compute_expand(c, GTK_ORIENTATION_VERTICAL);
  }
  *hexpand = h;
  *vexpand = v;
}

static void ovj_bin_class_init(OvjBinClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = ovj_bin_dispose;
  GTK_WIDGET_CLASS(klass)->compute_expand = ovj_bin_compute_expand;
  GTK_WIDGET_CLASS(klass)->snapshot = ovj_bin_snapshot;
  gtk_widget_class_set_layout_manager_type(GTK_WIDGET_CLASS(klass), GTK_TYPE_BIN_LAYOUT);
  gtk_widget_class_set_css_name(GTK_WIDGET_CLASS(klass), "ovj-bin");
}

static void ovj_bin_init(OvjBin*) {}

namespace ov::gtk {

using namespace ui;

namespace {

GtkWidget* newBin(GtkWidget* child = nullptr) {
  GtkWidget* bin = GTK_WIDGET(g_object_new(OVJ_TYPE_BIN, nullptr));
  if (child) gtk_widget_set_parent(child, bin);
  return bin;
}

// A label's sizes follow from its text, its attributes, its wrapping and
// what its context gives the fonts. GtkLabel works each one out by laying its
// text out again (the narrowest width one character to a line), so a screen's
// first layout spends most of its time shaping text; the same text in the same
// fonts, asked the same question again (the same screen shown again, or
// measured ahead of time), is answered from here.
class LabelSizes {
 public:
  static LabelSizes& shared() {
    static LabelSizes cache;
    return cache;
  }

  void measure(GtkWidget* label, GtkOrientation o, int forSize, int* min, int* nat, int* minBaseline,
               int* natBaseline) {
    std::string key = keyOf(label);
    key += '\0' + std::to_string(static_cast<int>(o)) + ' ' + std::to_string(forSize);
    auto it = sizes_.find(key);
    if (it == sizes_.end()) {
      Size size;
      gtk_widget_measure(label, o, forSize, &size.min, &size.nat, &size.minBaseline, &size.natBaseline);
      ++workedOut_;
      if (sizes_.size() >= kMaxEntries) sizes_.clear();
      it = sizes_.emplace(std::move(key), size).first;
    }
    *min = it->second.min;
    *nat = it->second.nat;
    if (minBaseline) *minBaseline = it->second.minBaseline;
    if (natBaseline) *natBaseline = it->second.natBaseline;
  }

  // How many answers were worked out by GtkLabel rather than found here.
  std::size_t workedOut() const { return workedOut_; }

 private:
  struct Size {
    int min = 0, nat = 0, minBaseline = -1, natBaseline = -1;
  };
  static constexpr std::size_t kMaxEntries = 512;

  static std::string keyOf(GtkWidget* widget) {
    GtkLabel* label = GTK_LABEL(widget);
    PangoContext* context = gtk_widget_get_pango_context(widget);
    std::string key = gtk_label_get_label(label);
    key += '\0';
    // The attributes the label lays its text out with: its own, its markup's
    // and those its style gives it (spacing, leading, features), which a
    // host's style sheet can set through the widgets around it.
    if (PangoAttrList* attrs = pango_layout_get_attributes(gtk_label_get_layout(label))) {
      char* text = pango_attr_list_to_string(attrs);
      key += text;
      g_free(text);
    }
    key += '\0';
    char* font = pango_font_description_to_string(pango_context_get_font_description(context));
    key += font;
    g_free(font);
    key += '\0';
    char** classes = gtk_widget_get_css_classes(widget);
    for (char** c = classes; c && *c; ++c) key += std::string(*c) + ' ';
    g_strfreev(classes);
    PangoFontMap* map = pango_context_get_font_map(context);
    const cairo_font_options_t* options = pango_cairo_context_get_font_options(context);
    const long values[] = {gtk_label_get_use_markup(label),
                           gtk_label_get_use_underline(label),
                           gtk_label_get_wrap(label),
                           gtk_label_get_wrap_mode(label),
                           gtk_label_get_natural_wrap_mode(label),
                           gtk_label_get_ellipsize(label),
                           gtk_label_get_width_chars(label),
                           gtk_label_get_max_width_chars(label),
                           gtk_label_get_lines(label),
                           gtk_label_get_single_line_mode(label),
                           pango_context_get_base_dir(context),
                           pango_context_get_round_glyph_positions(context),
                           static_cast<long>(options ? cairo_font_options_hash(options) : 0),
                           static_cast<long>(map ? pango_font_map_get_serial(map) : 0),
                           gtk_widget_get_scale_factor(widget),
                           gtk_widget_get_state_flags(widget)};
    for (long v : values) key += '\0' + std::to_string(v);
    key += '\0' + std::to_string(pango_cairo_context_get_resolution(context)) + ' ' +
           std::to_string(reinterpret_cast<std::uintptr_t>(map));
    return key;
  }

  std::unordered_map<std::string, Size> sizes_;
  std::size_t workedOut_ = 0;
};

// A wrapping label in a bin that measures it cheaply. GtkLabel answers "how
// narrow may you be at this height?" by searching widths, laying its text out
// at each one; a box row passes its height down with that question, so one
// screen's first layout asked it hundreds of times. Every container here
// flows height-for-width, so the bin answers it with the label's widths at
// any height: the narrowest it can ever be (its longest unbreakable piece,
// an over-long word broken between letters) and its whole line. Heights are
// the label's own for the width given. `slack` is added to the natural width.
GtkWidget* textBin(GtkWidget* label, int slack) {
  GtkWidget* bin = newBin(label);
  g_object_set_data(G_OBJECT(bin), "ovj-slack", GINT_TO_POINTER(slack));
  GtkLayoutManager* layout = gtk_custom_layout_new(
      [](GtkWidget*) { return GTK_SIZE_REQUEST_HEIGHT_FOR_WIDTH; },
      [](GtkWidget* w, GtkOrientation o, int forSize, int* min, int* nat, int* minBaseline, int* natBaseline) {
        const bool across = o == GTK_ORIENTATION_HORIZONTAL;
        LabelSizes::shared().measure(gtk_widget_get_first_child(w), o, across ? -1 : forSize, min, nat, minBaseline,
                                     natBaseline);
        if (across) *nat += GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "ovj-slack"));
      },
      [](GtkWidget* w, int width, int height, int baseline) {
        gtk_widget_allocate(gtk_widget_get_first_child(w), width, height, baseline, nullptr);
      });
  gtk_widget_set_layout_manager(bin, layout);
  return bin;
}

// CSS wants "1.5", whatever decimal comma the user's locale (which GTK
// installs) would print.
std::string number(double v, const char* format) {
  char buf[G_ASCII_DTOSTR_BUF_SIZE];
  return g_ascii_formatd(buf, sizeof buf, format, v);
}

std::string cssColor(Color c) {
  return "rgba(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
         number(c.opacity, "%.3f") + ")";
}

std::string px(double v) { return number(v, "%.2f") + "px"; }

std::string radius(const Shape& s) {
  switch (s.kind) {
    case ShapeKind::rectangle: return "0";
    case ShapeKind::roundedRectangle: return px(s.cornerRadius);
    case ShapeKind::circle:
    case ShapeKind::capsule: return "9999px";  // clamped by GTK to half the short side
  }
  return "0";
}

// ---- Style sheet --------------------------------------------------------------
// One provider per display, at application priority. Each distinct rule set
// gets a class "ovj-sN"; rule templates use "&" for that class's selector.

constexpr const char* kBaseCss = R"css(
button.ovj-button, button.ovj-button:hover, button.ovj-button:checked {
  background: none; border: none; box-shadow: none; outline: none; padding: 0; margin: 0;
  min-width: 0; min-height: 0; border-radius: 0; text-shadow: none; -gtk-icon-shadow: none;
  transition: opacity 120ms ease-out;
}
button.ovj-button:active { opacity: 0.55; }
button.ovj-button:disabled { opacity: 0.4; }
button.ovj-button.ovj-plain:disabled, button.ovj-plain:disabled spinner:checked { opacity: 1; }
button.ovj-button:focus-visible { outline: 2px solid rgba(0,99,255,0.45); outline-offset: 2px; }
scrolledwindow.ovj-scroll, scrolledwindow.ovj-scroll > viewport { background: none; }
label.ovj-text { padding: 0; margin: 0; }
.ovj-refresh-chip { background-color: #FFFFFF; border-radius: 9999px; min-width: 36px; min-height: 36px;
  box-shadow: 0 0 0 1px rgba(16,24,32,0.06), 0 2px 8px rgba(16,24,32,0.16); margin: 10px 10px 12px 10px; }
)css";

class StyleSheet {
 public:
  static StyleSheet& forDisplay(GdkDisplay* display) {
    static std::map<GdkDisplay*, StyleSheet*> sheets;  // displays live as long as the process
    auto& s = sheets[display];
    if (!s) s = new StyleSheet(display);
    return *s;
  }

  std::string classFor(const std::string& rules) {
    auto it = classes_.find(rules);
    if (it != classes_.end()) return it->second;
    std::string cls = "ovj-s" + std::to_string(classes_.size());
    std::string css = rules;
    for (std::size_t pos = 0; (pos = css.find('&', pos)) != std::string::npos;) {
      css.replace(pos, 1, "." + cls);
      pos += cls.size() + 1;
    }
    text_ += css + "\n";
    dirty_ = true;
    classes_.emplace(rules, cls);
    return cls;
  }

  void commit() {
    if (!dirty_) return;
    gtk_css_provider_load_from_data(provider_, text_.c_str(), static_cast<gssize>(text_.size()));
    dirty_ = false;
  }

  GtkCssProvider* provider() const { return provider_; }
  int parseErrors() const { return parseErrors_; }

 private:
  explicit StyleSheet(GdkDisplay* display) : provider_(gtk_css_provider_new()), text_(kBaseCss) {
    g_signal_connect(provider_, "parsing-error",
                     G_CALLBACK(+[](GtkCssProvider*, GtkCssSection* section, GError* error, gpointer self) {
                       auto* sheet = static_cast<StyleSheet*>(self);
                       ++sheet->parseErrors_;
                       char* where = gtk_css_section_to_string(section);
                       g_warning("ovjourney: CSS %s: %s", where, error->message);
                       g_free(where);
                     }),
                     this);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider_),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    dirty_ = true;
  }
  GtkCssProvider* provider_;
  std::string text_;
  std::map<std::string, std::string> classes_;
  bool dirty_ = false;
  int parseErrors_ = 0;
};

// ---- Progress bars ------------------------------------------------------------------
// A bar without a value pulses; it can switch to showing a value (and back) in
// place, so a launch screen whose progress becomes known is not rebuilt.

constexpr const char* kPulseKey = "ovj-pulse";

bool isSpinner(const Progress& p) { return p.kind == ProgressKind::circular && !p.value; }

// A fixed text of the platform's own, looked up like the screens' texts (and
// extracted into the translation template under this function's name).
std::string lookupKey(const Localizer* localizer, const char* key) {
  return localizer ? localizer->lookup(key) : std::string(key);
}

// The name assistive technologies read for `w`.
void name(GtkWidget* w, const std::string& label) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}

// The words a view shows, in reading order: what a button without a label of
// its own is called.
void shownText(const View& v, const Localizer* localizer, std::string& out) {
  if (const auto* t = v.as<Text>()) {
    for (const auto& run : t->runs) out += resolve(run, localizer);
  } else if (const auto* st = v.as<Stack>()) {
    for (const auto& c : st->children) {
      const std::size_t before = out.size();
      if (!out.empty() && out.back() != ' ') out += ' ';
      const std::size_t spaced = out.size();
      shownText(c, localizer, out);
      if (out.size() == spaced) out.resize(before);
    }
  } else if (const auto* b = v.as<Button>()) {
    for (const auto& c : b->label) shownText(c, localizer, out);
  }
}

struct Pulse {
  guint tick = 0;
  gint64 last = 0;
};

gboolean pulseTick(GtkWidget* w, GdkFrameClock* clock, gpointer data) {
  // About ten steps a second whatever the frame rate.
  auto* pulse = static_cast<Pulse*>(data);
  const gint64 now = gdk_frame_clock_get_frame_time(clock);
  if (now - pulse->last >= 100000) {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(w));
    pulse->last = now;
  }
  return G_SOURCE_CONTINUE;
}

void startPulse(GtkWidget* bar) {
  if (g_object_get_data(G_OBJECT(bar), kPulseKey)) return;
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), 0);
  gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(bar), 0.08);
  auto* pulse = new Pulse;
  // The tick callback goes with the widget; the data goes with the callback.
  pulse->tick = gtk_widget_add_tick_callback(bar, pulseTick, pulse, [](gpointer p) { delete static_cast<Pulse*>(p); });
  g_object_set_data(G_OBJECT(bar), kPulseKey, pulse);
}

void showFraction(GtkWidget* bar, double value) {
  if (auto* pulse = static_cast<Pulse*>(g_object_get_data(G_OBJECT(bar), kPulseKey))) {
    g_object_set_data(G_OBJECT(bar), kPulseKey, nullptr);
    gtk_widget_remove_tick_callback(bar, pulse->tick);  // frees `pulse`
  }
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), std::clamp(value, 0.0, 1.0));
}

// ---- Rendering ------------------------------------------------------------------

using ActionSlot = std::shared_ptr<std::function<void()>>;

// A refreshable scroll area's live state, shared by its signal handlers and
// the record that updates it in place.
struct Refresh {
  ActionSlot action;
  bool refreshing = false;
  gint64 lastPull = 0;  // monotonic microseconds of the last overshoot at the top
  GtkWidget* revealer = nullptr;
  GtkWidget* spinner = nullptr;

  void show(bool on) {
    refreshing = on;
    if (on) gtk_spinner_start(GTK_SPINNER(spinner));
    gtk_revealer_set_reveal_child(GTK_REVEALER(revealer), on);
    if (!on) gtk_spinner_stop(GTK_SPINNER(spinner));
  }

  void trigger() {
    if (refreshing) return;  // the platform control is already busy
    ActionSlot keep = action;  // the action may replace the tree it is in
    if (keep && *keep) (*keep)();
  }
};
using RefreshPtr = std::shared_ptr<Refresh>;

// Widgets a later, same-shaped tree can update in place, in tree order.
struct Record {
  std::vector<GtkWidget*> progress;  // GtkProgressBar (linear) or other
  std::vector<ActionSlot> actions;
  std::vector<RefreshPtr> refresh;
  std::vector<GtkWidget*> scrolls;  // GtkScrolledWindow
};

// Scroll offsets of a tree about to be replaced, restored in the new tree
// once it has been laid out (a refreshed screen stays where the user was).
struct ScrollOffset {
  double h = 0, v = 0;
};

void restoreOffset(GtkAdjustment* adj, double value) {
  if (value <= 0) return;
  auto* target = new double(value);
  g_signal_connect_data(adj, "changed", G_CALLBACK(+[](GtkAdjustment* a, gpointer p) {
                          const double page = gtk_adjustment_get_page_size(a);
                          if (page <= 0) return;  // not laid out yet
                          const double want = *static_cast<double*>(p);
                          const double max = gtk_adjustment_get_upper(a) - page;
                          gtk_adjustment_set_value(a, std::min(want, std::max(0.0, max)));
                          g_signal_handlers_disconnect_by_data(a, p);
                        }),
                        target, [](gpointer p, GClosure*) { delete static_cast<double*>(p); }, GConnectFlags(0));
}

struct Renderer {
  StyleSheet& css;
  const Localizer* localizer;
  Record* record;

  void addClass(GtkWidget* w, const std::string& rules) {
    gtk_widget_add_css_class(w, css.classFor(rules).c_str());
  }

  GtkWidget* render(const View& v, std::optional<Axis> parentAxis) {
    GtkWidget* w = std::visit([&](const auto& c) { return content(c, v, parentAxis); }, v.content);
    if (v.accessibilityLabel) {
      const std::string label = localizer ? localizer->lookup(*v.accessibilityLabel) : *v.accessibilityLabel;
      gtk_accessible_update_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
    }
    for (const auto& m : v.modifiers) w = std::visit([&](const auto& x) { return apply(x, w); }, m);
    return w;
  }

  // -- content

  GtkWidget* content(const ClearView&, const View&, std::optional<Axis>) {
    GtkWidget* w = newBin();
    gtk_widget_set_can_target(w, FALSE);
    return w;
  }

  static int pangoWeight(Weight w) {
    switch (w) {
      case Weight::light: return PANGO_WEIGHT_LIGHT;
      case Weight::regular: return PANGO_WEIGHT_NORMAL;
      case Weight::medium: return PANGO_WEIGHT_MEDIUM;
      case Weight::semibold: return PANGO_WEIGHT_SEMIBOLD;
      case Weight::bold: return PANGO_WEIGHT_BOLD;
    }
    return PANGO_WEIGHT_NORMAL;
  }

  static void colorAttrs(PangoAttrList* list, Color c, guint start, guint end) {
    PangoAttribute* fg = pango_attr_foreground_new(c.r * 257, c.g * 257, c.b * 257);
    fg->start_index = start;
    fg->end_index = end;
    pango_attr_list_insert(list, fg);
    if (c.opacity < 1.0) {
      PangoAttribute* a = pango_attr_foreground_alpha_new(static_cast<guint16>(std::lround(c.opacity * 65535)));
      a->start_index = start;
      a->end_index = end;
      pango_attr_list_insert(list, a);
    }
  }

  GtkWidget* content(const Text& t, const View&, std::optional<Axis>) {
    std::string all;
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_size_new_absolute(static_cast<int>(std::lround(t.font.size * PANGO_SCALE))));
    pango_attr_list_insert(attrs, pango_attr_weight_new(static_cast<PangoWeight>(pangoWeight(t.font.weight))));
    if (t.font.family) pango_attr_list_insert(attrs, pango_attr_family_new(t.font.family->c_str()));
    if (t.lineSpacing != 0) {
      // Baseline to baseline: the font's own line height plus the extra spacing.
      const double height = t.font.size * 1.22 + t.lineSpacing;
      pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(static_cast<int>(std::lround(height * PANGO_SCALE))));
    }
    colorAttrs(attrs, t.color, 0, PANGO_ATTR_INDEX_TO_TEXT_END);
    for (const auto& run : t.runs) {
      const auto start = static_cast<guint>(all.size());
      all += resolve(run, localizer);
      const auto end = static_cast<guint>(all.size());
      if (run.weight) {
        PangoAttribute* a = pango_attr_weight_new(static_cast<PangoWeight>(pangoWeight(*run.weight)));
        a->start_index = start;
        a->end_index = end;
        pango_attr_list_insert(attrs, a);
      }
      if (run.color) colorAttrs(attrs, *run.color, start, end);
    }
    if (t.kerning != 0)
      pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(static_cast<int>(std::lround(t.kerning * PANGO_SCALE))));
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_widget_add_css_class(label, "ovj-text");
    gtk_label_set_text(GTK_LABEL(label), all.c_str());
    gtk_label_set_attributes(GTK_LABEL(label), attrs);
    pango_attr_list_unref(attrs);
    // Wrap only when the room is short: ask for the whole line as the
    // natural width, and break inside a word only if it cannot fit alone.
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_natural_wrap_mode(GTK_LABEL(label), GTK_NATURAL_WRAP_NONE);
    gtk_label_set_selectable(GTK_LABEL(label), t.selectable);
    switch (t.multilineAlignment) {
      case HAlign::leading:
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_LEFT);
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        break;
      case HAlign::center:
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
        gtk_label_set_xalign(GTK_LABEL(label), 0.5);
        break;
      case HAlign::trailing:
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_RIGHT);
        gtk_label_set_xalign(GTK_LABEL(label), 1);
        break;
    }
    // Pango measures a letter-spaced line without the spacing after its last
    // character but counts it when breaking, so a label given exactly its
    // natural width would wrap its last word: give it a little more.
    return textBin(label, t.kerning > 0 ? static_cast<int>(std::ceil(t.kerning)) : 0);
  }

  GtkWidget* content(const Symbol& s, const View& v, std::optional<Axis>) {
    // Only a symbol given a name of its own means something to a screen reader.
    GtkWidget* w = makeSymbolWidget(s, !v.accessibilityLabel.has_value());
    addClass(w, "&{color:" + cssColor(s.color) + ";}");
    gtk_widget_set_halign(w, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(w, GTK_ALIGN_CENTER);
    gtk_widget_set_can_target(w, FALSE);
    return w;
  }

  GtkWidget* content(const Spacer& s, const View&, std::optional<Axis> axis) {
    GtkWidget* w = newBin();
    gtk_widget_set_can_target(w, FALSE);
    const int min = static_cast<int>(std::lround(s.minLength));
    if (!axis || *axis == Axis::horizontal) gtk_widget_set_hexpand(w, TRUE);
    if (!axis || *axis == Axis::vertical) gtk_widget_set_vexpand(w, TRUE);
    if (axis) {
      if (*axis == Axis::horizontal) gtk_widget_set_size_request(w, min, -1);
      else gtk_widget_set_size_request(w, -1, min);
    }
    return w;
  }

  GtkWidget* content(const Divider& d, const View&, std::optional<Axis> axis) {
    GtkWidget* w = newBin();
    const bool upright = axis && *axis == Axis::horizontal;  // a divider in a row stands upright
    addClass(w, "&{background-color:" + cssColor(d.color) + ";" + (upright ? "min-width:" : "min-height:") +
                    px(d.thickness) + ";}");
    // It spans its stack across.
    if (upright) gtk_widget_set_vexpand(w, TRUE);
    else gtk_widget_set_hexpand(w, TRUE);
    return w;
  }

  static GtkAlign align(HAlign a) {
    switch (a) {
      case HAlign::leading: return GTK_ALIGN_START;
      case HAlign::center: return GTK_ALIGN_CENTER;
      case HAlign::trailing: return GTK_ALIGN_END;
    }
    return GTK_ALIGN_CENTER;
  }
  static GtkAlign align(VAlign a) {
    switch (a) {
      case VAlign::top: return GTK_ALIGN_START;
      case VAlign::center: return GTK_ALIGN_CENTER;
      case VAlign::bottom: return GTK_ALIGN_END;
      case VAlign::firstTextBaseline: return GTK_ALIGN_BASELINE;
    }
    return GTK_ALIGN_CENTER;
  }

  // Places `child` in its container by `a`, unless it asks for all the room.
  static void place(GtkWidget* child, Alignment a, bool horizontal, bool vertical) {
    if (horizontal)
      gtk_widget_set_halign(child, gtk_widget_compute_expand(child, GTK_ORIENTATION_HORIZONTAL) ? GTK_ALIGN_FILL
                                                                                                 : align(a.horizontal));
    if (vertical)
      gtk_widget_set_valign(child, gtk_widget_compute_expand(child, GTK_ORIENTATION_VERTICAL) ? GTK_ALIGN_FILL
                                                                                               : align(a.vertical));
  }

  GtkWidget* content(const Stack& s, const View&, std::optional<Axis>) {
    const int spacing = static_cast<int>(std::lround(s.spacing));
    if (s.kind == StackKind::layered) {
      // Every layer gets the whole area and sits in it by its alignment;
      // later layers draw on top.
      GtkWidget* layers = newBin();
      for (const auto& c : s.children) {
        GtkWidget* w = render(c, std::nullopt);
        place(w, s.alignment, true, true);
        gtk_widget_set_parent(w, layers);
      }
      return layers;
    }
    const bool vertical = s.kind == StackKind::vertical;
    GtkWidget* box = gtk_box_new(vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL, spacing);
    bool allExpand = s.children.size() > 1;
    const auto axis = vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL;
    for (const auto& c : s.children) {
      GtkWidget* w = render(c, vertical ? Axis::vertical : Axis::horizontal);
      place(w, s.alignment, vertical, !vertical);
      allExpand = allExpand && gtk_widget_compute_expand(w, axis);
      gtk_box_append(GTK_BOX(box), w);
    }
    // Children that all take whatever room there is share it equally.
    if (allExpand) gtk_box_set_homogeneous(GTK_BOX(box), TRUE);
    return box;
  }

  GtkWidget* content(const Button& b, const View&, std::optional<Axis>) {
    GtkWidget* button = gtk_button_new();
    gtk_widget_add_css_class(button, "ovj-button");
    static const char* const kStyles[] = {"ovj-primary", "ovj-outlined", "ovj-text-button", "ovj-plain"};
    gtk_widget_add_css_class(button, kStyles[static_cast<int>(b.style)]);
    gtk_widget_set_cursor_from_name(button, "pointer");
    // Recorded before the label's own controls: the order collect() walks.
    auto* slot = new ActionSlot(std::make_shared<std::function<void()>>(b.action));
    if (record) record->actions.push_back(*slot);
    if (!b.label.empty()) {
      GtkWidget* label = render(b.label.front(), std::nullopt);
      gtk_widget_set_halign(label, GTK_ALIGN_FILL);
      gtk_widget_set_valign(label, GTK_ALIGN_FILL);
      gtk_button_set_child(GTK_BUTTON(button), label);
      // GtkButton does not pass its content's wish for room on.
      if (gtk_widget_compute_expand(label, GTK_ORIENTATION_HORIZONTAL)) gtk_widget_set_hexpand(button, TRUE);
      if (gtk_widget_compute_expand(label, GTK_ORIENTATION_VERTICAL)) gtk_widget_set_vexpand(button, TRUE);
    }
    gtk_widget_set_sensitive(button, !b.disabled);
    // Named by what it shows; an explicit accessibility label (set after this)
    // replaces it, which a glyph-only button needs.
    std::string shown;
    for (const auto& c : b.label) shownText(c, localizer, shown);
    if (!shown.empty()) name(button, shown);
    g_signal_connect_data(
        button, "clicked",
        G_CALLBACK(+[](GtkButton*, gpointer p) {
          // Hold the action: it may replace the very tree this button is in.
          ActionSlot keep = *static_cast<ActionSlot*>(p);
          if (keep && *keep) (*keep)();
        }),
        slot, [](gpointer p, GClosure*) { delete static_cast<ActionSlot*>(p); }, GConnectFlags(0));
    return button;
  }

  GtkWidget* content(const Progress& p, const View&, std::optional<Axis>) {
    if (isSpinner(p)) {
      GtkWidget* spinner = gtk_spinner_new();
      gtk_spinner_start(GTK_SPINNER(spinner));
      const int size = static_cast<int>(std::lround(20 * p.scale));
      gtk_widget_set_size_request(spinner, size, size);
      addClass(spinner, "&{color:" + cssColor(p.tint) + ";}");
      // A screen may name it better (render() applies its label after this).
      name(spinner, lookupKey(localizer, "Loading"));
      if (record) record->progress.push_back(spinner);
      return spinner;
    }
    GtkWidget* bar = gtk_progress_bar_new();
    name(bar, lookupKey(localizer, "Loading"));
    const std::string tint = cssColor(p.tint);
    const std::string track = p.track ? cssColor(*p.track) : "rgba(231,232,236,1)";
    const std::string thick = px(4 * p.scale);
    const std::string round = px(2 * p.scale);
    addClass(bar, "&{min-height:" + thick + ";} &>trough{min-height:" + thick +
                      ";border:none;box-shadow:none;border-radius:" + round + ";background-color:" + track +
                      ";} &>trough>progress{min-height:" + thick +
                      ";min-width:0;margin:0;border:none;border-radius:" + round + ";background-color:" + tint +
                      ";}");
    if (p.value) showFraction(bar, *p.value);
    else startPulse(bar);
    // A linear bar spans the width it is offered.
    gtk_widget_set_hexpand(bar, TRUE);
    gtk_widget_set_valign(bar, GTK_ALIGN_CENTER);
    if (record) record->progress.push_back(bar);
    return bar;
  }

  GtkWidget* content(const ScrollArea& s, const View&, std::optional<Axis>) {
    GtkWidget* sw = gtk_scrolled_window_new();
    gtk_widget_add_css_class(sw, "ovj-scroll");
    const GtkPolicyType shown = s.showsIndicators ? GTK_POLICY_AUTOMATIC : GTK_POLICY_EXTERNAL;
    if (s.axis == Axis::vertical)
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_NEVER, shown);
    else
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), shown, GTK_POLICY_NEVER);
    gtk_widget_set_hexpand(sw, TRUE);
    gtk_widget_set_vexpand(sw, TRUE);
    if (record) record->scrolls.push_back(sw);
    // Recorded before the content's own controls: the order collect() walks.
    RefreshPtr refresh;
    if (s.onRefresh) {
      refresh = std::make_shared<Refresh>();
      refresh->action = std::make_shared<std::function<void()>>(s.onRefresh);
      if (record) record->refresh.push_back(refresh);
    }
    if (!s.content.empty()) {
      GtkWidget* c = render(s.content.front(), s.axis);
      place(c, s.axis == Axis::vertical ? Alignment::top() : Alignment::leading(), true, true);
      gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(sw), c);
    }
    if (!refresh) return sw;
    return refreshable(sw, s, refresh);
  }

  // Pull-to-refresh on the desktop: pulling past the top (touchpad, touch
  // screen: the scrolled window's overshoot) or F5 / Ctrl+R start a refresh;
  // a spinner chip slides in over the top edge while one runs.
  GtkWidget* refreshable(GtkWidget* sw, const ScrollArea& s, const RefreshPtr& refresh) {
    GtkWidget* overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), sw);
    gtk_widget_set_hexpand(overlay, TRUE);
    gtk_widget_set_vexpand(overlay, TRUE);

    GtkWidget* spinner = gtk_spinner_new();
    gtk_widget_set_size_request(spinner, 18, 18);
    gtk_widget_set_halign(spinner, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(spinner, GTK_ALIGN_CENTER);
    addClass(spinner, "&{color:" + cssColor(s.refreshTint) + ";}");
    GtkWidget* chip = newBin(spinner);
    gtk_widget_add_css_class(chip, "ovj-refresh-chip");
    name(spinner, lookupKey(localizer, "Refreshing"));
    GtkWidget* revealer = gtk_revealer_new();
    gtk_revealer_set_transition_type(GTK_REVEALER(revealer), GTK_REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
    gtk_revealer_set_transition_duration(GTK_REVEALER(revealer), 180);
    gtk_revealer_set_child(GTK_REVEALER(revealer), chip);
    gtk_widget_set_halign(revealer, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(revealer, GTK_ALIGN_START);
    gtk_widget_set_can_target(revealer, FALSE);
    gtk_widget_set_name(revealer, "ovj-refresh-indicator");
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), revealer);
    refresh->revealer = revealer;
    refresh->spinner = spinner;
    // Shown at once, without the slide: a tree rebuilt mid-refresh keeps its chip.
    gtk_revealer_set_transition_duration(GTK_REVEALER(revealer), 0);
    refresh->show(s.refreshing);
    gtk_revealer_set_transition_duration(GTK_REVEALER(revealer), 180);

    // One pull is many overshoot reports: it starts one refresh, and the next
    // pull counts once the reports have paused.
    auto* pullRef = new RefreshPtr(refresh);
    g_signal_connect_data(sw, "edge-overshot", G_CALLBACK(+[](GtkScrolledWindow*, GtkPositionType pos, gpointer p) {
                            if (pos != GTK_POS_TOP) return;
                            RefreshPtr r = *static_cast<RefreshPtr*>(p);
                            const gint64 now = g_get_monotonic_time();
                            const bool newPull = now - r->lastPull > 400000;
                            r->lastPull = now;
                            if (newPull) r->trigger();
                          }),
                          pullRef, [](gpointer p, GClosure*) { delete static_cast<RefreshPtr*>(p); },
                          GConnectFlags(0));

    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(keys), GTK_SHORTCUT_SCOPE_GLOBAL);
    auto* keyRef = new RefreshPtr(refresh);
    GtkShortcutAction* action = gtk_callback_action_new(
        +[](GtkWidget*, GVariant*, gpointer p) -> gboolean {
          (*static_cast<RefreshPtr*>(p))->trigger();
          return TRUE;
        },
        keyRef, [](gpointer p) { delete static_cast<RefreshPtr*>(p); });
    GtkShortcutTrigger* trigger = gtk_alternative_trigger_new(gtk_keyval_trigger_new(GDK_KEY_F5, GdkModifierType(0)),
                                                              gtk_keyval_trigger_new(GDK_KEY_r, GDK_CONTROL_MASK));
    gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys), gtk_shortcut_new(trigger, action));
    gtk_widget_add_controller(overlay, keys);
    return overlay;
  }

  // -- modifiers

  GtkWidget* apply(const Padding& p, GtkWidget* w) {
    auto add = [](int current, double extra) { return current + static_cast<int>(std::lround(extra)); };
    gtk_widget_set_margin_top(w, add(gtk_widget_get_margin_top(w), p.insets.top));
    gtk_widget_set_margin_bottom(w, add(gtk_widget_get_margin_bottom(w), p.insets.bottom));
    gtk_widget_set_margin_start(w, add(gtk_widget_get_margin_start(w), p.insets.leading));
    gtk_widget_set_margin_end(w, add(gtk_widget_get_margin_end(w), p.insets.trailing));
    return w;
  }

  GtkWidget* apply(const Frame& f, GtkWidget* w) {
    GtkWidget* bin = newBin(w);
    place(w, f.alignment, true, true);
    auto size = [](const std::optional<double>& fixed, const std::optional<double>& min) {
      if (fixed) return static_cast<int>(std::lround(*fixed));
      if (min) return static_cast<int>(std::lround(*min));
      return -1;
    };
    gtk_widget_set_size_request(bin, size(f.width, f.minWidth), size(f.height, f.minHeight));
    // A fixed size never grows; an infinite maximum takes all it is offered.
    if (f.width) gtk_widget_set_hexpand(bin, FALSE);
    else if (f.maxWidth && std::isinf(*f.maxWidth)) gtk_widget_set_hexpand(bin, TRUE);
    if (f.height) gtk_widget_set_vexpand(bin, FALSE);
    else if (f.maxHeight && std::isinf(*f.maxHeight)) gtk_widget_set_vexpand(bin, TRUE);
    if (f.width || f.height) gtk_widget_set_overflow(bin, GTK_OVERFLOW_HIDDEN);
    return bin;
  }

  GtkWidget* decorate(GtkWidget* w, const std::string& rules) {
    GtkWidget* bin = newBin(w);
    gtk_widget_set_halign(w, GTK_ALIGN_FILL);
    gtk_widget_set_valign(w, GTK_ALIGN_FILL);
    addClass(bin, rules);
    return bin;
  }

  GtkWidget* apply(const Background& b, GtkWidget* w) {
    return decorate(w, "&{background-color:" + cssColor(b.fill) + ";border-radius:" + radius(b.shape) + ";}");
  }

  // A bin over `w` that draws a line of `color` on top of it: `widths` along
  // top, trailing, bottom and leading, on the outline of `shape`.
  static GtkWidget* lined(GtkWidget* w, Color color, std::array<double, 4> widths, const Shape& shape) {
    GtkWidget* bin = newBin(w);
    gtk_widget_set_halign(w, GTK_ALIGN_FILL);
    gtk_widget_set_valign(w, GTK_ALIGN_FILL);
    OvjBin* b = OVJ_BIN(bin);
    b->lined = TRUE;
    for (std::size_t i = 0; i < widths.size(); ++i) b->lineWidths[i] = static_cast<float>(std::max(0.0, widths[i]));
    b->lineColor = {color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, static_cast<float>(color.opacity)};
    switch (shape.kind) {
      case ShapeKind::rectangle: b->lineRadius = 0; break;
      case ShapeKind::roundedRectangle: b->lineRadius = static_cast<float>(std::max(0.0, shape.cornerRadius)); break;
      case ShapeKind::circle:
      case ShapeKind::capsule: b->lineRadius = -1; break;
    }
    return bin;
  }

  GtkWidget* apply(const Stroke& s, GtkWidget* w) {
    const double t = s.lineWidth;
    return lined(w, s.color, {t, t, t, t}, s.shape);
  }

  GtkWidget* apply(const Clip& c, GtkWidget* w) {
    GtkWidget* bin = decorate(w, "&{border-radius:" + radius(c.shape) + ";}");
    gtk_widget_set_overflow(bin, GTK_OVERFLOW_HIDDEN);
    return bin;
  }

  GtkWidget* apply(const EdgeLine& e, GtkWidget* w) {
    std::array<double, 4> widths{};
    switch (e.edge) {
      case Edge::top: widths[0] = e.thickness; break;
      case Edge::trailing: widths[1] = e.thickness; break;
      case Edge::bottom: widths[2] = e.thickness; break;
      case Edge::leading: widths[3] = e.thickness; break;
    }
    return lined(w, e.color, widths, Shape::rectangle());
  }
};

std::shared_ptr<const Localizer> effectiveLocalizer(const RenderOptions& options) {
  if (options.localizer) return options.localizer;
  if (auto l = ui::localizer()) return l;
  static auto fallback = std::make_shared<const GettextLocalizer>();
  return fallback;
}

GtkWidget* renderWithRecord(const View& view, const RenderOptions& options, Record* record) {
  auto& css = StyleSheet::forDisplay(gdk_display_get_default());
  const auto loc = effectiveLocalizer(options);
  Renderer r{css, loc.get(), record};
  GtkWidget* w = r.render(view, std::nullopt);
  css.commit();
  return w;
}

// Same tree but for progress values and button actions?
bool sameShape(const View& a, const View& b);

bool sameShapeList(const std::vector<View>& a, const std::vector<View>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!sameShape(a[i], b[i])) return false;
  return true;
}

bool sameShape(const View& a, const View& b) {
  if (a.content.index() != b.content.index() || a.modifiers != b.modifiers ||
      a.accessibilityLabel != b.accessibilityLabel || a.layoutPriority != b.layoutPriority)
    return false;
  if (const auto* p = a.as<Progress>()) {
    const auto* q = b.as<Progress>();
    // Only a spinner and a bar are different widgets; a bar pulses or shows a value.
    return p->kind == q->kind && p->tint == q->tint && p->scale == q->scale && p->track == q->track &&
           isSpinner(*p) == isSpinner(*q);
  }
  if (const auto* s = a.as<Stack>()) {
    const auto* t = b.as<Stack>();
    return s->kind == t->kind && s->alignment == t->alignment && s->spacing == t->spacing &&
           sameShapeList(s->children, t->children);
  }
  if (const auto* x = a.as<Button>()) {
    const auto* y = b.as<Button>();
    return x->style == y->style && x->disabled == y->disabled && sameShapeList(x->label, y->label);
  }
  if (const auto* x = a.as<ScrollArea>()) {
    const auto* y = b.as<ScrollArea>();
    // Whether a refresh runs, and its action, are updated in place.
    return x->axis == y->axis && x->showsIndicators == y->showsIndicators &&
           static_cast<bool>(x->onRefresh) == static_cast<bool>(y->onRefresh) && x->refreshTint == y->refreshTint &&
           sameShapeList(x->content, y->content);
  }
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Stack> || std::is_same_v<T, Button> || std::is_same_v<T, ScrollArea> ||
                      std::is_same_v<T, Progress>)
          return false;  // handled above
        else
          return x == std::get<T>(b.content);
      },
      a.content);
}

// Progress values, actions and refreshable scroll areas of `v` in render order.
void collect(const View& v, std::vector<const Progress*>& progress, std::vector<std::function<void()>>& actions,
             std::vector<const ScrollArea*>& refresh) {
  if (const auto* p = v.as<Progress>()) progress.push_back(p);
  if (const auto* b = v.as<Button>()) {
    actions.push_back(b->action);
    for (const auto& l : b->label) collect(l, progress, actions, refresh);
  }
  if (const auto* s = v.as<Stack>())
    for (const auto& c : s->children) collect(c, progress, actions, refresh);
  if (const auto* s = v.as<ScrollArea>()) {
    if (s->onRefresh) refresh.push_back(s);
    for (const auto& c : s->content) collect(c, progress, actions, refresh);
  }
}

}  // namespace

std::size_t textSizesWorkedOut() { return LabelSizes::shared().workedOut(); }

std::string styleSheetText(GdkDisplay* display, int* parseErrors) {
  auto& sheet = StyleSheet::forDisplay(display);
  if (parseErrors) *parseErrors = sheet.parseErrors();
  char* text = gtk_css_provider_to_string(sheet.provider());
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

std::string platformText(const char* key) { return lookupKey(effectiveLocalizer({}).get(), key); }

GtkWidget* renderView(const View& view, const RenderOptions& options) {
  return renderWithRecord(view, options, nullptr);
}

// ---- ViewHost ---------------------------------------------------------------------

struct ViewHost::State {
  RenderOptions options;
  GtkWidget* bin = nullptr;
  std::optional<View> current;
  Record record;
  std::function<View()> build;
  guint idle = 0;

  void show(View view) {
    if (current && sameShape(*current, view)) {
      std::vector<const Progress*> progress;
      std::vector<std::function<void()>> actions;
      std::vector<const ScrollArea*> refresh;
      collect(view, progress, actions, refresh);
      if (progress.size() == record.progress.size() && actions.size() == record.actions.size() &&
          refresh.size() == record.refresh.size()) {
        for (std::size_t i = 0; i < progress.size(); ++i) {
          if (!GTK_IS_PROGRESS_BAR(record.progress[i])) continue;
          if (progress[i]->value) showFraction(record.progress[i], *progress[i]->value);
          else startPulse(record.progress[i]);
        }
        for (std::size_t i = 0; i < actions.size(); ++i) *record.actions[i] = std::move(actions[i]);
        for (std::size_t i = 0; i < refresh.size(); ++i) {
          *record.refresh[i]->action = refresh[i]->onRefresh;
          if (record.refresh[i]->refreshing != refresh[i]->refreshing) record.refresh[i]->show(refresh[i]->refreshing);
        }
        current = std::move(view);
        return;
      }
    }
    std::vector<ScrollOffset> offsets;
    for (GtkWidget* sw : record.scrolls) {
      offsets.push_back({gtk_adjustment_get_value(gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(sw))),
                         gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(sw)))});
    }
    Record fresh;
    GtkWidget* w = renderWithRecord(view, options, &fresh);
    while (GtkWidget* old = gtk_widget_get_first_child(bin)) gtk_widget_unparent(old);
    gtk_widget_set_parent(w, bin);
    // The same scroll areas in a changed tree keep their offsets.
    if (offsets.size() == fresh.scrolls.size()) {
      for (std::size_t i = 0; i < offsets.size(); ++i) {
        auto* sw = GTK_SCROLLED_WINDOW(fresh.scrolls[i]);
        restoreOffset(gtk_scrolled_window_get_hadjustment(sw), offsets[i].h);
        restoreOffset(gtk_scrolled_window_get_vadjustment(sw), offsets[i].v);
      }
    }
    record = std::move(fresh);
    current = std::move(view);
  }
};

ViewHost::ViewHost(RenderOptions options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
  state_->bin = GTK_WIDGET(g_object_ref_sink(newBin()));
  gtk_widget_set_hexpand(state_->bin, TRUE);
  gtk_widget_set_vexpand(state_->bin, TRUE);
}

ViewHost::~ViewHost() {
  if (state_->idle) g_source_remove(state_->idle);
  // Widgets must not call actions of a host that is gone, but the widget may
  // live on in the host application's tree: drop our content.
  while (GtkWidget* old = gtk_widget_get_first_child(state_->bin)) gtk_widget_unparent(old);
  g_object_unref(state_->bin);
}

GtkWidget* ViewHost::widget() const { return state_->bin; }

void ViewHost::setView(View view) { state_->show(std::move(view)); }

void ViewHost::setBuilder(std::function<View()> build) {
  state_->build = std::move(build);
  if (state_->build) state_->show(state_->build());
}

void ViewHost::invalidate() {
  if (state_->idle || !state_->build) return;
  state_->idle = g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer p) -> gboolean {
        auto* s = static_cast<State*>(p);
        s->idle = 0;
        if (s->build) s->show(s->build());
        return G_SOURCE_REMOVE;
      },
      state_.get(), nullptr);
}

void ViewHost::flush() {
  if (!state_->idle) return;
  g_source_remove(state_->idle);
  state_->idle = 0;
  if (state_->build) state_->show(state_->build());
}

}  // namespace ov::gtk
