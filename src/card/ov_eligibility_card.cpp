/*
 * Joins the host's card values to the shared CardStore: inputs belong to each value, while state
 * lives in the store. Events are passed on with this value's inputs, and body() reads the store to
 * draw.
 */
#include "ovjourney/card/ov_eligibility_card.hpp"

#include "card/card_store.hpp"
#include "card/card_view.hpp"

namespace ov {

OvEligibilityCard::OvEligibilityCard(std::shared_ptr<const OvEligibilityCardInputs> inputs,
                                     std::shared_ptr<card::CardStore> store)
    : inputs_(std::move(inputs)), store_(std::move(store)) {}

OvEligibilityCard::OvEligibilityCard(OvEligibilityCardInputs inputs)
    : OvEligibilityCard(card::CardAccess::make(std::move(inputs), card::CardServices::live())) {}

// Takes over the previous card's store, so its state carries on under the new inputs. Only a
// difference in holdings is reported; new texts or style simply show at the next body().
OvEligibilityCard::OvEligibilityCard(OvEligibilityCardInputs inputs, const OvEligibilityCard& previous)
    : inputs_(std::make_shared<const OvEligibilityCardInputs>(std::move(inputs))), store_(previous.store_) {
  if (inputs_->holdings != previous.inputs_->holdings) store_->holdingsChanged(inputs_);
}

void OvEligibilityCard::appear() { store_->appear(inputs_); }

void OvEligibilityCard::setOnChange(std::function<void()> onChange) { store_->setOnChange(std::move(onChange)); }

ui::View OvEligibilityCard::body() const {
  const card::CardStore& s = *store_;
  // The result pointer borrows from the store and is read only while cardBody runs.
  card::CardLook look{s.state(), s.result() ? &*s.result() : nullptr, s.opening()};
  // The button holds the state, not this value: a tap after the card was
  // re-made still reaches the state shown.
  return card::cardBody(look, inputs_->style, inputs_->texts,
                        [store = store_, inputs = inputs_] { store->ctaAction(inputs); });
}

}  // namespace ov
