// The screens drawn by the real GTK renderer: what the widgets show, and that
// activating a button through its widget calls the screen's callback once.

#include "view_renderer.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "card/card_view.hpp"
#include "overlay/components.hpp"
#include "overlay/screens.hpp"
#include "view_renderer_internal.hpp"
#include "support/glib_wait.hpp"
#include "support/gtk_widgets.hpp"

namespace ov::gtk {
namespace {

using namespace ov::ui;

class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_setenv("GSK_RENDERER", "cairo", TRUE);
    ov::testing::requireGtkDisplay();
  }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

using ov::testing::labels;
using ov::testing::walk;

// The button whose label (or any label inside it) reads `text`.
GtkWidget* buttonLabelled(GtkWidget* root, const std::string& text) {
  GtkWidget* found = nullptr;
  walk(root, [&](GtkWidget* w) {
    if (found || !GTK_IS_BUTTON(w)) return;
    for (const auto& l : labels(w))
      if (l == text) found = w;
  });
  return found;
}

std::vector<GtkWidget*> buttons(GtkWidget* root) {
  std::vector<GtkWidget*> out;
  walk(root, [&](GtkWidget* w) {
    if (GTK_IS_BUTTON(w)) out.push_back(w);
  });
  return out;
}

void drain() { ov::testing::drainGlib(); }

using ov::testing::Shown;

TEST(GtkRenderer, ClickingEachButtonCallsItsCallbackOnce) {
  struct Case {
    const char* screen;
    std::function<View(std::function<void()>, std::function<void()>)> build;
    const char* firstLabel;   // calls the first callback
    const char* secondLabel;  // calls the second (null: the close button, found by position)
  };
  const std::vector<Case> cases = {
      {"load failed", [](auto a, auto b) { return LoadFailedView{"Timed out.", a, b}.body(); }, "Try again",
       "Close"},
      {"exit sheet", [](auto a, auto b) { return ExitSheet{"Acme", true, a, b}.body(); }, "Leave for now",
       "Keep going"},
      {"camera sheet", [](auto a, auto b) { return CameraDeniedSheet{a, b}.body(); }, "Open Settings", "Not now"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    int first = 0, second = 0;
    Shown s(renderView(c.build([&] { ++first; }, [&] { ++second; })));
    ASSERT_EQ(buttons(s.content).size(), 2u);
    GtkWidget* b1 = buttonLabelled(s.content, c.firstLabel);
    GtkWidget* b2 = buttonLabelled(s.content, c.secondLabel);
    ASSERT_NE(b1, nullptr);
    ASSERT_NE(b2, nullptr);
    g_signal_emit_by_name(b1, "clicked");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    g_signal_emit_by_name(b2, "clicked");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
  }
}

TEST(GtkRenderer, HeaderCloseButtonHasOnlyAGlyphAndCallsOnClose) {
  for (bool secured : {false, true}) {
    int closed = 0;
    Shown s(renderView(SdkHeader{[&] { ++closed; }, secured}.body()));
    const auto bs = buttons(s.content);
    ASSERT_EQ(bs.size(), 1u);
    EXPECT_TRUE(labels(bs[0]).empty());
    g_signal_emit_by_name(bs[0], "clicked");
    EXPECT_EQ(closed, 1);
    const auto shown = labels(s.content);
    const std::vector<std::string> expected =
        secured ? std::vector<std::string>{"Orvik Samel", "Secured"} : std::vector<std::string>{"Orvik Samel"};
    EXPECT_EQ(shown, expected);
  }
}

// Fixed texts go through the localizer; data and the primary button's label
// do not.
TEST(GtkRenderer, LooksUpFixedTextsOnly) {
  class Table : public Localizer {
   public:
    std::string lookup(std::string_view k) const override {
      static const std::map<std::string, std::string, std::less<>> t = {
          {"We couldn't open your application", "Impossible d'ouvrir votre demande"},
          {"Close", "Fermer"},
          {"Try again", "Réessayer"},
      };
      auto it = t.find(k);
      return it == t.end() ? std::string(k) : it->second;
    }
  };
  RenderOptions options{std::make_shared<Table>()};
  Shown s(renderView(LoadFailedView{"Close", [] {}, [] {}}.body(), options));
  EXPECT_EQ(labels(s.content),
            (std::vector<std::string>{"Impossible d'ouvrir votre demande", "Close", "Fermer", "Try again"}));
}

// The host's own table, installed process-wide, is what the screens use.
TEST(GtkRenderer, UsesTheLocalizerTheHostInstalled) {
  class Upper : public Localizer {
   public:
    std::string lookup(std::string_view k) const override { return k == "Not now" ? "Later" : std::string(k); }
  };
  setLocalizer(std::make_shared<Upper>());
  {
    Shown s(renderView(CameraDeniedSheet{[] {}, [] {}}.body()));
    EXPECT_NE(buttonLabelled(s.content, "Later"), nullptr);
    EXPECT_EQ(buttonLabelled(s.content, "Not now"), nullptr);
  }
  setLocalizer(nullptr);
  Shown s(renderView(CameraDeniedSheet{[] {}, [] {}}.body()));
  EXPECT_NE(buttonLabelled(s.content, "Not now"), nullptr);
}

TEST(GtkRenderer, ReconnectingSpinsWithoutControls) {
  Shown s(renderView(ReconnectingView{}.body()));
  EXPECT_TRUE(buttons(s.content).empty());
  GtkWidget* spinner = nullptr;
  walk(s.content, [&](GtkWidget* w) {
    if (GTK_IS_SPINNER(w)) spinner = w;
  });
  ASSERT_NE(spinner, nullptr);
  gboolean spinning = FALSE;
  g_object_get(spinner, "spinning", &spinning, nullptr);
  EXPECT_TRUE(spinning);
  EXPECT_EQ(gtk_widget_get_width(spinner), 26);  // 20 points scaled by 1.3
}

TEST(GtkRenderer, LaunchBarFollowsProgress) {
  struct Case {
    double progress;
    bool pulsing;
    double fraction;
  };
  const Case cases[] = {{0.0, true, 0}, {-1.0, true, 0}, {0.35, false, 0.35}, {1.0, false, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progress);
    Shown s(renderView(LaunchView{"acme", c.progress}.body()));
    GtkWidget* bar = nullptr;
    walk(s.content, [&](GtkWidget* w) {
      if (GTK_IS_PROGRESS_BAR(w)) bar = w;
    });
    ASSERT_NE(bar, nullptr);
    if (c.pulsing) {
      EXPECT_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)), 0.0);
      EXPECT_GT(gtk_progress_bar_get_pulse_step(GTK_PROGRESS_BAR(bar)), 0.0);
    } else {
      EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)), c.fraction);
    }
    EXPECT_EQ(labels(s.content).front(), "A");
    EXPECT_TRUE(buttons(s.content).empty());  // the header's close button is the way out
  }
}

