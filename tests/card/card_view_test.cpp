// What the card draws in each state and style: texts, fonts, colours, the
// button's situations, the outline.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "card/card_view.hpp"
#include "fake_lender.hpp"
#include "ovjourney/testing/view_query.hpp"

namespace ovtest {
namespace {

using namespace ov::ui;
using ov::OvCardStyle;
using ov::OvCardTexts;
using ov::card::CardLook;
using ov::card::CardState;

// 12,345,678 paise is 1,23,456.78 rupees, which the eligible card is expected to show as 1,23,457:
// paise are rounded, not cut off. The last two numbers make 3 of 5 securities eligible, for the
// count sentence.
const ov::OvEligibility kEligible = eligibility(true, 12'345'678, 3, 5);

// Builds the card's view tree straight from a state, with no store behind it and a tap handler
// that does nothing. The result defaults to kEligible whatever the state is, so a test that wants
// a card without a result has to pass nullptr itself.
View draw(CardState state, const OvCardStyle& style = {}, const OvCardTexts& texts = {}, bool opening = false,
          const ov::OvEligibility* result = &kEligible) {
  return ov::card::cardBody(CardLook{state, result, opening}, style, texts, [] {});
}

// The pointer leads into `root`, so the tree must be kept in a variable for as long as the button
// is looked at. Null when the tree holds no button.
const Button* theButton(const View& root) {
  const View* v = findFirst(root, [](const View& x) { return x.as<Button>() != nullptr; });
  return v ? v->as<Button>() : nullptr;
}
// Returns the view wrapped around the button instead of the button itself, because modifiers and
// the accessibility label sit on the View.
const View* theButtonView(const View& root) {
  return findFirst(root, [](const View& x) { return x.as<Button>() != nullptr; });
}
// The fill behind the button's content.
Color buttonFill(const View& root) {
  // The fill is a modifier on the first view of the button's label, not on the button. The last
  // background found there counts, and a label without one reads as clear. The tree must contain a
  // button, as the pointer is used at once.
  const auto bg = modifiersOf<Background>(theButton(root)->label.front());
  return bg.empty() ? Color::clear() : bg.back().fill;
}
const Text& textOf(const View& root, const std::string& s) {
  // A missing text is recorded as a failure that names the string, and an empty Text is handed
  // back so that the caller can go on to read a colour or spacing without a null pointer. The
  // empty one is static because a reference is returned; a found one lives inside `root`.
  const View* v = findText(root, s);
  EXPECT_NE(v, nullptr) << s;
  static const Text none;
  return v ? *v->as<Text>() : none;
}

TEST(CardView, InitialLightCardShowsHeaderTitleSubtitleAndTheButtonRightUnderIt) {
  const View v = draw(CardState::initial, {}, {}, false, nullptr);
  // The list is compared in order, so it checks the reading order from badge to button as well as
  // the wording, and an extra text anywhere on the card would fail it.
  EXPECT_EQ(allTexts(v), (std::vector<std::string>{"LOAN AGAINST HOLDINGS", "with Orvik Samel",
                                                    "Borrow against your holdings",
                                                    "Your investments stay invested. Pay interest only on what you use.",
                                                    "Check eligibility"}));
  // The root: full width, padded, white rounded card, no outline.
  EXPECT_TRUE(modifiersOf<Stroke>(v).empty());
  const auto bg = modifiersOf<Background>(v);
  // Asserted, not expected, because the next lines index into the list.
  ASSERT_EQ(bg.size(), 1u);
  EXPECT_EQ(bg[0].fill, Color::rgb(255, 255, 255));
  EXPECT_EQ(bg[0].shape, Shape::rounded(18));
  EXPECT_EQ(modifiersOf<Padding>(v).at(0).insets, Insets::all(20));
  EXPECT_EQ(modifiersOf<Frame>(v).at(0).maxWidth, kInfinity);
  // Stack children: header, title, subtitle, button (no state area in initial).
  const auto* stack = v.as<Stack>();
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->spacing, 0);
  EXPECT_EQ(stack->alignment.horizontal, HAlign::leading);
  // Five texts but four children: the badge and the "with Orvik Samel" line share the header,
  // which is the first child.
  ASSERT_EQ(stack->children.size(), 4u);
  // The stack's own spacing is 0, so the gaps come from the top padding of the children: 14 above
  // the title, 4 above the subtitle and 14 above the button.
  EXPECT_EQ(paddingOn(stack->children[1], Edge::top), 14);
  EXPECT_EQ(paddingOn(stack->children[2], Edge::top), 4);
  EXPECT_NE(stack->children[3].as<Button>(), nullptr);
  EXPECT_EQ(paddingOn(stack->children[3], Edge::top), 14);
  EXPECT_EQ(textOf(v, "Borrow against your holdings").lineSpacing, 2);
  EXPECT_EQ(textOf(v, "Your investments stay invested. Pay interest only on what you use.").lineSpacing, 4);

