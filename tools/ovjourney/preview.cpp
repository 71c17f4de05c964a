/*
 * Draws one of the library's screens with sample content and saves it as a PNG. parse reads the
 * options, build turns them into a View, and runPreview renders that View as GTK widgets in a
 * small window, lets them lay out, and paints the content widget into a texture at the chosen
 * scale. The two sheets are first placed over a dimmed page, and the loan screen is brought to its
 * state by feeding scripted answers to its real loading code. Environment variables have to be set
 * before GTK starts, and the font after it.
 */
#include "preview.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "loan/loan_details_view.hpp"
#include "card/card_view.hpp"
#include "overlay/palette.hpp"
#include "overlay/screens.hpp"
#include "ovjourney/gtk/glib_ui_executor.hpp"
#include "view_renderer.hpp"

namespace {

using namespace ov;
using namespace ov::ui;

// Goes to stdout when help is asked for and to stderr after a mistake, so a script's captured
// output stays free of error text.
constexpr const char* kUsage =
    "usage: ovjourney preview SCREEN --out FILE.png [options]\n"
    "  SCREEN: launch | reconnecting | load-failed | header | exit-sheet | camera-denied | loan | card\n"
    "  --out FILE.png        where the PNG goes (required)\n"
    "  --state STATE         loan screen state: loading | error | live | live-stale | live-refreshing |\n"
    "                        not-live | not-live-no-step (default live)\n"
    "  --partner NAME        partner name (default \"Acme Invest\")\n"
    "  --progress X          launch progress, 0 to 1 (default 0: indeterminate)\n"
    "  --message TEXT        load-failed message\n"
    "  --nothing-pledged     show the exit sheet's nothing-pledged note\n"
    "  --not-secured         header without the \"Secured\" badge\n"
    "  --size WxH            window size in points (default 390x844)\n"
    "  --scale N             pixels per point in the PNG (default 2)\n"
    "  --font FAMILIES       the system font to draw with (default \"Nimbus Sans,DejaVu Sans\";\n"
    "                        \"\" for the desktop's own); for the card, its custom font name\n"
    "  card options:\n"
    "  --state S             initial | checking | eligible | not-eligible | error (default initial)\n"
    "  --style light|dark    the card's preset (default light), on a page of matching colour\n"
    "  --journey             eligible with a journey under way (spinner in the button)\n";

// Separate from ovcli::Options: this command has its own parser and shares none of the lender or
// customer options.
struct Options {
  std::string screen;
  std::string out;
  std::string partner = "Acme Invest";
  double progress = 0;
  std::string message = "We couldn't reach the server. Check your connection and try again.";
  bool nothingPledged = false;
  bool secured = true;
  std::string state = "live";
  int width = 390, height = 844;
  int scale = 2;
  // A Helvetica-like face where the desktop has one, for screenshots that
  // read like the phone's; --font "" keeps the desktop's own.
  std::string font = "Nimbus Sans,DejaVu Sans";
  // Tells a font the user asked for from the default above. Only the card needs this, so that the
  // default doesn't replace the font of its style.
  bool fontGiven = false;
  // Filled by the same --state option as state, but kept apart because the two screens have
  // different defaults: live for the loan and initial for the card.
  std::string cardState = "initial";
  std::string cardStyle = "light";
  bool journey = false;
};

// Expects the words after "preview", with no command name in front. Every kind of bad input gives
// nullopt, and the caller answers that with the usage text.
std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    // Steps i onto the value, so the loop doesn't read that word again as an option. Gives nullopt
    // when the option is the last word.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    // stod and stoi throw on text that isn't a number or is out of range; the catch below turns
    // that into the same nullopt as other mistakes.
    try {
      if (a == "--out") {
        auto v = value();
        if (!v) return std::nullopt;
        o.out = *v;
      } else if (a == "--partner") {
        auto v = value();
        if (!v) return std::nullopt;
        o.partner = *v;
      } else if (a == "--progress") {
        auto v = value();
        if (!v) return std::nullopt;
        o.progress = std::stod(*v);
      } else if (a == "--message") {
        auto v = value();
        if (!v) return std::nullopt;
        o.message = *v;
      } else if (a == "--state") {
        auto v = value();
        if (!v) return std::nullopt;
        o.state = *v;
        o.cardState = *v;  // the loan screen and the card each take their own states
      } else if (a == "--nothing-pledged") {
        o.nothingPledged = true;
      } else if (a == "--not-secured") {
        o.secured = false;
      } else if (a == "--size") {
        auto v = value();
        if (!v) return std::nullopt;
        const auto x = v->find('x');
        if (x == std::string::npos) return std::nullopt;
        // For "390x844" the x is at index 3, so the width comes from "390" and the height from
        // "844". A missing side, as in "390x", makes stoi throw.
        o.width = std::stoi(v->substr(0, x));
        o.height = std::stoi(v->substr(x + 1));
      } else if (a == "--scale") {
        auto v = value();
        if (!v) return std::nullopt;
        o.scale = std::stoi(*v);
      } else if (a == "--font") {
        auto v = value();
        if (!v) return std::nullopt;
        o.font = *v;
        o.fontGiven = true;
      } else if (a == "--style") {
        auto v = value();
        if (!v) return std::nullopt;
        o.cardStyle = *v;
      } else if (a == "--journey") {
        o.journey = true;
      } else if (!a.empty() && a[0] != '-' && o.screen.empty()) {
        // The first word without a dash names the screen. A second one finds screen already filled
        // and falls to the branch that rejects the command line.
        o.screen = a;
      } else {
        return std::nullopt;
      }
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  // Checked after the loop because options may come in any order. A scale from 1 to 4 is accepted.
  if (o.screen.empty() || o.out.empty() || o.width < 1 || o.height < 1 || o.scale < 1 || o.scale > 4)
    return std::nullopt;
  return o;
}

// A sheet as it sits on screen: half the height over the dimmed journey
// page, with rounded top corners and a grabber.
View asSheet(View sheet, const Options& o) {
  // The panel paints the sheet's white, rounded; the sheet's own square
  // background would hide the corners.
  if (!sheet.modifiers.empty() && std::holds_alternative<Background>(sheet.modifiers.back()))
    sheet.modifiers.pop_back();
  // With the default height of 844 the sheet is 422 points tall.
  const double sheetHeight = o.height / 2.0;
  View grabber = View(ClearView{})
                     .frame({.width = 36, .height = 5})
                     .background(Shape::capsule(), Color{60, 60, 67, 0.3})
                     .padding(Insets::only(Edge::top, 5));
  // The grabber comes second in the stack so that it is drawn over the sheet. This background
  // replaces the one removed above, and its radius of 24 is what the rounded top corners come
  // from.
  View panel = zstack(Alignment::top(), {std::move(sheet), std::move(grabber)})
                   .frame({.height = sheetHeight, .maxWidth = kInfinity})
                   .background(Shape::rounded(24), palette::surface);
  // Square off the panel's bottom corners: the sheet runs off the screen.
  View base = View(ClearView{})
                  .frame({.height = 24, .maxWidth = kInfinity})
                  .background(Shape::rectangle(), palette::surface);
  View page = vstack(HAlign::center, 0, {SdkHeader{[] {}, true}.body(), spacer(0)})
                  .frame({.maxWidth = kInfinity, .maxHeight = kInfinity})
                  .background(Shape::rectangle(), palette::canvas);
  View dimmed = View(ClearView{})
                    .frame({.maxWidth = kInfinity, .maxHeight = kInfinity})
                    .background(Shape::rectangle(), Color{0, 0, 0, 0.35});
  // The spacer takes up the free height and pushes the panel to the bottom edge. The base lies
  // behind the panel and is 24 points tall, the same as the corner radius, so it fills the two
  // lower corners and leaves the upper ones round.
  View sheetLayer = vstack(HAlign::center, 0,
                           {spacer(0), zstack(Alignment::bottom(), {std::move(base), std::move(panel)})})
                        .frame({.maxWidth = kInfinity, .maxHeight = kInfinity});
  // Back to front: page, dimming layer, sheet. In another order the dimming would fall on the
  // sheet or miss the page.
  return zstack(Alignment::center(), {std::move(page), std::move(dimmed), std::move(sheetLayer)});
}

// The loan details screen in one of its states, driven through its own
// loading cycle with sample records answered at once.
std::optional<View> loanScreen(const std::string& state) {
  using nlohmann::json;
  // Amounts are in paise and rates in basis points, so 50000000 is ₹5,00,000 and 1050 is 10.50%.
  // The figures agree with each other: 50000000 sanctioned, less 12000000 disbursed and 250000
  // pending, leaves the 37750000 that remain.
  const json live = {{"lan", "OVL0000123456"},
                     {"currentStep", "disbursement"},
                     {"sanctionedAmountPaise", 50000000},
                     {"disbursedAmountPaise", 12000000},
                     {"pendingDisbursementPaise", 250000},
                     {"remainingAmountPaise", 37750000},
                     {"drawingPowerPaise", 52000000},
                     {"processingFeesPaise", 59000},
                     {"interestRateBps", 1050},
                     {"interestDuePaise", 105000},
                     {"interestAccruedNotDuePaise", 34500},
                     {"outstandingChargesPaise", 20000},
                     {"currentMonthlyInterestPaise", 69000}};
  std::vector<std::optional<json>> answers;  // in order; nullopt: the fetch fails
  if (state == "loading") {
  } else if (state == "error") {
    answers = {std::nullopt};
  } else if (state == "live") {
    answers = {live};
  } else if (state == "live-stale") {
    // The first load succeeds and the reload fails, which leaves the screen with old figures and a
    // failed refresh.
    answers = {live, std::nullopt};
  } else if (state == "live-refreshing") {
    // The same script as for live; the difference is the extra reload at the end, which finds no
    // answer left.
    answers = {live};
  } else if (state == "not-live") {
    answers = {json{{"currentStep", "set-limit"}, {"applicationStatus", "IN_PROGRESS"}}};
  } else if (state == "not-live-no-step") {
    answers = {json::object()};
  } else {
    return std::nullopt;
  }
  // Shared, because std::function may copy the loader. With a plain counter each copy would start
  // again from the first answer.
  auto next = std::make_shared<std::size_t>(0);
  ov::LoanLoad load = [answers, next](std::stop_token,
                                      std::function<void(ov::Result<ov::OvLoanDetails, ov::OvError>)> done) {
    // Returns without calling done, which the screen can't tell from a slow server.
    if (*next >= answers.size()) return;  // never answers: still loading
    const auto& a = answers[(*next)++];
    if (a) done(ov::OvLoanDetails(*a));
    else done(ov::OvError(ov::OvAPIError("The loan service is busy.")));
  };
  // A fixed afternoon time, so every preview reads the same.
  auto now = [] {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 14;
    t.tm_hour = 16;
    t.tm_min = 42;
    // Lets mktime work out whether summer time applies. The fields are local time, so the clock
    // reads 16:42 on 14 March in whatever zone the tool runs.
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
  };
  auto view = ov::LoanDetailsView::create(load, [] {}, std::make_shared<ov::gtk::GlibUiExecutor>(), now);
  view->appear();
  // Starts at 1 because appear() has used the first answer. live-stale has two answers and so
  // reloads once; states with one answer or none skip the loop.
  for (std::size_t i = 1; i < answers.size(); ++i) view->reload();
  if (state == "live-refreshing") view->reload();  // never answers: the refresh indicator stays
  return view->body();
}

// The card as a host's portfolio screen shows it: on the page's own colour,
// 16 points in from the edges, at its natural height.
std::optional<View> cardPreview(const Options& o) {
  using card::CardState;
  static const std::pair<const char*, CardState> kStates[] = {
      {"initial", CardState::initial},         {"checking", CardState::checking}, {"eligible", CardState::eligible},
      {"not-eligible", CardState::notEligible}, {"error", CardState::error}};
  std::optional<CardState> state;
  // There is no early exit, but the names differ, so at most one matches. An unknown name leaves
  // state empty and is refused below.
  for (const auto& [name, s] : kStates)
    if (o.cardState == name) state = s;
  if (!state || (o.cardStyle != "light" && o.cardStyle != "dark")) return std::nullopt;
  const bool dark = o.cardStyle == "dark";
  OvCardStyle style = dark ? OvCardStyle::dark() : OvCardStyle::light();
  // Without --font the preset's own font name stays. An empty name is ignored as well.
  if (o.fontGiven && !o.font.empty()) style.fontName = o.font;
  // 3 of 5 holdings count, ₹1,23,457 to borrow.
  std::vector<OvSecurityEligibility> securities;
  // The ids end in 1 to 5, and i < 3 makes the first three eligible.
  for (int i = 0; i < 5; ++i)
    securities.emplace_back("INF000X0000" + std::to_string(i + 1), i < 3, std::vector<std::string>{}, std::nullopt,
                            std::nullopt, 0);
  // Static because the card is given a pointer to it and the View is rendered after this function
  // has returned. 12,345,678 paise is ₹1,23,456.78, which rounds to the amount above.
  static const OvEligibility result(true, {}, 12'345'678, securities);
  // Before a check has finished there is nothing to show, so the card gets a null result. The
  // other three states, error among them, get the sample.
  const bool hasResult = *state != CardState::initial && *state != CardState::checking;
  View cardView = card::cardBody({*state, hasResult ? &result : nullptr, o.journey}, style, OvCardTexts(), [] {});
  const Color page = dark ? Color::rgb(16, 18, 22) : palette::canvas;
  return vstack(HAlign::leading, 0, {std::move(cardView)})
      .padding(16)
      .frame({.maxWidth = kInfinity})
      .background(Shape::rectangle(), page);
}

// Screen names are matched here and not in parse, so an unknown one is noticed only once GTK is
// running. Buttons get callbacks that do nothing, since nobody will press them. An empty result
// stands for a bad screen name or a bad state or style.
std::optional<View> build(const Options& o) {
  const auto none = [] {};
  if (o.screen == "loan") return loanScreen(o.state);
  if (o.screen == "launch") return LaunchView{o.partner, o.progress}.body();
  if (o.screen == "reconnecting") return ReconnectingView{}.body();
  if (o.screen == "load-failed") return LoadFailedView{o.message, none, none}.body();
  if (o.screen == "header") return SdkHeader{none, o.secured}.body();
  if (o.screen == "exit-sheet") return asSheet(ExitSheet{o.partner, o.nothingPledged, none, none}.body(), o);
  if (o.screen == "camera-denied") return asSheet(CameraDeniedSheet{none, none}.body(), o);
  if (o.screen == "card") return cardPreview(o);
  return std::nullopt;
}

}  // namespace