graphene_rect_t boundsIn(GtkWidget* w, GtkWidget* root) {
  graphene_rect_t r;
  EXPECT_TRUE(gtk_widget_compute_bounds(w, root, &r));
  return r;
}

// A long checklist text wraps beside its tile; the tile stays 32 by 32 and
// centred on the text. A card spans the width it is offered.
TEST(GtkRenderer, IconRowWrapsBesideAFixedTileAndCardsSpanTheWidth) {
  const std::string longText = "Original PAN card for a short video KYC, and the bank statement of the last month";
  GtkWidget* box = renderView(Card{{IconRow{"video", longText}.body()}}.body());
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 240, 400);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(column), box);
  gtk_window_set_child(GTK_WINDOW(window), column);
  gtk_window_present(GTK_WINDOW(window));
  drain();

  GtkWidget* label = nullptr;
  GtkWidget* image = nullptr;
  walk(box, [&](GtkWidget* w) {
    if (GTK_IS_LABEL(w)) label = w;
    if (GTK_IS_IMAGE(w)) image = w;
  });
  ASSERT_NE(label, nullptr);
  ASSERT_NE(image, nullptr);
  GtkWidget* tile = gtk_widget_get_parent(gtk_widget_get_parent(image));  // frame inside background
  const auto t = boundsIn(tile, window);
  const auto l = boundsIn(label, window);
  const auto card = boundsIn(box, window);
  EXPECT_EQ(t.size.width, 32);
  EXPECT_EQ(t.size.height, 32);
  EXPECT_GT(l.size.height, 40) << "the text should wrap to several lines";
  EXPECT_NEAR(t.origin.y + t.size.height / 2, l.origin.y + l.size.height / 2, 1.0);
  EXPECT_EQ(l.origin.x, t.origin.x + 32 + 10);
  EXPECT_EQ(card.size.width, 240);
  gtk_window_destroy(GTK_WINDOW(window));
  drain();
}

// A word longer than the screen is wide breaks between its letters inside the
// width, rather than widening the window or running off its edge.
TEST(GtkRenderer, AnOverLongWordBreaksBetweenLettersInsideTheWidth) {
  const std::string word = "https://lender.example/sso/" + std::string(140, 'q');
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 700);
  gtk_window_set_child(GTK_WINDOW(window), renderView(LoadFailedView{word, [] {}, [] {}}.body()));
  gtk_window_present(GTK_WINDOW(window));
  drain();

  GtkWidget* label = nullptr;
  walk(window, [&](GtkWidget* w) {
    if (GTK_IS_LABEL(w) && word == gtk_label_get_text(GTK_LABEL(w))) label = w;
  });
  ASSERT_NE(label, nullptr);
  const auto l = boundsIn(label, window);
  EXPECT_EQ(gtk_widget_get_width(window), 320);
  EXPECT_GE(l.origin.x, 0);
  EXPECT_LE(l.origin.x + l.size.width, 320);
  EXPECT_GT(l.size.height, 60) << "the word should break over several lines";
  gtk_window_destroy(GTK_WINDOW(window));
  drain();
}

