#pragma once
// OvCardStyle: the look of the eligibility card. Every field can be read and
// assigned; `with` gives a changed copy:
//
//   auto style = ov::OvCardStyle::dark().with([](ov::OvCardStyle& s) { s.ctaHeight = 44; });
//
// Colours are sRGB; lengths are points.

#include <optional>
#include <string>
#include <utility>

#include "ovjourney/ui/view.hpp"

namespace ov {

struct OvCardStyle {
  ui::Color cardColor = ui::Color::rgb(255, 255, 255);
  // A 1-point outline around the card; absent: none.
  std::optional<ui::Color> borderColor{};
  double cornerRadius = 18;
  // Between the card's edge and its content.
  ui::Insets padding = ui::Insets::all(20);
  ui::Color badgeColor = ui::Color::rgb(230, 239, 255);
  ui::Color badgeTextColor = ui::Color::rgb(0, 71, 187);
  // The "with Orvik Samel" text at the top right.
  ui::Color poweredByColor = ui::Color::rgb(90, 97, 109);
  ui::Color titleColor = ui::Color::rgb(16, 24, 32);
  // The subtitle.
  ui::Color bodyColor = ui::Color::rgb(56, 63, 76);
  // Secondary texts: amount prefix, counts, checking and not-eligible messages.
  ui::Color mutedColor = ui::Color::rgb(90, 97, 109);
  // The borrowing limit and the checking spinner.
  ui::Color amountColor = ui::Color::rgb(0, 99, 255);
  ui::Color errorColor = ui::Color::rgb(180, 35, 24);
  ui::Color ctaColor = ui::Color::rgb(0, 99, 255);
  ui::Color ctaTextColor = ui::Color::white();
  // The button while it is shown disabled (not eligible). Absent: `ctaColor`
  // at 0.4 opacity, and `ctaTextColor`.
  std::optional<ui::Color> ctaDisabledColor{};
  std::optional<ui::Color> ctaDisabledTextColor{};
  double ctaHeight = 52;
  double ctaRadius = 14;
  // A font family for every text of the card, at the card's sizes and
  // weights; absent: the system font.
  std::optional<std::string> fontName{};

  // The default style.
  static OvCardStyle light();
  // Dark card, badge and texts; the button keeps its default colours.
  static OvCardStyle dark();

  // A copy changed by `modify`, which is called once, before `with` returns,
  // and not kept. This style is left as it is.
  template <class F>
  OvCardStyle with(F&& modify) const {
    OvCardStyle copy = *this;
    std::forward<F>(modify)(copy);
    return copy;
  }
};

}  // namespace ov
