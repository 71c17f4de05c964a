#pragma once
// OvEligibilityCard: the drop-in card that checks the customer's holdings,
// shows the borrowing limit and opens the loan journey.
//
//   ov::OvEligibilityCard card({
//       .holdings = holdings,
//       .customer = {"partner-id", "customer-ref"},
//       .style = ov::OvCardStyle::dark(),
//       .onJourneyFinished = [](const ov::OvJourneyResult& r) { ... },
//   });
//
// A platform host (GTK: ov::gtk::OvEligibilityCardView) draws body(), tells
// the card when it comes on screen (appear) and redraws when told to
// (setOnChange). The button in body() calls the card itself.
//
// The card's state (where it stands, the last result that counted, whether a
// journey is open, the number of the latest check) belongs to the place the
// card is shown at, not to one card value: copies share it, and a card made
// with `OvEligibilityCard(newInputs, previous)` takes it over. A change of
// holdings seen that way starts a new check unless the card was never checked.
//
// The card checks through OvJourney::checkEligibility and opens journeys with
// OvJourney::launch (no presenting screen: the topmost one is used), so the
// library must be configured and its platform installed. Everything runs on
// the UI thread; every callback is called there, once per event, and never
// inside the call that caused it.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ovjourney/card/ov_card_style.hpp"
#include "ovjourney/card/ov_card_texts.hpp"
#include "ovjourney/ov_api_error.hpp"
#include "ovjourney/ov_customer.hpp"
#include "ovjourney/ov_eligibility.hpp"
#include "ovjourney/ov_holding.hpp"
#include "ovjourney/ov_journey_event.hpp"
#include "ovjourney/ov_journey_result.hpp"
#include "ovjourney/ui/view.hpp"

namespace ov {

namespace card {
class CardStore;
struct CardAccess;
}  // namespace card

// The card's inputs, in order. Only `customer` is required; left out,
// `holdings` is empty, `style` the light (default) style, `texts` the default
// texts, `autoCheck` true and every function absent.
struct OvEligibilityCardInputs {
  // The holdings to check.
  std::vector<OvHolding> holdings{};
  // The customer the journey is opened for.
  OvCustomer customer;
  OvCardStyle style{};
  OvCardTexts texts{};
  // Check as soon as the card first comes on screen; otherwise on the first tap.
  bool autoCheck = true;
  // The loan amount, in rupees, to open the journey with. Absent, or
  // returning nothing: the borrowing power in rupees.
  std::function<std::optional<double>(const OvEligibility&)> loanAmountRupees{};
  // The result of each check that counts (the latest one started).
  std::function<void(const OvEligibility&)> onEligibilityChecked{};
  // How a journey opened from the card ended.
  std::function<void(const OvJourneyResult&)> onJourneyFinished{};
  // The error of each failed check that counts.
  std::function<void(const OvAPIError&)> onError{};
  // The journey's events, relayed as they happen.
  OvJourneyEventCallback onEvent{};
};

class OvEligibilityCard {
 public:
  // A card with a state of its own, not yet checked.
  explicit OvEligibilityCard(OvEligibilityCardInputs inputs);
  // The card re-made with new inputs where `previous` is shown: it keeps the
  // state, and when its holdings differ from previous's (element by element)
  // and the card has been checked before, it starts a new check.
  OvEligibilityCard(OvEligibilityCardInputs inputs, const OvEligibilityCard& previous);

  const OvEligibilityCardInputs& inputs() const { return *inputs_; }

  // The card comes on screen: with `autoCheck`, an unchecked card starts
  // checking. Coming on screen again later does nothing more.
  void appear();

  // What the card draws now. Its button acts on this card.
  ui::View body() const;

  // Called on the UI thread after every change of the card's state, so the
  // host can redraw; kept with the state (a re-made card keeps it). Null stops it.
  void setOnChange(std::function<void()> onChange);

 private:
  friend struct card::CardAccess;
  OvEligibilityCard(std::shared_ptr<const OvEligibilityCardInputs> inputs, std::shared_ptr<card::CardStore> store);

  std::shared_ptr<const OvEligibilityCardInputs> inputs_;
  std::shared_ptr<card::CardStore> store_;
};

}  // namespace ov
