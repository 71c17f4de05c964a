// The card's style and texts: defaults, the dark preset and copy-then-change.

#include <gtest/gtest.h>

#include "ovjourney/card/ov_card_style.hpp"
#include "ovjourney/card/ov_card_texts.hpp"

namespace ov {
namespace {

using ui::Color;

TEST(OvCardStyle, DefaultIsTheLightStyle) {
  const OvCardStyle s;
  EXPECT_EQ(s.cardColor, Color::rgb(255, 255, 255));
  // An empty border colour is what makes the card draw no outline at all.
  EXPECT_FALSE(s.borderColor);
  EXPECT_EQ(s.cornerRadius, 18);
  EXPECT_EQ(s.padding, ui::Insets::all(20));
  EXPECT_EQ(s.badgeColor, Color::rgb(230, 239, 255));
  EXPECT_EQ(s.badgeTextColor, Color::rgb(0, 71, 187));
  EXPECT_EQ(s.poweredByColor, Color::rgb(90, 97, 109));
  EXPECT_EQ(s.titleColor, Color::rgb(16, 24, 32));
  EXPECT_EQ(s.bodyColor, Color::rgb(56, 63, 76));
  EXPECT_EQ(s.mutedColor, Color::rgb(90, 97, 109));
  EXPECT_EQ(s.amountColor, Color::rgb(0, 99, 255));
  EXPECT_EQ(s.errorColor, Color::rgb(180, 35, 24));
  EXPECT_EQ(s.ctaColor, Color::rgb(0, 99, 255));
  EXPECT_EQ(s.ctaTextColor, Color::white());
  // Left empty on purpose of the fallback: the card then fades `ctaColor` to 0.4 opacity and keeps
  // `ctaTextColor` for the label.
  EXPECT_FALSE(s.ctaDisabledColor);
  EXPECT_FALSE(s.ctaDisabledTextColor);
  EXPECT_EQ(s.ctaHeight, 52);
  EXPECT_EQ(s.ctaRadius, 14);
  EXPECT_FALSE(s.fontName);

  // The values are pinned above, so light() is compared with the default on three sample fields,
  // one of them the empty border.
  const OvCardStyle light = OvCardStyle::light();
  EXPECT_EQ(light.cardColor, s.cardColor);
  EXPECT_EQ(light.borderColor, s.borderColor);
  EXPECT_EQ(light.mutedColor, s.mutedColor);
}

TEST(OvCardStyle, DarkReplacesTheTenCardColoursAndKeepsTheButton) {
  const OvCardStyle d = OvCardStyle::dark();
  EXPECT_EQ(d.cardColor, Color::rgb(27, 30, 37));
  // The expected colour is wrapped because the field is optional; this also fails if the preset
  // leaves it unset.
  EXPECT_EQ(d.borderColor, std::optional(Color::rgb(38, 42, 51)));
  EXPECT_EQ(d.badgeColor, Color::rgb(22, 40, 74));
  EXPECT_EQ(d.badgeTextColor, Color::rgb(141, 182, 255));
  EXPECT_EQ(d.poweredByColor, Color::rgb(163, 169, 180));
  EXPECT_EQ(d.titleColor, Color::rgb(242, 243, 245));
  EXPECT_EQ(d.bodyColor, Color::rgb(201, 205, 212));
  EXPECT_EQ(d.mutedColor, Color::rgb(163, 169, 180));
  EXPECT_EQ(d.amountColor, Color::rgb(92, 157, 255));
  EXPECT_EQ(d.errorColor, Color::rgb(255, 138, 128));
  // From here on the values equal the light style's: the button looks the same on both cards, and
  // the size and radius fields are not part of the preset.
  EXPECT_EQ(d.ctaColor, Color::rgb(0, 99, 255));
  EXPECT_EQ(d.ctaTextColor, Color::white());
  EXPECT_EQ(d.ctaRadius, 14);
  EXPECT_EQ(d.ctaHeight, 52);
  EXPECT_EQ(d.cornerRadius, 18);
  EXPECT_FALSE(d.ctaDisabledColor);
  EXPECT_FALSE(d.ctaDisabledTextColor);
}

TEST(OvCardStyle, WithChangesACopyOnceAndLeavesTheOriginal) {
  const OvCardStyle base;
  // Counts the callback's runs. It must run once and before with() returns, since `changed` is
  // read straight afterwards.
  int calls = 0;
  const OvCardStyle changed = base.with([&](OvCardStyle& s) {
    ++calls;
    s.ctaHeight = 44;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(changed.ctaHeight, 44);
  // The callback was handed the copy, so the 44 must not reach `base`.
  EXPECT_EQ(base.ctaHeight, 52);
  // Fields that the callback did not touch come over from `base`, here a number, a colour and the
  // insets.
  EXPECT_EQ(changed.ctaRadius, 14);
  EXPECT_EQ(changed.cardColor, base.cardColor);
  EXPECT_EQ(changed.padding, base.padding);
}

TEST(OvCardTexts, DefaultsAndTheCountSentence) {
  const OvCardTexts t;
  EXPECT_EQ(t.initialBadge, "LOAN AGAINST HOLDINGS");
  EXPECT_EQ(t.checkingBadge, "CHECKING");
  EXPECT_EQ(t.eligibleBadge, "PRE-APPROVED");
  EXPECT_EQ(t.notEligibleBadge, "NOT ELIGIBLE YET");
  EXPECT_EQ(t.poweredBy, "with Orvik Samel");
  EXPECT_EQ(t.title, "Borrow against your holdings");
  EXPECT_EQ(t.subtitle, "Your investments stay invested. Pay interest only on what you use.");
  EXPECT_EQ(t.amountPrefix, "Up to");
  EXPECT_EQ(t.checking, "Checking your holdings\xE2\x80\xA6");  // one U+2026, not three dots
  EXPECT_EQ(t.notEligible, "None of your holdings can be pledged with Orvik Samel right now.");
  EXPECT_EQ(t.error, "We couldn't check your limit right now.");
  EXPECT_EQ(t.checkCta, "Check eligibility");
  EXPECT_EQ(t.getLoanCta, "Get loan");
  EXPECT_EQ(t.retryCta, "Try again");
  // The order of arguments is eligible, then total; swapped, this would read "5 of 3".
  EXPECT_EQ(t.eligibleCount(3, 5), "3 of 5 holdings count towards your limit");
  // Zero gets no wording of its own. The card draws this sentence when it is eligible but has no
  // result.
  EXPECT_EQ(t.eligibleCount(0, 0), "0 of 0 holdings count towards your limit");
}

TEST(OvCardTexts, WithReplacesTextsAndTheCountFunction) {
  const OvCardTexts base;
  const OvCardTexts t = base.with([](OvCardTexts& x) {
    x.getLoanCta = "Borrow now";
    // The function makes the whole sentence, not just the numbers in it, so "2/7" comes out with
    // nothing added.
    x.eligibleCount = [](std::size_t e, std::size_t n) { return std::to_string(e) + "/" + std::to_string(n); };
  });
  EXPECT_EQ(t.getLoanCta, "Borrow now");
  EXPECT_EQ(t.eligibleCount(2, 7), "2/7");
  EXPECT_EQ(base.getLoanCta, "Get loan");
  // The function is copied along with the strings, and replacing it in the copy leaves the
  // original's in place.
  EXPECT_EQ(base.eligibleCount(2, 7), "2 of 7 holdings count towards your limit");
}

}  // namespace
}  // namespace ov
