/*
 * The overlay's screens and sheets are built as view trees and checked for their texts, controls,
 * progress indicators and colours. JourneyOverlay picks a screen from the model's phase each time
 * its body is built and passes on the partner name, failure message, progress and callbacks; the
 * other views take their data directly. Tests search a tree for a text, symbol or kind of node and
 * press buttons by their visible label, so changing a label also affects the tests that press it.
 * The localisation test builds on the same trees and resolves each text run with a localizer that
 * marks what it was asked for.
 */
#include "overlay/screens.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "overlay/palette.hpp"
#include "ovjourney/testing/view_query.hpp"
#include "ovjourney/ui/localizer.hpp"

namespace ov {
namespace {

using namespace ui;

// Null when the tree has no progress node, so callers assert before they read it.
const Progress* findProgress(const View& root) {
  const auto* v = findFirst(root, [](const View& x) { return x.as<Progress>() != nullptr; });
  return v ? v->as<Progress>() : nullptr;
}

// What identifies each screen: a text only it shows.
constexpr const char* kLaunchHeading = "Opening your loan application";
// The ellipsis is the single character U+2026; three dots would not match.
constexpr const char* kReconnectingHeading = "Reconnecting\u2026";
constexpr const char* kFailedHeading = "We couldn't open your application";

TEST(JourneyOverlay, ShowsTheScreenOfEachPhase) {
  struct Case {
    JourneyPhase phase;
    const char* heading;  // null: nothing drawn
  };
  const Case cases[] = {
      {JourneyPhase::connecting, kLaunchHeading},
      {JourneyPhase::journey, nullptr},
      {JourneyPhase::reconnecting, kReconnectingHeading},
      {JourneyPhase::completed, nullptr},
      {JourneyPhase::failed, kFailedHeading},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toString(c.phase));
    // Message and progress are set for each phase, so a phase that draws nothing must do so even
    // when there is something to show.
    auto model = std::make_shared<JourneyModel>();
    model->setFailMessage("The link has expired.");
    model->setProgress(0.4);
    model->setPhase(c.phase);
    const View v = JourneyOverlay{model, "Acme", [] {}, [] {}}.body();
    if (!c.heading) {
      // The clear view must carry no modifiers either, or a background could still cover the
      // journey beneath it.
      EXPECT_NE(v.as<ClearView>(), nullptr);
      EXPECT_TRUE(v.modifiers.empty());
      continue;
    }
    // The comparison with c.heading below is between pointers, not characters. It holds because
    // the table above uses these same constants; a heading spelled out there as a literal might
    // compare unequal.
    for (const char* h : {kLaunchHeading, kReconnectingHeading, kFailedHeading})
      EXPECT_EQ(findText(v, h) != nullptr, h == c.heading) << h;
    // Each screen paints its own canvas background.
    auto bgs = modifiersOf<Background>(v);
    // back() needs a non-empty list.
    ASSERT_FALSE(bgs.empty());
    EXPECT_EQ(bgs.back().fill, palette::canvas);
  }
}

TEST(JourneyOverlay, ReadsTheModelWhenBuilt) {
  auto model = std::make_shared<JourneyModel>();
  // The overlay is made before the model is changed, and body() is called again after each change.
  // Values copied at construction would therefore fail here.
  JourneyOverlay overlay{model, "Acme", [] {}, [] {}};
  model->setProgress(0.25);
  const View launch = overlay.body();
  const auto* p = findProgress(launch);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->value, 0.25);
  model->setFailMessage("Session ended.");
  model->setPhase(JourneyPhase::failed);
  EXPECT_NE(findText(overlay.body(), "Session ended."), nullptr);
}

TEST(JourneyOverlay, FailedScreenPassesItsCallbacks) {
  auto model = std::make_shared<JourneyModel>();
  model->setPhase(JourneyPhase::failed);
  int retry = 0, back = 0;
  // The retry callback comes before the back callback; both have the same shape, so swapping them
  // would compile and only the counts below would tell.
  const View v = JourneyOverlay{model, "Acme", [&] { ++retry; }, [&] { ++back; }}.body();
  ASSERT_TRUE(press(v, "Try again"));
  EXPECT_EQ(retry, 1);
  EXPECT_EQ(back, 0);
  ASSERT_TRUE(press(v, "Close"));
  EXPECT_EQ(back, 1);
  EXPECT_EQ(retry, 1);
}