  // The badge: kerned, padded and on a capsule.
  const View* badge = findText(v, "LOAN AGAINST HOLDINGS");
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->as<Text>()->kerning, 0.6);
  EXPECT_EQ(modifiersOf<Padding>(*badge).at(0).insets, Insets::symmetric(4, 10));
  EXPECT_EQ(modifiersOf<Background>(*badge).at(0), (Background{Shape::capsule(), Color::rgb(230, 239, 255)}));
}

TEST(CardView, EachStateHasItsBadgeMessageAndButton) {
  struct Case {
    CardState state;
    bool opening;
    const char* badge;
    const char* message;  // null: none
    const char* label;    // null: a spinner
    bool disabled;
    // `disabled` is whether the button takes taps, `shownDisabled` whether it is painted faded.
    // They differ while a spinner is shown: the checking and opening buttons take no taps yet keep
    // their full colour, and the not-eligible one is both disabled and faded.
    bool shownDisabled;
  };
  // Must outlive `cases`, whose message pointers lead into this object's strings.
  const OvCardTexts t;
  const std::vector<Case> cases = {
      {CardState::initial, false, "LOAN AGAINST HOLDINGS", nullptr, "Check eligibility", false, false},
      {CardState::checking, false, "CHECKING", "Checking your holdings\xE2\x80\xA6", nullptr, true, false},
      {CardState::eligible, false, "PRE-APPROVED", "3 of 5 holdings count towards your limit", "Get loan", false,
       false},
      {CardState::eligible, true, "PRE-APPROVED", "Up to", nullptr, true, false},
      {CardState::notEligible, false, "NOT ELIGIBLE YET", t.notEligible.c_str(), "Get loan", true, true},
      {CardState::error, false, "LOAN AGAINST HOLDINGS", t.error.c_str(), "Try again", false, false},
  };
  const OvCardStyle style;
  for (const auto& c : cases) {
    // The eligible state is listed twice with the same badge, so the suffix tells the two apart in
    // a failure.
    SCOPED_TRACE(std::string(c.badge) + (c.opening ? " opening" : ""));
    const View v = draw(c.state, style, t, c.opening);
    EXPECT_NE(findText(v, c.badge), nullptr);
    if (c.message) {
      EXPECT_NE(findText(v, c.message), nullptr);
    }
    const Button* b = theButton(v);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->style, ButtonStyle::plain);
    EXPECT_EQ(b->disabled, c.disabled);
    // The same view that buttonFill reads: either a Text or a Progress, depending on the row.
    const View& content = b->label.front();
    if (c.label) {
      ASSERT_NE(content.as<Text>(), nullptr);
      EXPECT_EQ(plainText(*content.as<Text>()), c.label);
      EXPECT_EQ(theButtonView(v)->accessibilityLabel, std::optional<std::string>(c.label));
    } else {
      const auto* spinner = content.as<Progress>();
      ASSERT_NE(spinner, nullptr);
      EXPECT_EQ(spinner->kind, ProgressKind::circular);
      // No value means the spinner shows activity without a measure of progress.
      EXPECT_FALSE(spinner->value);
      EXPECT_EQ(spinner->tint, Color::white());
      // Still named for screen readers.
      EXPECT_TRUE(theButtonView(v)->accessibilityLabel);
    }
    const Color fill = buttonFill(v);
    // The faded fill is the normal blue 0, 99, 255 at 0.4 opacity, not a colour of its own; the
    // default style names no disabled colour.
    EXPECT_EQ(fill, c.shownDisabled ? Color({0, 99, 255, 0.4}) : Color::rgb(0, 99, 255));
    EXPECT_EQ(modifiersOf<Background>(content).back().shape, Shape::rounded(14));
    const auto frame = modifiersOf<Frame>(content).at(0);
    EXPECT_EQ(frame.maxWidth, kInfinity);
    EXPECT_EQ(frame.minHeight, 52);
  }
}

