#pragma once
// The eligibility card's state and the two operations that change it. One
// store belongs to one place on screen; card values made for that place share
// it, and the operations hold it until they end (nothing is cancelled).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ovjourney/card/ov_eligibility_card.hpp"
#include "ovjourney/platform/ui_executor.hpp"
#include "ovjourney/result.hpp"

namespace ov::card {

enum class CardState { initial, checking, eligible, notEligible, error };

// What the card needs from the rest of the library. live() is the facade; tests
// give their own so the state machine runs without a lender.
struct CardServices {
  std::function<void(std::vector<OvHolding>, Completion<OvEligibility>)> checkEligibility;
  std::function<void(OvCustomer, std::optional<double> loanAmountRupees, OvJourneyEventCallback,
                     std::function<void(OvJourneyResult)>)>
      launch;
  // The UI executor, read when needed (the host may install it after making the card).
  std::function<UiExecutorPtr()> uiExecutor;

  static CardServices live();
};

class CardStore : public std::enable_shared_from_this<CardStore> {
 public:
  explicit CardStore(CardServices services) : services_(std::move(services)) {}

  CardState state() const { return state_; }
  const std::optional<OvEligibility>& result() const { return result_; }
  bool opening() const { return opening_; }
  std::int64_t checkSeq() const { return checkSeq_; }

  // A check or a journey is under way: the button shows a spinner.
  bool busy() const { return state_ == CardState::checking || opening_; }
  // The button does not react.
  bool disabled() const { return busy() || state_ == CardState::notEligible; }
  // The button is drawn in its disabled colours.
  bool shownDisabled() const { return disabled() && !busy(); }

  void setOnChange(std::function<void()> f) { onChange_ = std::move(f); }

  // The three events. `inputs` are those of the card value the event reached.
  void appear(const std::shared_ptr<const OvEligibilityCardInputs>& inputs);
  void holdingsChanged(const std::shared_ptr<const OvEligibilityCardInputs>& inputs);
  void ctaAction(const std::shared_ptr<const OvEligibilityCardInputs>& inputs);

  // The amount a journey opens with for `result`.
  static double loanAmount(const OvEligibilityCardInputs& inputs, const OvEligibility& result);

 private:
  void startCheck(const std::shared_ptr<const OvEligibilityCardInputs>& inputs);
  void openJourney(const std::shared_ptr<const OvEligibilityCardInputs>& inputs);
  void changed();

  CardServices services_;
  std::function<void()> onChange_;
  CardState state_ = CardState::initial;
  std::optional<OvEligibility> result_;
  bool opening_ = false;
  std::int64_t checkSeq_ = 0;
};

// Tests reach the state and give their own services through this.
struct CardAccess {
  static OvEligibilityCard make(OvEligibilityCardInputs inputs, CardServices services);
  static const std::shared_ptr<CardStore>& store(const OvEligibilityCard& card) { return card.store_; }
};

}  // namespace ov::card