// The overlay follows the model: each announced change re-renders it once
// control returns to the main loop, from the values written by then.
TEST(ViewHost, FollowsTheJourneyModel) {
  auto model = std::make_shared<JourneyModel>();
  int retries = 0;
  ViewHost host;
  JourneyOverlay overlay{model, "Acme", [&] { ++retries; }, [] {}};
  host.setBuilder([overlay] { return overlay.body(); });
  auto sub = model->subscribe([&host] { host.invalidate(); });
  Shown s(host.widget());

  auto shows = [&](const std::string& text) {
    for (const auto& l : labels(host.widget()))
      if (l == text) return true;
    return false;
  };
  ASSERT_TRUE(shows("Opening your loan application"));

  model->setFailMessage("The link has expired.");
  model->setPhase(JourneyPhase::failed);
  EXPECT_TRUE(shows("Opening your loan application"));  // not before the loop turns
  drain();
  EXPECT_TRUE(shows("The link has expired."));
  GtkWidget* retry = buttonLabelled(host.widget(), "Try again");
  ASSERT_NE(retry, nullptr);
  g_signal_emit_by_name(retry, "clicked");
  EXPECT_EQ(retries, 1);

  model->setPhase(JourneyPhase::journey);
  drain();
  EXPECT_TRUE(labels(host.widget()).empty());

  // Progress changes on the launch screen update the bar in place.
  model->setPhase(JourneyPhase::connecting);
  model->setProgress(0.2);
  drain();
  GtkWidget* bar = nullptr;
  walk(host.widget(), [&](GtkWidget* w) {
    if (GTK_IS_PROGRESS_BAR(w)) bar = w;
  });
  ASSERT_NE(bar, nullptr);
  model->setProgress(0.6);
  drain();
  GtkWidget* again = nullptr;
  walk(host.widget(), [&](GtkWidget* w) {
    if (GTK_IS_PROGRESS_BAR(w)) again = w;
  });
  EXPECT_EQ(again, bar);
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)), 0.6);
  sub.reset();
}

// The launch bar pulses until the page reports progress, then shows it; the
// same bar does both, so the screen is not rebuilt when loading starts.
TEST(ViewHost, LaunchBarSwitchesBetweenPulsingAndValueInPlace) {
  ViewHost host;
  host.setView(LaunchView{"Acme", 0}.body());
  Shown s(host.widget());
  auto barNow = [&] {
    GtkWidget* bar = nullptr;
    walk(host.widget(), [&](GtkWidget* w) {
      if (GTK_IS_PROGRESS_BAR(w)) bar = w;
    });
    return bar;
  };
  GtkWidget* bar = barNow();
  ASSERT_NE(bar, nullptr);
  GtkWidget* heading = nullptr;
  walk(host.widget(), [&](GtkWidget* w) {
    if (GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))) == "Opening your loan application") heading = w;
  });
  ASSERT_NE(heading, nullptr);

  const double steps[] = {0.1, 0.45, 0.0, 0.8, 1.0};
  for (double progress : steps) {
    SCOPED_TRACE(progress);
    host.setView(LaunchView{"Acme", progress}.body());
    drain();
    EXPECT_EQ(barNow(), bar);
    EXPECT_TRUE(gtk_widget_is_ancestor(heading, host.widget())) << "the screen was rebuilt";
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)), progress);
    if (progress == 0) {
      EXPECT_GT(gtk_progress_bar_get_pulse_step(GTK_PROGRESS_BAR(bar)), 0.0);
    }
  }
  // A different screen is still a new tree.
  host.setView(ReconnectingView{}.body());
  EXPECT_FALSE(gtk_widget_is_ancestor(bar, host.widget()));
}