TEST(LaunchView, BarIsIndeterminateUntilThereIsProgress) {
  struct Case {
    double progress;
    // Nullopt stands for an indeterminate bar.
    std::optional<double> shown;
  };
  // NaN is false in each ordering comparison, so a test such as "progress <= 0" would let it
  // through as a value. Zero and negative progress are indeterminate too, while 1.0 is still shown
  // as a full bar.
  const Case cases[] = {
      {0.0, std::nullopt},
      {-0.2, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {0.35, 0.35},
      {1.0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progress);
    const View v = LaunchView{"Acme", c.progress}.body();
    // The view itself is kept, not just its Progress, because the accessibility label and the
    // padding belong to the view.
    const auto* bar = findFirst(v, [](const View& x) { return x.as<Progress>() != nullptr; });
    ASSERT_NE(bar, nullptr);
    const auto* p = bar->as<Progress>();
    EXPECT_EQ(p->kind, ProgressKind::linear);
    EXPECT_EQ(p->value, c.shown);
    EXPECT_EQ(p->tint, palette::brand);
    EXPECT_EQ(bar->accessibilityLabel, "Signing in");
    EXPECT_EQ(paddingOn(*bar, Edge::bottom), 24);
  }
}

TEST(LaunchView, PartnerInitialIsTheUpperCasedFirstGrapheme) {
  struct Case {
    const char* name;
    const char* initial;
  };
  // The first grapheme is taken before upper-casing, so the initial can be longer than one letter:
  // a leading sharp s gives "SS". An accent stays with its letter, a flag keeps both of its code
  // points, and an empty name falls back to "P".
  const Case cases[] = {
      {"acme", "A"},
      {"", "P"},
      {"\u00dfeta", "SS"},                  // sharp s upper-cases to two letters
      {"e\u0301clair", "E\u0301"},          // letter + combining accent stay together
      {"\U0001F1EE\U0001F1F3 Bank", "\U0001F1EE\U0001F1F3"},  // a flag is one grapheme
      {"zerodha", "Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(partnerInitial(c.name), c.initial);
    // Shown verbatim inside the partner badge.
    const View v = LaunchView{c.name, 0}.body();
    const View* t = findText(v, c.initial);
    ASSERT_NE(t, nullptr);
    // An initial is data, so the host's table must not be asked to translate it.
    EXPECT_FALSE(t->as<Text>()->runs.at(0).localized);
    EXPECT_EQ(t->as<Text>()->color, palette::partnerAccent);
  }
}

TEST(LaunchView, SentenceCarriesThePartnerNameAsData) {
  // The empty name is still passed as an argument and not left out.
  const View v = LaunchView{"", 0}.body();
  // An empty name leaves two spaces where it would stand.
  const View* t = findText(v, "We're signing you in with your  account. You don't need a new login.");
  ASSERT_NE(t, nullptr);
  const auto& run = t->as<Text>()->runs.at(0);
  EXPECT_TRUE(run.localized);
  // The name travels beside the key instead of inside it, so one table entry serves whatever
  // partner is named.
  EXPECT_EQ(run.args, std::vector<std::string>{""});
  // The whole list is compared, which fixes the order of the texts and also fails on an additional
  // one.
  EXPECT_EQ(allTexts(LaunchView{"Acme", 0}.body()),
            (std::vector<std::string>{"A", "OV", kLaunchHeading,
                                      "We're signing you in with your Acme account. You don't need a new login.",
                                      "Keep these ready", "Phone linked to your PAN, for OTPs",
                                      "Bank account for interest auto-debit",
                                      "Original PAN card for a short video KYC"}));
}

TEST(ReconnectingView, SpinsAndExplains) {
  const View v = ReconnectingView{}.body();
  const auto* p = findProgress(v);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->kind, ProgressKind::circular);
  // A spinner has no value, since the time to reconnect is unknown.
  EXPECT_FALSE(p->value.has_value());
  EXPECT_DOUBLE_EQ(p->scale, 1.3);
  EXPECT_EQ(allTexts(v), (std::vector<std::string>{kReconnectingHeading, "Taking you back to where you left off."}));
  // Nothing can be pressed on this screen.
  EXPECT_TRUE(findAll(v, [](const View& x) { return x.as<Button>() != nullptr; }).empty());
}

// Fixed texts go through the host's table; data (messages, names, the primary
// button's label) never does.
TEST(Localisation, OnlyFixedTextsAreLookedUp) {
  class Shouting : public Localizer {
   public:
    // The angle brackets make each lookup visible in the resolved text.
    std::string lookup(std::string_view k) const override { return "<" + std::string(k) + ">"; }
  } loc;
  auto shown = [&](const View& root) {
    std::vector<std::string> out;
    for (const auto* v : findAll(root, [](const View& x) { return x.as<Text>() != nullptr; })) {
      std::string s;
      // One text may consist of several runs, each resolved by itself and then joined.
      for (const auto& r : v->as<Text>()->runs) s += resolve(r, &loc);
      out.push_back(s);
    }
    return out;
  };
  // A message that is itself a key of the screen stays as written.
  EXPECT_EQ(shown(LoadFailedView{"Try again", [] {}, [] {}}.body()),
            (std::vector<std::string>{"<We couldn't open your application>", "Try again", "<Close>", "Try again"}));
  // The partner is named "Close" because that is also a key. It appears without brackets inside
  // the sentence, which shows that arguments are filled in without a lookup of their own.
  EXPECT_EQ(shown(ExitSheet{"Close", false, [] {}, [] {}}.body()),
            (std::vector<std::string>{"<Leave your application?>",
                                      "<Your progress is saved. Open the offer in Close again to continue where you "
                                      "stopped.>",
                                      "<Leave for now>", "Keep going"}));
}

TEST(ExitSheet, NoteAppearsOnlyWhenNothingIsPledged) {
  const char* note = "Nothing is pledged yet. Your funds are not affected.";
  for (bool pledgedNothing : {false, true}) {
    SCOPED_TRACE(pledgedNothing);
    const View v = ExitSheet{"Acme", pledgedNothing, [] {}, [] {}}.body();
    std::vector<std::string> expected{
        "Leave your application?",
        "Your progress is saved. Open the offer in Acme again to continue where you stopped."};
    // The note belongs between the explanation and the buttons, so it is added here to keep the
    // expected order.
    if (pledgedNothing) expected.push_back(note);
    expected.push_back("Leave for now");
    expected.push_back("Keep going");
    EXPECT_EQ(allTexts(v), expected);
    EXPECT_EQ(findSymbol(v, "checkmark.shield") != nullptr, pledgedNothing);
    // The button row sits 16 below whatever precedes it.
    const auto* stack = v.as<Stack>();
    ASSERT_NE(stack, nullptr);
    // The note and its symbol add one child, raising the count from three to four; both buttons
    // share the last child.
    EXPECT_EQ(stack->children.size(), pledgedNothing ? 4u : 3u);
    EXPECT_EQ(paddingOn(stack->children.back(), Edge::top), 16);
    EXPECT_EQ(modifiersOf<Background>(v).back().fill, palette::surface);
  }
}

TEST(SdkHeader, SecuredBadgeOnlyWhenSecured) {
  for (bool secured : {false, true}) {
    SCOPED_TRACE(secured);
    int closed = 0;
    const View v = SdkHeader{[&] { ++closed; }, secured}.body();
    EXPECT_EQ(findText(v, "Secured") != nullptr, secured);
    EXPECT_EQ(findSymbol(v, "lock") != nullptr, secured);
    const auto* row = v.as<Stack>();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->children.size(), secured ? 4u : 3u);
    // The spacer is the third child in both states, so the badge comes after it and its absence
    // does not shift what precedes it.
    EXPECT_NE(row->children.at(2).as<Spacer>(), nullptr);
    ASSERT_TRUE(press(v, "Close"));
    // The counter is declared inside the loop, so each state must close exactly once.
    EXPECT_EQ(closed, 1);
    const auto lines = modifiersOf<EdgeLine>(v);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].edge, Edge::bottom);
    EXPECT_EQ(lines[0].color, palette::hairline);
  }
}

