/*
 * Wraps the SDK's eligibility card view, so users of the header need none of the view's own
 * headers. Holdings, customer and callbacks move into the card at construction; afterwards only
 * the holdings can be replaced.
 */
#include "card_slot.hpp"

#include <utility>

#include <ovjourney/card/ov_card_style.hpp>
#include <ovjourney/card/ov_card_texts.hpp>
#include <ovjourney/card/ov_eligibility_card.hpp>
#include <ovjourney/gtk/eligibility_card_view.hpp>

namespace acme {

struct CardSlot::Impl {
  std::unique_ptr<ov::gtk::OvEligibilityCardView> view;
};

CardSlot::CardSlot(std::vector<ov::OvHolding> holdings, ov::OvCustomer customer, CardCallbacks cb)
    : impl_(std::make_unique<Impl>()) {
  ov::OvEligibilityCardInputs inputs{
      .holdings = std::move(holdings),
      .customer = std::move(customer),
      .style = ov::OvCardStyle::light(),
      .texts = ov::OvCardTexts(),
      .autoCheck = true,
      // No amount chosen here: the journey opens with the whole limit and the
      // customer picks the amount inside it.
      .loanAmountRupees = nullptr,
      .onEligibilityChecked = std::move(cb.onEligibilityChecked),
      .onJourneyFinished = std::move(cb.onJourneyFinished),
      .onError = [f = std::move(cb.onError)](const ov::OvAPIError& error) {
        // Only the message text goes on to the app. The check is needed because calling an empty
        // std::function throws.
        if (f) f(error.message);
      },
      .onEvent = std::move(cb.onEvent),
  };
  impl_->view = std::make_unique<ov::gtk::OvEligibilityCardView>(std::move(inputs));
}

// Defaulted here, where Impl is complete: unique_ptr can't delete the incomplete type the header
// declares.
CardSlot::~CardSlot() = default;

GtkWidget* CardSlot::widget() const { return impl_->view->widget(); }

void CardSlot::setHoldings(std::vector<ov::OvHolding> holdings) { impl_->view->setHoldings(std::move(holdings)); }

}  // namespace acme
