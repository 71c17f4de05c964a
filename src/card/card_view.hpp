#pragma once
// What the eligibility card draws: a pure function of its state, style and texts.

#include <functional>
#include <optional>

#include "card/card_store.hpp"
#include "ovjourney/card/ov_card_style.hpp"
#include "ovjourney/card/ov_card_texts.hpp"
#include "ovjourney/ov_eligibility.hpp"
#include "ovjourney/ui/view.hpp"

namespace ov::card {

struct CardLook {
  CardState state = CardState::initial;
  const OvEligibility* result = nullptr;  // the last result that counted, if any
  bool opening = false;
};

// The badge text and button label of each state.
const std::string& badgeText(CardState state, const OvCardTexts& texts);
const std::string& buttonLabel(CardState state, const OvCardTexts& texts);

ui::View cardBody(const CardLook& look, const OvCardStyle& style, const OvCardTexts& texts,
                  std::function<void()> onTap);

}  // namespace ov::card