// Every rule the renderer adds is scoped to the library's own classes, so a
// host application's widgets keep their look; and GTK parsed all of it.
TEST(GtkRenderer, StylesOnlyItsOwnWidgets) {
  for (const View& v : {LaunchView{"Acme", 0.5}.body(), LaunchView{"Acme", 0}.body(), ReconnectingView{}.body(),
                        LoadFailedView{"x", [] {}, [] {}}.body(), SdkHeader{[] {}, true}.body(),
                        ExitSheet{"Acme", true, [] {}, [] {}}.body(), CameraDeniedSheet{[] {}, [] {}}.body()}) {
    Shown s(renderView(v));
  }
  int errors = -1;
  const std::string css = styleSheetText(gdk_display_get_default(), &errors);
  EXPECT_EQ(errors, 0);
  int rules = 0;
  std::size_t pos = 0;
  while (true) {
    const auto open = css.find('{', pos);
    if (open == std::string::npos) break;
    const std::string selectors = css.substr(pos, open - pos);
    std::size_t start = 0;
    while (start <= selectors.size()) {
      auto comma = selectors.find(',', start);
      if (comma == std::string::npos) comma = selectors.size();
      const std::string one = selectors.substr(start, comma - start);
      EXPECT_NE(one.find(".ovj-"), std::string::npos) << "unscoped selector: " << one;
      start = comma + 1;
    }
    ++rules;
    pos = css.find('}', open);
    ASSERT_NE(pos, std::string::npos);
    ++pos;
  }
  // Colours, radii, strokes and tints of seven screens: far more than the base rules.
  EXPECT_GT(rules, 20);
  EXPECT_NE(css.find("rgb(0,99,255)"), std::string::npos) << css.substr(0, 400);
}

// What `w` draws, rendered once as the screen would show it.
class Pixels {
 public:
  explicit Pixels(GtkWidget* w) : width_(gtk_widget_get_width(w)), height_(gtk_widget_get_height(w)) {
    if (width_ <= 0 || height_ <= 0) return;
    GdkPaintable* paintable = gtk_widget_paintable_new(w);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width_, height_);
    if (GskRenderNode* node = gtk_snapshot_free_to_node(snapshot)) {
      GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(w));
      const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width_), static_cast<float>(height_));
      GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &area);
      data_.resize(static_cast<std::size_t>(width_) * height_ * 4);
      gdk_texture_download(texture, data_.data(), static_cast<gsize>(width_) * 4);
      g_object_unref(texture);
      gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
  }
  int width() const { return width_; }
  int height() const { return height_; }

  // The colour at (x, y) as 8-bit R, G, B, A (premultiplied); -1s outside.
  std::array<int, 4> at(int x, int y) const {
    if (data_.empty() || x < 0 || y < 0 || x >= width_ || y >= height_) return {-1, -1, -1, -1};
    // Memory order B, G, R, A.
    const guchar* p = data_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
    return {p[2], p[1], p[0], p[3]};
  }

 private:
  int width_, height_;
  std::vector<guchar> data_;
};

std::array<int, 4> pixelAt(GtkWidget* w, int x, int y) { return Pixels(w).at(x, y); }

// Whether `pixel` is `c`, opaque, give or take a little antialiasing.
::testing::AssertionResult looksLike(const std::array<int, 4>& pixel, Color c) {
  const int want[] = {c.r, c.g, c.b, 255};
  for (int i = 0; i < 4; ++i)
    if (std::abs(pixel[i] - want[i]) > 6)
      return ::testing::AssertionFailure() << "rgba(" << pixel[0] << "," << pixel[1] << "," << pixel[2] << ","
                                           << pixel[3] << ") is not " << c.hex();
  return ::testing::AssertionSuccess();
}

struct Probe {
  int x, y;
  const char* where;
};

// A stroke is drawn over its view's fill, on the fill's own shape, at its
// width and inside the view's bounds; the view keeps its size.
TEST(GtkRenderer, StrokeIsDrawnOverTheFillInsideTheBounds) {
  const Color fill = Color::rgb(0, 130, 60), line = Color::rgb(200, 0, 0), page = Color::white();
  struct Case {
    const char* name;
    Shape shape;
    int w, h, t;  // size, stroke width
    int r;        // where the top edge's straight part begins
  };
  const Case cases[] = {
      {"rectangle", Shape::rectangle(), 100, 60, 3, 0},
      {"rounded rectangle", Shape::rounded(16), 120, 80, 2, 16},
      {"capsule", Shape::capsule(), 160, 40, 1, 20},
  };
  constexpr int kInset = 10;  // where the shape sits on the page
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    View shape = clear()
                     .frame({.width = double(c.w), .height = double(c.h)})
                     .background(c.shape, fill)
                     .stroke(c.shape, line, c.t)
                     .padding(kInset);
    Shown s(renderView(vstack(HAlign::leading, 0, {std::move(shape), spacer(0)}).background(Shape::rectangle(), page)));
    const Pixels px(s.content);
    const int w = c.w, h = c.h, t = c.t;
    const Probe strokes[] = {{w / 2, 0, "top"},          {w / 2, t - 1, "top, innermost"},
                             {w / 2, h - 1, "bottom"},   {w / 2, h - t, "bottom, innermost"},
                             {0, h / 2, "leading"},      {t - 1, h / 2, "leading, innermost"},
                             {w - 1, h / 2, "trailing"}, {w - t, h / 2, "trailing, innermost"},
                             {c.r, 0, "top by a corner"}, {w - 1 - c.r, h - 1, "bottom by a corner"}};
    const Probe fills[] = {{w / 2, h / 2, "centre"},    {w / 2, t, "inside the top"}, {w / 2, h - 1 - t, "inside the bottom"},
                           {t, h / 2, "inside the leading side"}, {w - 1 - t, h / 2, "inside the trailing side"}};
    const Probe outside[] = {{w / 2, -1, "above"}, {w / 2, h, "below"}, {-1, h / 2, "before"}, {w, h / 2, "after"}};
    for (const auto& p : strokes) EXPECT_TRUE(looksLike(px.at(kInset + p.x, kInset + p.y), line)) << p.where;
    for (const auto& p : fills) EXPECT_TRUE(looksLike(px.at(kInset + p.x, kInset + p.y), fill)) << p.where;
    for (const auto& p : outside) EXPECT_TRUE(looksLike(px.at(kInset + p.x, kInset + p.y), page)) << p.where;
  }
}

