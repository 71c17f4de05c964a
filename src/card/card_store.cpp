#include "card/card_store.hpp"

#include "ovjourney/ov_journey.hpp"

namespace ov::card {

namespace {

// Runs `start`, handing it a completion that passes its value to `finish`
// once, on the UI thread, and never while `start` has not yet returned (an
// answer given at once is posted). A second answer is ignored.
template <class T, class Start, class Finish>
void callThenFinish(const std::function<UiExecutorPtr()>& uiExecutor, Start&& start, Finish finish) {
  struct Handoff {
    bool returned = false;
    bool answered = false;
    std::optional<T> early;
  };
  auto handoff = std::make_shared<Handoff>();
  auto fin = std::make_shared<Finish>(std::move(finish));
  auto executor = [uiExecutor]() -> UiExecutorPtr { return uiExecutor ? uiExecutor() : nullptr; };
  start([handoff, fin, executor](T value) {
    if (handoff->answered) return;
    handoff->answered = true;
    if (!handoff->returned) {
      handoff->early.emplace(std::move(value));
      return;
    }
    auto ui = executor();
    if (ui && !ui->isUiThread()) {
      ui->post([fin, v = std::move(value)]() mutable { (*fin)(std::move(v)); });
      return;
    }
    (*fin)(std::move(value));
  });
  handoff->returned = true;
  if (!handoff->early) return;
  T value = std::move(*handoff->early);
  handoff->early.reset();
  if (auto ui = executor()) {
    ui->post([fin, v = std::move(value)]() mutable { (*fin)(std::move(v)); });
  } else {
    // No UI thread to come back on: the answer follows the call directly.
    (*fin)(std::move(value));
  }
}

}  // namespace

CardServices CardServices::live() {
  CardServices s;
  s.checkEligibility = [](std::vector<OvHolding> holdings, Completion<OvEligibility> done) {
    OvJourney::checkEligibility(std::move(holdings), std::move(done));
  };
  s.launch = [](OvCustomer customer, std::optional<double> amount, OvJourneyEventCallback onEvent,
                std::function<void(OvJourneyResult)> done) {
    // No presenting screen: the journey goes over the topmost one.
    OvJourney::launch(std::move(customer), amount, nullptr, std::move(onEvent), std::move(done));
  };
  s.uiExecutor = [] { return OvJourney::uiExecutor(); };
  return s;
}

void CardStore::changed() {
  if (!onChange_) return;
  auto notify = onChange_;  // the listener may replace itself
  notify();
}

void CardStore::appear(const std::shared_ptr<const OvEligibilityCardInputs>& inputs) {
  if (inputs->autoCheck && state_ == CardState::initial) startCheck(inputs);
}

void CardStore::holdingsChanged(const std::shared_ptr<const OvEligibilityCardInputs>& inputs) {
  // A card never checked waits for its first check.
  if (state_ != CardState::initial) startCheck(inputs);
}

void CardStore::ctaAction(const std::shared_ptr<const OvEligibilityCardInputs>& inputs) {
  if (disabled()) return;
  switch (state_) {
    case CardState::initial:
    case CardState::error: startCheck(inputs); break;
    case CardState::eligible: openJourney(inputs); break;
    case CardState::checking:
    case CardState::notEligible: break;
  }
}

double CardStore::loanAmount(const OvEligibilityCardInputs& inputs, const OvEligibility& result) {
  if (inputs.loanAmountRupees) {
    if (auto chosen = inputs.loanAmountRupees(result)) return *chosen;
  }
  return result.borrowingPowerRupees();
}

void CardStore::startCheck(const std::shared_ptr<const OvEligibilityCardInputs>& inputs) {
  const std::int64_t seq = ++checkSeq_;
  state_ = CardState::checking;  // the last result stays until a newer one counts
  changed();
  auto self = shared_from_this();
  callThenFinish<Result<OvEligibility>>(
      services_.uiExecutor,
      [&](Completion<OvEligibility> done) { services_.checkEligibility(inputs->holdings, std::move(done)); },
      [self, seq, inputs](Result<OvEligibility> r) {
        // Only the latest check may change the card.
        if (seq != self->checkSeq_) return;
        if (r) {
          OvEligibility result = std::move(r).value();
          self->result_ = result;
          self->state_ = result.isEligible() ? CardState::eligible : CardState::notEligible;
          self->changed();
          if (inputs->onEligibilityChecked) inputs->onEligibilityChecked(result);
        } else {
          self->state_ = CardState::error;
          self->changed();
          if (inputs->onError) inputs->onError(r.error());
        }
      });
}

void CardStore::openJourney(const std::shared_ptr<const OvEligibilityCardInputs>& inputs) {
  if (opening_ || !result_) return;
  opening_ = true;
  changed();
  const double amount = loanAmount(*inputs, *result_);
  auto self = shared_from_this();
  callThenFinish<OvJourneyResult>(
      services_.uiExecutor,
      [&](std::function<void(OvJourneyResult)> done) {
        services_.launch(inputs->customer, amount, inputs->onEvent, std::move(done));
      },
      [self, inputs](OvJourneyResult result) {
        // The state stays where it is; no new check follows a journey.
        self->opening_ = false;
        self->changed();
        if (inputs->onJourneyFinished) inputs->onJourneyFinished(result);
      });
}

OvEligibilityCard CardAccess::make(OvEligibilityCardInputs inputs, CardServices services) {
  return OvEligibilityCard(std::make_shared<const OvEligibilityCardInputs>(std::move(inputs)),
                           std::make_shared<CardStore>(std::move(services)));
}

}  // namespace ov::card
