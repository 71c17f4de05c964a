/*
 * Turns a CardLook, a style and a set of texts into the card's view tree. cardBody is the way in:
 * it derives the button's condition from the look, then stacks the badge row, title, subtitle,
 * state area and button. badgeText, buttonLabel and stateArea each map the card state to their
 * part of that stack. Nothing is kept between calls, so a change of state shows only when the body
 * is built again with a new look.
 */
#include "card/card_view.hpp"

#include "ovjourney/format.hpp"

namespace ov::card {

using namespace ui;

namespace {

Font fontOf(double size, Weight weight, const OvCardStyle& style) { return Font{size, weight, style.fontName}; }

View line(const std::string& s, double size, Weight weight, Color color, const OvCardStyle& style) {
  // The card's texts are the host's own words: shown as held, never looked up.
  return text(verbatim(s), fontOf(size, weight, style), color);
}

// Every state returns its own view from the switch, which has no default label, so a compiler can
// warn when a new CardState is not handled here.
View stateArea(const CardLook& look, const OvCardStyle& style, const OvCardTexts& texts) {
  switch (look.state) {
    case CardState::initial: return clear();
    case CardState::checking:
      return hstack(VAlign::center, 8,
                    {
                        circularProgress(std::nullopt, style.amountColor, 0.7).frame({.width = 14, .height = 14}),
                        line(texts.checking, 13, Weight::regular, style.mutedColor, style),
                    });
    case CardState::eligible: {
      // An eligible look without a result draws zeros instead of dereferencing null. With a result
      // of five securities, three of them eligible, the count text receives (3, 5).
      const std::int64_t paise = look.result ? look.result->borrowingPowerPaise() : 0;
      const std::size_t eligible = look.result ? look.result->eligibleCount() : 0;
      const std::size_t total = look.result ? look.result->securities().size() : 0;
      // A host that cleared the function still gets a sentence.
      const std::string count = texts.eligibleCount ? texts.eligibleCount(eligible, total)
                                                    : OvCardTexts::defaultEligibleCount(eligible, total);
      return vstack(HAlign::leading, 4,
                    {
                        hstack(VAlign::firstTextBaseline, 8,
                               {
                                   line(texts.amountPrefix, 13, Weight::regular, style.mutedColor, style),
                                   line(formatINR(paise), 26, Weight::bold, style.amountColor, style),
                               }),
                        line(count, 12.5, Weight::regular, style.mutedColor, style),
                    });
    }
    case CardState::notEligible: return line(texts.notEligible, 13, Weight::regular, style.mutedColor, style);
    case CardState::error: return line(texts.error, 13, Weight::regular, style.errorColor, style);
  }
  // Reached only if the state holds a value outside the enumerators.
  return clear();
}

}  // namespace

// Returns a reference into `texts`, which must outlive its use. The error state shares the initial
// badge, as a failed check has given no verdict.
const std::string& badgeText(CardState state, const OvCardTexts& texts) {
  switch (state) {
    case CardState::checking: return texts.checkingBadge;
    case CardState::eligible: return texts.eligibleBadge;
    case CardState::notEligible: return texts.notEligibleBadge;
    case CardState::initial:
    case CardState::error: break;
  }
  return texts.initialBadge;
}

// Also a reference into `texts`. While checking, this label is not drawn but still names the
// button for accessibility.
const std::string& buttonLabel(CardState state, const OvCardTexts& texts) {
  switch (state) {
    case CardState::initial: return texts.checkCta;
    case CardState::error: return texts.retryCta;
    case CardState::checking:
    case CardState::eligible:
    case CardState::notEligible: break;
  }
  return texts.getLoanCta;
}

View cardBody(const CardLook& look, const OvCardStyle& style, const OvCardTexts& texts, std::function<void()> onTap) {
  // These three repeat the rules of CardStore's busy, disabled and shownDisabled, so change both
  // places together. An eligible card that is opening a journey is busy and disabled but not
  // shownDisabled: it ignores taps and keeps its full colours behind the spinner.
  const bool busy = look.state == CardState::checking || look.opening;
  const bool disabled = busy || look.state == CardState::notEligible;
  const bool shownDisabled = disabled && !busy;
  const std::string& label = buttonLabel(look.state, texts);

  Color fill = style.ctaColor;
  Color labelColor = style.ctaTextColor;
  if (shownDisabled) {
    if (style.ctaDisabledColor) {
      fill = *style.ctaDisabledColor;
    } else {
      // Scales the opacity the colour already has, so 1.0 becomes 0.4 and 0.5 becomes 0.2. `fill`
      // is a copy, so the host's style is untouched.
      fill.opacity *= 0.4;
    }
    // Chosen separately from the fill: a style may set either disabled colour alone, and an unset
    // text colour keeps ctaTextColor.
    if (style.ctaDisabledTextColor) labelColor = *style.ctaDisabledTextColor;
  }
  // The spinner can use ctaTextColor directly because a busy button never takes the disabled
  // colours.
  View content = busy ? circularProgress(std::nullopt, style.ctaTextColor)
                      : multiline(line(label, 15, Weight::semibold, labelColor, style), HAlign::center);
  View cta = button(ButtonStyle::plain,
                    std::move(content)
                        .frame({.maxWidth = kInfinity, .minHeight = style.ctaHeight})
                        .background(Shape::rounded(style.ctaRadius), fill),
                    std::move(onTap), disabled)
                 // Named even while the spinner stands in for the label.
                 .accessibility(label);

  std::vector<View> items;
  items.push_back(hstack(VAlign::center, 8,
                         {
                             kerning(line(badgeText(look.state, texts), 11, Weight::semibold, style.badgeTextColor, style),
                                     0.6)
                                 .padding(Insets::symmetric(4, 10))
                                 .background(Shape::capsule(), style.badgeColor),
                             spacer(0),
                             line(texts.poweredBy, 12, Weight::regular, style.poweredByColor, style),
                         }));
  items.push_back(lineSpacing(line(texts.title, 18, Weight::semibold, style.titleColor, style), 2)
                      .padding(Insets::only(Edge::top, 14)));
  items.push_back(lineSpacing(line(texts.subtitle, 14, Weight::regular, style.bodyColor, style), 4)
                      .padding(Insets::only(Edge::top, 4)));
  // Left out entirely in the initial state; an empty view here would still add its 14 of top
  // padding above the button.
  if (look.state != CardState::initial)
    items.push_back(stateArea(look, style, texts).padding(Insets::only(Edge::top, 14)));
  items.push_back(std::move(cta).padding(Insets::only(Edge::top, 14)));

  View card = vstack(HAlign::leading, 0, std::move(items))
                  .frame({.maxWidth = kInfinity, .alignment = Alignment::leading()})
                  .padding(style.padding)
                  .background(Shape::rounded(style.cornerRadius), style.cardColor);
  // Uses the same corner radius as the background so that outline and fill follow one shape;
  // without a border colour no stroke is added.
  if (style.borderColor) card.stroke(Shape::rounded(style.cornerRadius), *style.borderColor, 1);
  return card;
}

}  // namespace ov::card