// An edge line is drawn over the fill along its edge only.
TEST(GtkRenderer, EdgeLineIsDrawnOverTheFill) {
  const Color fill = Color::rgb(250, 250, 250), line = Color::rgb(200, 0, 0);
  constexpr int w = 200, h = 40;
  struct Case {
    Edge edge;
    Probe on, off;  // on the line; the opposite edge
  };
  const Case cases[] = {{Edge::top, {w / 2, 0, "top"}, {w / 2, h - 1, "bottom"}},
                        {Edge::bottom, {w / 2, h - 1, "bottom"}, {w / 2, 0, "top"}},
                        {Edge::leading, {0, h / 2, "leading"}, {w - 1, h / 2, "trailing"}},
                        {Edge::trailing, {w - 1, h / 2, "trailing"}, {0, h / 2, "leading"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.on.where);
    View bar = clear().frame({.width = double(w), .height = double(h)}).background(Shape::rectangle(), fill);
    Shown s(renderView(vstack(HAlign::leading, 0, {std::move(bar).edgeLine(c.edge, line, 1), spacer(0)})));
    const Pixels px(s.content);
    EXPECT_TRUE(looksLike(px.at(c.on.x, c.on.y), line));
    EXPECT_TRUE(looksLike(px.at(c.off.x, c.off.y), fill));
    EXPECT_TRUE(looksLike(px.at(w / 2, h / 2), fill));
  }
}

// The eligibility card, drawn as its GTK widget draws it, shows its style's
// border all round, one point wide, corners included.
TEST(GtkRenderer, CardShowsItsBorder) {
  const Color red = Color::rgb(255, 0, 0);
  const auto withBorder = [&](OvCardStyle style) {
    style.borderColor = red;
    return style;
  };
  struct Case {
    const char* name;
    OvCardStyle style;
    card::CardState state;
  };
  const Case cases[] = {
      {"light, host's border", withBorder(OvCardStyle::light()), card::CardState::initial},
      {"dark, host's border", withBorder(OvCardStyle::dark()), card::CardState::eligible},
      {"dark, its own border", OvCardStyle::dark(), card::CardState::notEligible},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ViewHost host;
    host.setView(card::cardBody({c.state, nullptr, false}, c.style, OvCardTexts{}, [] {}));
    gtk_widget_set_vexpand(host.widget(), FALSE);
    gtk_widget_set_valign(host.widget(), GTK_ALIGN_START);
    Shown s(host.widget());
    const Pixels px(host.widget());
    const int w = px.width(), h = px.height(), r = static_cast<int>(c.style.cornerRadius);
    ASSERT_GT(h, 2 * r);
    const Probe border[] = {{w / 2, 0, "top"},     {w / 2, h - 1, "bottom"},   {0, h / 2, "leading"},
                            {w - 1, h / 2, "trailing"}, {r, 0, "top by a corner"}, {w - 1 - r, h - 1, "bottom by a corner"},
                            {0, r, "leading by a corner"}};
    const Probe inside[] = {{w / 2, 1, "inside the top"}, {1, h / 2, "inside the leading side"}};
    for (const auto& p : border) EXPECT_TRUE(looksLike(px.at(p.x, p.y), *c.style.borderColor)) << p.where;
    for (const auto& p : inside) EXPECT_TRUE(looksLike(px.at(p.x, p.y), c.style.cardColor)) << p.where;
  }
}

// A plain button draws its disabled state itself; the other styles are dimmed.
TEST(GtkRenderer, DisabledPlainButtonIsNotDimmed) {
  const Color fill = Color::rgb(200, 30, 30);
  auto make = [&](ButtonStyle style) {
    return button(style,
                  text(verbatim("Go"), {15, Weight::semibold}, Color::white())
                      .frame({.width = 120, .height = 40})
                      .background(Shape::rectangle(), fill),
                  [] {}, /*disabled=*/true);
  };
  Shown s(renderView(hstack(VAlign::top, 0, {make(ButtonStyle::plain), make(ButtonStyle::primary)})));
  auto all = buttons(s.content);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_FALSE(gtk_widget_get_sensitive(all[0]));
  // Beside the labels, where only the fills are drawn; a widget's opacity
  // is applied by its parent, so look at the row.
  const auto plain = pixelAt(s.content, 4, 4);
  const auto primary = pixelAt(s.content, 124, 4);
  EXPECT_EQ(plain, (std::array<int, 4>{200, 30, 30, 255}));
  EXPECT_LT(primary[3], 160) << "a disabled primary button is drawn faded";
}

// Texts of different sizes in a row aligned on the first baseline share it.
TEST(GtkRenderer, RowAlignedOnTheFirstBaselineLinesUpItsTexts) {
  auto row = [](VAlign a) {
    return hstack(a, 8,
                  {text(verbatim("Up to"), {13, Weight::regular}, Color::rgb(90, 97, 109)),
                   text(verbatim("₹1,23,457"), {26, Weight::bold}, Color::rgb(0, 99, 255))});
  };
  for (VAlign a : {VAlign::firstTextBaseline, VAlign::top}) {
    Shown s(renderView(vstack(HAlign::leading, 0, {row(a), spacer(0)})));
    std::vector<double> baselines;
    walk(s.content, [&](GtkWidget* w) {
      if (!GTK_IS_LABEL(w)) return;
      graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0), at;
      ASSERT_TRUE(gtk_widget_compute_point(w, s.content, &origin, &at));
      PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(w));
      // Where the label draws its text, plus the text's own baseline.
      int lx = 0, ly = 0;
      gtk_label_get_layout_offsets(GTK_LABEL(w), &lx, &ly);
      baselines.push_back(at.y + ly + pango_layout_get_baseline(layout) / static_cast<double>(PANGO_SCALE));
    });
    ASSERT_EQ(baselines.size(), 2u);
    if (a == VAlign::firstTextBaseline) EXPECT_NEAR(baselines[0], baselines[1], 1.0);
    else EXPECT_GT(std::abs(baselines[0] - baselines[1]), 5.0) << "tops aligned: baselines differ";
  }
}

