/*
 * Supplies the card's two ready-made styles and its default count sentence.
 */
#include "ovjourney/card/ov_card_style.hpp"
#include "ovjourney/card/ov_card_texts.hpp"

namespace ov {

OvCardStyle OvCardStyle::light() { return OvCardStyle(); }

// Starts from the default style, so whatever is not assigned here, such as the button's colours
// and the sizes, stays as in light().
OvCardStyle OvCardStyle::dark() {
  OvCardStyle s;
  s.cardColor = ui::Color::rgb(27, 30, 37);
  s.borderColor = ui::Color::rgb(38, 42, 51);
  s.badgeColor = ui::Color::rgb(22, 40, 74);
  s.badgeTextColor = ui::Color::rgb(141, 182, 255);
  s.poweredByColor = ui::Color::rgb(163, 169, 180);
  s.titleColor = ui::Color::rgb(242, 243, 245);
  s.bodyColor = ui::Color::rgb(201, 205, 212);
  s.mutedColor = ui::Color::rgb(163, 169, 180);
  s.amountColor = ui::Color::rgb(92, 157, 255);
  s.errorColor = ui::Color::rgb(255, 138, 128);
  return s;
}

// For 3 and 5 gives "3 of 5 holdings count towards your limit".
std::string OvCardTexts::defaultEligibleCount(std::size_t eligible, std::size_t total) {
  return std::to_string(eligible) + " of " + std::to_string(total) + " holdings count towards your limit";
}

}  // namespace ov