// Each control calls its own callback once and no other.
TEST(Screens, EachControlCallsItsCallback) {
  // Both callbacks write to this array by reference, and so do the copies held by the views in the
  // table.
  int calls[2] = {0, 0};
  auto first = [&] { ++calls[0]; };
  auto second = [&] { ++calls[1]; };
  struct Case {
    const char* screen;
    View view;
    const char* label;
    // Index into calls of the counter that the press must raise.
    int which;
  };
  const Case cases[] = {
      {"failed retry", LoadFailedView{"x", first, second}.body(), "Try again", 0},
      {"failed close", LoadFailedView{"x", first, second}.body(), "Close", 1},
      {"exit leave", ExitSheet{"Acme", true, first, second}.body(), "Leave for now", 0},
      {"exit stay", ExitSheet{"Acme", true, first, second}.body(), "Keep going", 1},
      {"camera settings", CameraDeniedSheet{first, second}.body(), "Open Settings", 0},
      {"camera not now", CameraDeniedSheet{first, second}.body(), "Not now", 1},
      {"header close", SdkHeader{first, true}.body(), "Close", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    // Cleared for each case because the views share the two counters.
    calls[0] = calls[1] = 0;
    ASSERT_TRUE(press(c.view, c.label));
    EXPECT_EQ(calls[c.which], 1);
    // With two counters, 1 - which is the other one: 1 for case 0 and 0 for case 1.
    EXPECT_EQ(calls[1 - c.which], 0);
  }
}

TEST(CameraDeniedSheet, ShowsItsTexts) {
  const View v = CameraDeniedSheet{[] {}, [] {}}.body();
  // The texts are compared in display order, with the title and explanation ahead of the two
  // buttons.
  EXPECT_EQ(allTexts(v), (std::vector<std::string>{
                             "Camera access is off",
                             "Video KYC needs your camera and microphone. Turn them on in Settings, then come back "
                             "\u2014 your progress is saved.",
                             "Open Settings", "Not now"}));
}

}  // namespace
}  // namespace ov