TEST(CardView, CheckingShowsASmallSpinnerInTheAmountColour) {
  const View v = draw(CardState::checking, OvCardStyle::dark());
  // The checking card holds two spinners, this one and the white one in the button. The row is
  // therefore found by its shape, a horizontal stack with spacing 8 and two children of which the
  // first is a Progress, and not by looking for the first spinner.
  const View* row = findFirst(v, [](const View& x) {
    const auto* s = x.as<Stack>();
    return s && s->kind == StackKind::horizontal && s->spacing == 8 && s->children.size() == 2 &&
           s->children[0].as<Progress>();
  });
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(paddingOn(*row, Edge::top), 14);
  const View& spinner = row->as<Stack>()->children[0];
  EXPECT_EQ(spinner.as<Progress>()->tint, Color::rgb(92, 157, 255));
  EXPECT_EQ(spinner.as<Progress>()->scale, 0.7);
  EXPECT_EQ(modifiersOf<Frame>(spinner).at(0), (Frame{.width = 14, .height = 14}));
}

TEST(CardView, EligibleShowsPrefixAmountAndCountOnOneBaseline) {
  const View v = draw(CardState::eligible);
  EXPECT_NE(findText(v, "Up to"), nullptr);
  // The bytes are the rupee sign in UTF-8. The literal is split after them because a hex escape
  // takes in as many hex digits as follow, and would swallow the 1. Digits are grouped the Indian
  // way: the last three together, then pairs, so 123457 becomes 1,23,457.
  EXPECT_NE(findText(v, "\xE2\x82\xB9" "1,23,457"), nullptr);
  EXPECT_NE(findText(v, "3 of 5 holdings count towards your limit"), nullptr);
  // Identified by its alignment: prefix and amount differ in size (13 and 26), and sharing the
  // first text baseline lines them up.
  const View* amountRow = findFirst(v, [](const View& x) {
    const auto* s = x.as<Stack>();
    return s && s->kind == StackKind::horizontal && s->alignment.vertical == VAlign::firstTextBaseline;
  });
  ASSERT_NE(amountRow, nullptr);
  EXPECT_EQ(amountRow->as<Stack>()->spacing, 8);

  // A host's count function replaces the whole sentence.
  const OvCardTexts custom = OvCardTexts().with([](OvCardTexts& t) {
    // The eligible count comes first and the total second, so kEligible gives "3/5".
    t.eligibleCount = [](std::size_t e, std::size_t n) { return std::to_string(e) + "/" + std::to_string(n); };
  });
  const View c = draw(CardState::eligible, {}, custom);
  EXPECT_NE(findText(c, "3/5"), nullptr);
  // Without a result the amount reads zero and the count 0 of 0.
  const View none = draw(CardState::eligible, {}, {}, false, nullptr);
  EXPECT_NE(findText(none, "\xE2\x82\xB9" "0"), nullptr);
  EXPECT_NE(findText(none, "0 of 0 holdings count towards your limit"), nullptr);
}

TEST(CardView, DisabledButtonUsesTheStylesDisabledColoursWhenGiven) {
  const OvCardStyle both = OvCardStyle().with([](OvCardStyle& s) {
    s.ctaDisabledColor = Color::rgb(200, 200, 200);
    s.ctaDisabledTextColor = Color::rgb(80, 80, 80);
  });
  const View given = draw(CardState::notEligible, both);
  EXPECT_EQ(buttonFill(given), Color::rgb(200, 200, 200));
  EXPECT_EQ(textOf(given, "Get loan").color, Color::rgb(80, 80, 80));

  const View absent = draw(CardState::notEligible);
  // With no disabled colours given, the fill falls back to the button colour at 0.4 opacity while
  // the label keeps its normal white.
  EXPECT_EQ(buttonFill(absent), Color({0, 99, 255, 0.4}));
  EXPECT_EQ(textOf(absent, "Get loan").color, Color::white());

  // Only the shown-disabled situation uses them.
  const View eligible = draw(CardState::eligible, both);
  EXPECT_EQ(buttonFill(eligible), Color::rgb(0, 99, 255));
  EXPECT_EQ(textOf(eligible, "Get loan").color, Color::white());
}