// Letter spacing must not make a text that has its natural width wrap.
TEST(GtkRenderer, KernedTextGivenItsNaturalWidthStaysOnOneLine) {
  for (const char* s : {"PRE-APPROVED", "NOT ELIGIBLE YET", "LOAN AGAINST HOLDINGS"}) {
    SCOPED_TRACE(s);
    Shown shown(renderView(hstack(VAlign::center, 8,
                                  {kerning(text(verbatim(s), {11, Weight::semibold}, Color::rgb(0, 71, 187)), 0.6)
                                       .padding(Insets::symmetric(4, 10))
                                       .background(Shape::capsule(), Color::rgb(230, 239, 255)),
                                   spacer(), text(verbatim("with Orvik Samel"), {12}, Color::rgb(90, 97, 109))})));
    GtkWidget* badge = nullptr;
    walk(shown.content, [&](GtkWidget* w) {
      if (!badge && GTK_IS_LABEL(w)) badge = w;
    });
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(badge))), 1);
  }
}

// A text's sizes are its label's own, also when the same words come again in
// another face, size or spacing, and the same text again is not laid out anew.
TEST(GtkRenderer, TextSizesAreTheLabelsOwnAndKnownOnceWorkedOut) {
  const auto words = verbatim("Phone linked to your PAN, for OTPs");
  const View variants[] = {text(words, {13}, Color::rgb(56, 63, 76)),
                           text(words, {22, Weight::semibold}, Color::rgb(56, 63, 76)),
                           kerning(text(words, {13}, Color::rgb(56, 63, 76)), 0.6),
                           text(words, {13}, Color::rgb(200, 0, 0))};
  auto check = [](GtkWidget* root) {
    GtkWidget* label = nullptr;
    walk(root, [&](GtkWidget* w) {
      if (!label && GTK_IS_LABEL(w)) label = w;
    });
    EXPECT_NE(label, nullptr);
    if (!label) return;
    GtkWidget* bin = gtk_widget_get_parent(label);
    int binMin = 0, binNat = 0, min = 0, nat = 0;
    gtk_widget_measure(bin, GTK_ORIENTATION_HORIZONTAL, -1, &binMin, &binNat, nullptr, nullptr);
    gtk_widget_measure(label, GTK_ORIENTATION_HORIZONTAL, -1, &min, &nat, nullptr, nullptr);
    EXPECT_EQ(binMin, min);
    EXPECT_GE(binNat, nat);
    EXPECT_LE(binNat, nat + 1);  // the letter spacing's allowance
    for (int width : {40, 90, 160, 400}) {
      gtk_widget_measure(bin, GTK_ORIENTATION_VERTICAL, width, &binMin, &binNat, nullptr, nullptr);
      gtk_widget_measure(label, GTK_ORIENTATION_VERTICAL, width, &min, &nat, nullptr, nullptr);
      EXPECT_EQ(binMin, min) << "height at width " << width;
      EXPECT_EQ(binNat, nat) << "height at width " << width;
    }
  };
  for (const View& v : variants) {
    GtkWidget* first = g_object_ref_sink(renderView(v));
    check(first);
    const std::size_t known = textSizesWorkedOut();
    GtkWidget* again = g_object_ref_sink(renderView(v));
    check(again);
    EXPECT_EQ(textSizesWorkedOut(), known) << "the same text again is not laid out anew";
    g_object_unref(again);
    g_object_unref(first);
  }
}