int runPreview(int argc, char** argv) {
  // Called either with the words after "preview" or, main-style, from it.
  if (argc > 0 && std::string(argv[0]) == "preview") {
    // Removes the command name, so both ways of calling leave argv[0] as the first real word.
    --argc;
    ++argv;
  }
  // Has to come before parse, which would refuse --help as an unknown option.
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::cout << kUsage;
      return 0;
    }
  }
  const auto options = parse(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  const Options& o = *options;
  // Icons are rasterised at the output scale; cairo draws without a GPU.
  g_setenv("GDK_SCALE", std::to_string(o.scale).c_str(), TRUE);
  // FALSE keeps a renderer the user has already chosen, whereas the scale above is overwritten
  // because --scale decides it. Both must be in place before gtk_init_check, since GTK reads them
  // as it starts.
  g_setenv("GSK_RENDERER", "cairo", FALSE);
  if (!gtk_init_check()) {
    std::cerr << "ovjourney preview: no display (try xvfb-run -a)\n";
    return 1;
  }
  // For the card --font names its own font; the rest keeps the default face.
  const std::string systemFont = o.screen == "card" ? Options().font : o.font;
  // The default settings object exists only once GTK has a display, so this can't move above the
  // check. GTK expects a size behind the family names, hence the " 11".
  if (!systemFont.empty())
    g_object_set(gtk_settings_get_default(), "gtk-font-name", (systemFont + " 11").c_str(), nullptr);

  auto view = build(o);
  if (!view) {
    std::cerr << "ovjourney preview: unknown screen '" << o.screen << "' or card state/style\n" << kUsage;
    return 2;
  }

  // The screen is laid out at the asked size inside a scrolled window, so a
  // small virtual display (xvfb's default) does not squeeze it. The header
  // takes its natural height.
  const bool natural = o.screen == "header" || o.screen == "card";
  GtkWidget* content = ov::gtk::renderView(*view);
  // -1 leaves the height to the content, so the header and the card aren't stretched to the full
  // screen height.
  gtk_widget_set_size_request(content, o.width, natural ? -1 : o.height);
  // Aligning to the start stops the scrolled window from stretching the content beyond the size it
  // asks for.
  gtk_widget_set_halign(content, GTK_ALIGN_START);
  gtk_widget_set_valign(content, GTK_ALIGN_START);
  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), content);
  GtkWidget* window = gtk_window_new();
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 240);
  gtk_window_set_child(GTK_WINDOW(window), scroller);
  gtk_window_present(GTK_WINDOW(window));

  // Let the window map, lay out and draw once.
  for (int i = 0; i < 200 && (!gtk_widget_get_mapped(content) || gtk_widget_get_width(content) <= 0); ++i)
    g_main_context_iteration(nullptr, TRUE);
  // These passes don't block: they work through events and frames that are already waiting, and go
  // on at once when there are none.
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);

  const int w = gtk_widget_get_width(content);
  const int h = gtk_widget_get_height(content);
  // The wait above is limited to 200 rounds, so it can end without a layout; painting would then
  // have no area.
  if (w <= 0 || h <= 0) {
    std::cerr << "ovjourney preview: the screen did not lay out\n";
    return 1;
  }
  // Taken from the content and not the window, so the picture covers the full w by h, including
  // what the 320 by 240 window has scrolled out of view.
  GdkPaintable* paintable = gtk_widget_paintable_new(content);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  // Set before anything is drawn, so text and shapes are drawn at the larger size and not enlarged
  // afterwards. At scale 2, 390 by 844 points become 780 by 1688 pixels.
  gtk_snapshot_scale(snapshot, static_cast<float>(o.scale), static_cast<float>(o.scale));
  gdk_paintable_snapshot(paintable, snapshot, w, h);
  // Uses up the snapshot, so it needs no unref. The node is null when nothing was drawn, and the
  // status then stays 1.
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  int status = 1;
  if (node) {
    // Borrowed from the window, so it isn't released here, and the window must not be destroyed
    // until the texture has been rendered.
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
    // The node already includes the scale, so the viewport is measured in pixels. With w by h it
    // would cut off everything but the top left part.
    const graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w * o.scale),
                                                        static_cast<float>(h * o.scale));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    if (texture && gdk_texture_save_to_png(texture, o.out.c_str())) {
      std::cout << o.out << " (" << w << "x" << h << " points, " << w * o.scale << "x" << h * o.scale
                << " pixels)\n";
      status = 0;
    } else {
      std::cerr << "ovjourney preview: could not write " << o.out << "\n";
    }
    // The texture and the node are owned here and released whether or not the file could be
    // written.
    if (texture) g_object_unref(texture);
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
  gtk_window_destroy(GTK_WINDOW(window));
  return status;
}