TEST(CardView, DarkCardIsOutlinedInItsBorderColour) {
  const View dark = draw(CardState::initial, OvCardStyle::dark());
  const auto strokes = modifiersOf<Stroke>(dark);
  // A second stroke would draw the border twice; the light card below has none, since its style
  // leaves the border colour empty.
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_EQ(strokes[0], (Stroke{Shape::rounded(18), Color::rgb(38, 42, 51), 1}));
  EXPECT_EQ(modifiersOf<Background>(dark).at(0).fill, Color::rgb(27, 30, 37));
  // The outline is drawn over the filled card.
  EXPECT_TRUE(std::holds_alternative<Stroke>(dark.modifiers.back()));
  EXPECT_TRUE(modifiersOf<Stroke>(draw(CardState::initial, OvCardStyle::light())).empty());
}

// Every text's size, weight, colour and family, across the states that show them all.
TEST(CardView, TextsUseTheirSizesWeightsColoursAndTheCustomFamily) {
  struct Want {
    double size;
    Weight weight;
    Color color;
  };
  // Both presets run through the same table, which takes its colours from the style in hand, so a
  // colour fixed in the drawing code would fail in one of them.
  for (const auto& style : {OvCardStyle::light(), OvCardStyle::dark()}) {
    const OvCardStyle s = style.with([](OvCardStyle& x) { x.fontName = "Lobster Two"; });
    const OvCardTexts t;
    // Keyed by the exact string drawn. A text added to the card needs an entry here, or the lookup
    // below fails.
    const std::map<std::string, Want> want = {
        {"LOAN AGAINST HOLDINGS", {11, Weight::semibold, s.badgeTextColor}},
        {"PRE-APPROVED", {11, Weight::semibold, s.badgeTextColor}},
        {t.poweredBy, {12, Weight::regular, s.poweredByColor}},
        {t.title, {18, Weight::semibold, s.titleColor}},
        {t.subtitle, {14, Weight::regular, s.bodyColor}},
        {t.checking, {13, Weight::regular, s.mutedColor}},
        {"CHECKING", {11, Weight::semibold, s.badgeTextColor}},
        {t.amountPrefix, {13, Weight::regular, s.mutedColor}},
        {"\xE2\x82\xB9" "1,23,457", {26, Weight::bold, s.amountColor}},
        {"3 of 5 holdings count towards your limit", {12.5, Weight::regular, s.mutedColor}},
        {t.notEligible, {13, Weight::regular, s.mutedColor}},
        {"NOT ELIGIBLE YET", {11, Weight::semibold, s.badgeTextColor}},
        {t.error, {13, Weight::regular, s.errorColor}},
        {t.checkCta, {15, Weight::semibold, s.ctaTextColor}},
        {t.getLoanCta, {15, Weight::semibold, s.ctaTextColor}},
        {t.retryCta, {15, Weight::semibold, s.ctaTextColor}},
    };
    // Collects the strings met over the five states. No single state shows them all, so the table
    // can be checked for leftovers only after the loop.
    std::set<std::string> seen;
    for (CardState state : {CardState::initial, CardState::checking, CardState::eligible, CardState::notEligible,
                            CardState::error}) {
      const View v = draw(state, s);
      for (const View* tv : findAll(v, [](const View& x) { return x.as<Text>() != nullptr; })) {
        const Text& text = *tv->as<Text>();
        const std::string str = plainText(text);
        SCOPED_TRACE(str);
        EXPECT_EQ(text.font.family, std::optional<std::string>("Lobster Two"));
        EXPECT_FALSE(text.runs.at(0).localized) << "card texts are shown verbatim";
        auto it = want.find(str);
        // Must stop the test here, because the lines below dereference the iterator.
        ASSERT_NE(it, want.end());
        EXPECT_EQ(text.font.size, it->second.size);
        EXPECT_EQ(text.font.weight, it->second.weight);
        // The not-eligible label is shown disabled, in the text colour (none given).
        EXPECT_EQ(text.color, it->second.color);
        seen.insert(str);
      }
    }
    // Completes the check in the other direction: the lookup catches a drawn text missing from the
    // table, and this catches one of the 16 entries that no state drew.
    EXPECT_EQ(seen.size(), want.size());
  }
  // Without a font name: the system font.
  for (const View* tv : findAll(draw(CardState::eligible), [](const View& x) { return x.as<Text>() != nullptr; }))
    EXPECT_FALSE(tv->as<Text>()->font.family);
}

}  // namespace
}  // namespace ovtest