// A host's style sheet can space or lead the text of labels under its own
// widgets. The same text in the same face elsewhere is measured without it,
// and neither takes the other's sizes.
TEST(GtkRenderer, TextSizesFollowTheHostsSpacingAndLeading) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  ".host-spaced label { letter-spacing: 6px; } "
                                  ".host-led label { line-height: 3; }",
                                  -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  const View view = text(verbatim("Borrow against your funds today"), {13}, Color::rgb(56, 63, 76));
  // The text's sizes in a host box of `hostClass` (none: plain): its width
  // on one line and its height at 120 px, as its bin answers, and as the
  // label itself does.
  struct Sizes {
    int binWidth = 0, binHeight = 0, width = 0, height = 0;
  };
  auto sizesIn = [&](const char* hostClass) {
    GtkWidget* host = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    if (hostClass) gtk_widget_add_css_class(host, hostClass);
    GtkWidget* root = renderView(view);
    gtk_box_append(GTK_BOX(host), root);
    GtkWidget* label = nullptr;
    walk(root, [&](GtkWidget* w) {
      if (!label && GTK_IS_LABEL(w)) label = w;
    });
    Sizes s;
    EXPECT_NE(label, nullptr);
    if (label) {
      GtkWidget* bin = gtk_widget_get_parent(label);
      int min = 0;
      gtk_widget_measure(bin, GTK_ORIENTATION_HORIZONTAL, -1, &min, &s.binWidth, nullptr, nullptr);
      gtk_widget_measure(bin, GTK_ORIENTATION_VERTICAL, 120, &min, &s.binHeight, nullptr, nullptr);
      gtk_widget_measure(label, GTK_ORIENTATION_HORIZONTAL, -1, &min, &s.width, nullptr, nullptr);
      gtk_widget_measure(label, GTK_ORIENTATION_VERTICAL, 120, &min, &s.height, nullptr, nullptr);
    }
    g_object_unref(host);
    return s;
  };
  // Each order: a size worked out in one context is not handed to the other.
  for (const char* styled : {"host-spaced", "host-led"}) {
    SCOPED_TRACE(styled);
    const Sizes plainFirst = sizesIn(nullptr);
    const Sizes hosted = sizesIn(styled);
    const Sizes plainAfter = sizesIn(nullptr);
    for (const Sizes& s : {plainFirst, hosted, plainAfter}) {
      EXPECT_GE(s.binWidth, s.width);
      EXPECT_LE(s.binWidth, s.width + 1);
      EXPECT_EQ(s.binHeight, s.height);
    }
    if (std::string(styled) == "host-spaced") EXPECT_GT(hosted.width, plainFirst.width + 20);
    else EXPECT_GT(hosted.height, plainFirst.height + 10);
    EXPECT_EQ(plainAfter.width, plainFirst.width);
    EXPECT_EQ(plainAfter.height, plainFirst.height);
  }
  gtk_style_context_remove_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css));
  g_object_unref(css);
}

// A button whose action replaces the tree it is in must not crash.
TEST(ViewHost, ActionMayReplaceItsOwnTree) {
  ViewHost host;
  int taps = 0;
  std::function<View()> build;
  build = [&] {
    return PrimaryButton{"Tap " + std::to_string(taps), [&] {
                           ++taps;
                           host.setView(build());
                         }}
        .body();
  };
  host.setView(build());
  Shown s(host.widget());
  GtkWidget* b = buttonLabelled(host.widget(), "Tap 0");
  ASSERT_NE(b, nullptr);
  g_signal_emit_by_name(b, "clicked");
  drain();
  EXPECT_EQ(taps, 1);
  EXPECT_NE(buttonLabelled(host.widget(), "Tap 1"), nullptr);
}

}  // namespace
}  // namespace ov::gtk

namespace ov::gtk {
namespace {

// A tall refreshable list whose last line says `footer`.
View refreshableList(const std::string& footer, bool refreshing, std::function<void()> onRefresh) {
  std::vector<View> rows;
  for (int i = 0; i < 60; ++i) rows.push_back(text(verbatim("Row " + std::to_string(i)), {15}, Color::rgb(0, 0, 0)));
  rows.push_back(text(verbatim(footer), {15}, Color::rgb(0, 0, 0)));
  return refreshable(scroll(vstack(HAlign::leading, 4, std::move(rows))), std::move(onRefresh), refreshing,
                     Color::rgb(0, 99, 255));
}

GtkWidget* indicator(GtkWidget* root) {
  GtkWidget* found = nullptr;
  walk(root, [&](GtkWidget* w) {
    if (GTK_IS_REVEALER(w) && std::string(gtk_widget_get_name(w)) == "ovj-refresh-indicator") found = w;
  });
  return found;
}

GtkScrolledWindow* scroller(GtkWidget* root) {
  GtkWidget* found = nullptr;
  walk(root, [&](GtkWidget* w) {
    if (!found && GTK_IS_SCROLLED_WINDOW(w)) found = w;
  });
  return GTK_SCROLLED_WINDOW(found);
}

// Pull-to-refresh: the indicator follows `refreshing` in place, an overshoot
// at the top starts one refresh per pull (not while one runs), and a tree
// rebuilt with new content keeps the reader's place.
TEST(ViewHost, RefreshableScrollArea) {
  int refreshes = 0;
  auto onRefresh = [&] { ++refreshes; };
  ViewHost host;
  host.setView(refreshableList("Updated at 10:00", false, onRefresh));
  Shown s(host.widget());
  GtkWidget* chip = indicator(host.widget());
  ASSERT_NE(chip, nullptr);
  EXPECT_FALSE(gtk_revealer_get_reveal_child(GTK_REVEALER(chip)));

  GtkScrolledWindow* sw = scroller(host.widget());
  ASSERT_NE(sw, nullptr);
  g_signal_emit_by_name(sw, "edge-overshot", GTK_POS_TOP);
  g_signal_emit_by_name(sw, "edge-overshot", GTK_POS_TOP);  // the same pull
  g_signal_emit_by_name(sw, "edge-overshot", GTK_POS_BOTTOM);
  EXPECT_EQ(refreshes, 1);

  host.setView(refreshableList("Updated at 10:00", true, onRefresh));
  drain();
  EXPECT_EQ(indicator(host.widget()), chip) << "rebuilt instead of updated";
  EXPECT_TRUE(gtk_revealer_get_reveal_child(GTK_REVEALER(chip)));
  g_usleep(450000);
  g_signal_emit_by_name(sw, "edge-overshot", GTK_POS_TOP);
  EXPECT_EQ(refreshes, 1) << "a pull while refreshing starts nothing";

  // Scrolled down, the refresh ends with new content: a new tree, same place.
  GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(sw);
  for (int i = 0; i < 50 && gtk_adjustment_get_upper(adj) <= gtk_adjustment_get_page_size(adj) + 300; ++i) drain();
  gtk_adjustment_set_value(adj, 300);
  host.setView(refreshableList("Updated at 10:05", false, onRefresh));
  GtkScrolledWindow* sw2 = scroller(host.widget());
  ASSERT_NE(sw2, sw);
  for (int i = 0; i < 20; ++i) {
    drain();
    g_usleep(10000);
  }
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(sw2)), 300);
  EXPECT_FALSE(gtk_revealer_get_reveal_child(GTK_REVEALER(indicator(host.widget()))));
  g_usleep(450000);
  g_signal_emit_by_name(sw2, "edge-overshot", GTK_POS_TOP);
  EXPECT_EQ(refreshes, 2);
}

// A clipped, thick bar on its own track colour.
TEST(GtkRenderer, ClipAndBarTrack) {
  GtkWidget* w = renderView(linearProgress(0.5, Color::rgb(0, 99, 255), Color::rgb(229, 239, 255), 2)
                                .clip(Shape::rounded(4))
                                .frame({.width = 200}));
  Shown s(w);
  GtkWidget* bar = nullptr;
  walk(w, [&](GtkWidget* x) {
    if (GTK_IS_PROGRESS_BAR(x)) bar = x;
  });
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(gtk_widget_get_overflow(gtk_widget_get_parent(bar)), GTK_OVERFLOW_HIDDEN);
  EXPECT_EQ(gtk_widget_get_height(bar), 8);
  const std::string css = styleSheetText(gtk_widget_get_display(w), nullptr);
  EXPECT_NE(css.find("rgb(229,239,255)"), std::string::npos) << css;
  int errors = -1;
  styleSheetText(gtk_widget_get_display(w), &errors);
  EXPECT_EQ(errors, 0);
}

}  // namespace
}  // namespace ov::gtk
