// The card's state machine on a manual UI thread with a lender the test
// answers: which check counts, what the card keeps, what the button does and
// when the host's callbacks run.

#include <gtest/gtest.h>

#include "card/card_store.hpp"
#include "fake_lender.hpp"
#include "ovjourney/testing/view_query.hpp"

namespace ovtest {
namespace {

using ov::OvEligibility;
using ov::OvEligibilityCard;
using ov::OvEligibilityCardInputs;
using ov::card::CardAccess;
using ov::card::CardState;

// A host screen showing one card, recording what the card tells it.
struct Host {
  // Members are destroyed in reverse order, so the card goes first while the lender and the
  // vectors its callbacks write to still exist. Keep the card declared last.
  FakeLender lender;
  std::vector<OvEligibility> checked;
  std::vector<ov::OvAPIError> errors;
  std::vector<ov::OvJourneyResult> finished;
  int changes = 0;
  // Optional because the constructor fills it in its body, and setHoldings swaps in a new value
  // with emplace.
  std::optional<OvEligibilityCard> card;

  // The callbacks capture this, so a Host must stay where it was built: a copied or moved one
  // would leave them recording into the old object.
  OvEligibilityCardInputs inputs(std::vector<ov::OvHolding> h, bool autoCheck = true) {
    return {
        .holdings = std::move(h),
        .customer = customer(),
        .autoCheck = autoCheck,
        .onEligibilityChecked = [this](const OvEligibility& e) { checked.push_back(e); },
        .onJourneyFinished = [this](const ov::OvJourneyResult& r) { finished.push_back(r); },
        .onError = [this](const ov::OvAPIError& e) { errors.push_back(e); },
    };
  }

  explicit Host(std::vector<ov::OvHolding> h = holdings(), bool autoCheck = true) {
    card = CardAccess::make(inputs(std::move(h), autoCheck), lender.services());
    // The listener is registered once, here. setHoldings does not register it again, so changes
    // keeps counting after a re-make only if the card's state carries the listener along.
    card->setOnChange([this] { ++changes; });
  }

  // Re-makes the card at the same place with new holdings.
  void setHoldings(std::vector<ov::OvHolding> h) {
    OvEligibilityCardInputs next = card->inputs();
    next.holdings = std::move(h);
    // The new card is built as a temporary from *card, and only then does emplace destroy the old
    // one. Passing the pieces straight to emplace would hand it a reference to the card it is
    // about to destroy.
    card.emplace(OvEligibilityCard(std::move(next), *card));
  }

  const ov::card::CardStore& store() const { return *CardAccess::store(*card); }
  CardState state() const { return store().state(); }
  // Draws the body afresh and presses the button by its current label, so it acts on what the card
  // shows now. The double-tap test keeps an old view instead, to press the same drawing twice.
  bool tap() { return ov::ui::press(card->body(), buttonText()); }
  // Reads the accessibility label of the first button in the view, not its drawn text. Gives an
  // empty string when there is no button or no label.
  std::string buttonText() const {
    // The view is kept in a local because b points into it.
    const auto view = card->body();
    const auto* b = ov::ui::findFirst(view, [](const ov::ui::View& v) { return v.as<ov::ui::Button>() != nullptr; });
    return b && b->accessibilityLabel ? *b->accessibilityLabel : "";
  }
  bool showsText(const std::string& s) const { return ov::ui::findText(card->body(), s) != nullptr; }

  // Comes on screen and is answered eligible.
  void makeEligible(std::int64_t paise = 12'345'678) {
    card->appear();
    // Answers the newest check. appear() must have started one: with no check recorded, size() - 1
    // wraps round to a huge index, so use this with autoCheck on.
    lender.answer(lender.checks.size() - 1, eligibility(true, paise, 3, 5));
    // A fatal assertion in a helper returns from the helper only; the calling test carries on
    // after the failure.
    ASSERT_EQ(state(), CardState::eligible);
  }
};

TEST(CardStateMachine, ComesOnScreenAndChecksOnceWithItsHoldings) {
  Host h;
  EXPECT_EQ(h.state(), CardState::initial);
  h.card->appear();
  EXPECT_EQ(h.state(), CardState::checking);
  ASSERT_EQ(h.lender.checks.size(), 1u);
  EXPECT_EQ(h.lender.checks[0].holdings, holdings());
  EXPECT_EQ(h.store().checkSeq(), 1);

  h.lender.answer(0, eligibility(true, 12'345'678, 3, 5));
  EXPECT_EQ(h.state(), CardState::eligible);
  ASSERT_EQ(h.checked.size(), 1u);
  EXPECT_EQ(h.checked[0].borrowingPowerPaise(), 12'345'678);
  // 12'345'678 paise is 123,456.78 rupees, shown rounded to whole rupees with Indian digit
  // grouping. The literal is split after the rupee sign's UTF-8 bytes because a hex escape would
  // otherwise swallow the digit that follows.
  EXPECT_TRUE(h.showsText("\xE2\x82\xB9" "1,23,457"));

  // Coming on screen again later checks nothing.
  h.card->appear();
  EXPECT_EQ(h.lender.checks.size(), 1u);
  // One change for checking and one for eligible. The bound is a minimum, so extra redraws don't
  // fail the test.
  EXPECT_GE(h.changes, 2);
}

TEST(CardStateMachine, StaleReplyOfTheFirstOfTwoQuickChecksIsDropped) {
  Host h;
  h.card->appear();
  h.lender.answer(0, eligibility(true, 100'000'00));
  // Lender indexes start at 0, so check 2 is answered as index 1 and check 3 as index 2.
  h.setHoldings(holdings(20));  // check 2
  h.setHoldings(holdings(30));  // check 3
  ASSERT_EQ(h.lender.checks.size(), 3u);
  EXPECT_EQ(h.lender.checks[2].holdings, holdings(30));
  EXPECT_EQ(h.state(), CardState::checking);

  // The newer reply arrives first, the older one last.
  h.lender.answer(2, eligibility(false, 0, 0, 2));
  // The older reply says eligible with a large amount, the opposite of the newer one, so accepting
  // it would show in the state, the stored result and the host's record alike.
  h.lender.answer(1, eligibility(true, 999'999'99, 2, 2));
  EXPECT_EQ(h.state(), CardState::notEligible);
  EXPECT_EQ(h.store().result()->borrowingPowerPaise(), 0);
  ASSERT_EQ(h.checked.size(), 2u);  // the first check's, then the latest's only
  EXPECT_EQ(h.checked[1].borrowingPowerPaise(), 0);

  // A stale failure is dropped too.
  h.setHoldings(holdings(40));
  h.setHoldings(holdings(50));
  // Index 4 is the check for holdings(50) and index 3 the one it replaced. The late failure must
  // neither move the card to error nor reach the host.
  h.lender.answer(4, eligibility(true, 500'000'00, 1, 2));
  h.lender.answer(3, ov::OvAPIError("Timed out."));
  EXPECT_EQ(h.state(), CardState::eligible);
  EXPECT_TRUE(h.errors.empty());
}

TEST(CardStateMachine, FailureAfterSuccessKeepsTheResultAndOffersTryAgain) {
  Host h;
  h.makeEligible();
  h.setHoldings(holdings(11));
  h.lender.answer(1, ov::OvAPIError("No holdings to check."));
  EXPECT_EQ(h.state(), CardState::error);
  // Fatal, because the next line dereferences the result.
  ASSERT_TRUE(h.store().result());
  EXPECT_EQ(h.store().result()->borrowingPowerPaise(), 12'345'678);
  ASSERT_EQ(h.errors.size(), 1u);
  EXPECT_EQ(h.errors[0].message, "No holdings to check.");
  // Still just the first check's success: a failed check goes to onError and not to
  // onEligibilityChecked.
  EXPECT_EQ(h.checked.size(), 1u);
  EXPECT_EQ(h.buttonText(), "Try again");
  EXPECT_TRUE(h.showsText("We couldn't check your limit right now."));
  EXPECT_TRUE(h.showsText("LOAN AGAINST HOLDINGS"));

  ASSERT_TRUE(h.tap());
  EXPECT_EQ(h.state(), CardState::checking);
  ASSERT_EQ(h.lender.checks.size(), 3u);
  // Trying again sends the holdings of the failed check, not those of the last success.
  EXPECT_EQ(h.lender.checks[2].holdings, holdings(11));
}

TEST(CardStateMachine, EligibleNeedsBothTheVerdictAndBorrowingPower) {
  struct Case {
    bool portfolioEligible;
    std::int64_t paise;
    CardState expected;
  };
  // The power must be above zero as well as the verdict true: 1 paisa is enough, 0 and -5 are not,
  // and 500'000'00 paise does not help when the verdict is false.
  for (const Case& c : {Case{true, 0, CardState::notEligible}, Case{true, 1, CardState::eligible},
                        Case{false, 500'000'00, CardState::notEligible}, Case{true, -5, CardState::notEligible}}) {
    SCOPED_TRACE(std::to_string(c.portfolioEligible) + " " + std::to_string(c.paise));
    Host h;
    h.card->appear();
    h.lender.answer(0, eligibility(c.portfolioEligible, c.paise));
    EXPECT_EQ(h.state(), c.expected);
    // The host hears of every successful reply here, including those that leave the card not
    // eligible.
    EXPECT_EQ(h.checked.size(), 1u);
    if (c.expected == CardState::notEligible) {
      // The button is shown disabled and does nothing.
      EXPECT_EQ(h.buttonText(), "Get loan");
      h.tap();
      EXPECT_TRUE(h.lender.launches.empty());
      EXPECT_EQ(h.lender.checks.size(), 1u);
      EXPECT_TRUE(h.showsText("None of your holdings can be pledged with Orvik Samel right now."));
    }
  }
}

TEST(CardStateMachine, DoubleTapOpensOneJourneyAndTheCardStaysEligible) {
  Host h;
  h.makeEligible();
  // Both presses use this one drawing, whose button is still enabled, so disabling the button on
  // the next redraw can't stop the second. The card's state has to refuse it.
  const ov::ui::View before = h.card->body();
  // Two taps on the same drawn button, as quick as a double click.
  EXPECT_TRUE(ov::ui::press(before, "Get loan"));
  EXPECT_TRUE(ov::ui::press(before, "Get loan"));
  ASSERT_EQ(h.lender.launches.size(), 1u);
  EXPECT_EQ(h.lender.launches[0].customer, customer());
  EXPECT_TRUE(h.store().opening());
  EXPECT_TRUE(h.store().busy());
  // The spinner stands in for the label while the journey runs.
  const auto during = h.card->body();
  EXPECT_EQ(ov::ui::findText(during, "Get loan"), nullptr);
  EXPECT_NE(ov::ui::findFirst(during, [](const ov::ui::View& v) { return v.as<ov::ui::Progress>() != nullptr; }),
            nullptr);

  // Runs whatever is queued, to show that the journey's end is not reported until the lender
  // finishes it.
  h.lender.ui->runUntilIdle();
  EXPECT_TRUE(h.finished.empty());
  h.lender.finish(0, ov::OvJourneyResult::exited("kyc"));
  ASSERT_EQ(h.finished.size(), 1u);
  EXPECT_TRUE(h.finished[0].isExited());
  EXPECT_FALSE(h.store().opening());
  EXPECT_EQ(h.state(), CardState::eligible);
  EXPECT_EQ(h.buttonText(), "Get loan");
  EXPECT_TRUE(h.showsText("\xE2\x82\xB9" "1,23,457"));
  EXPECT_NE(ov::ui::findText(h.card->body(), "Get loan"), nullptr);
  // No new check after a journey.
  EXPECT_EQ(h.lender.checks.size(), 1u);

  // A second journey can be opened afterwards.
  ASSERT_TRUE(h.tap());
  EXPECT_EQ(h.lender.launches.size(), 2u);
}

TEST(CardStateMachine, LoanAmountComesFromTheHostOrTheBorrowingPower) {
  struct Case {
    const char* name;
    std::int64_t paise;
    std::function<std::optional<double>(const OvEligibility&)> choose;
    double expected;
  };
  // Without a function, or when it returns no value, the amount is the borrowing power in rupees:
  // 2'500 paise gives 25.0.
  const std::vector<Case> cases = {
      {"no function", 12'345'678, nullptr, 123'456.78},
      {"host's amount", 12'345'678, [](const OvEligibility&) { return std::optional(50'000.0); }, 50'000.0},
      {"host gives none", 2'500, [](const OvEligibility&) { return std::optional<double>(); }, 25.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host h;
    OvEligibilityCardInputs in = h.inputs(holdings());
    in.loanAmountRupees = c.choose;
    // Starts over with a fresh card rather than re-making the old one. No change listener is set
    // on it, so h.changes does not follow this card.
    h.card = CardAccess::make(std::move(in), h.lender.services());
    h.makeEligible(c.paise);
    ASSERT_TRUE(h.tap());
    ASSERT_EQ(h.lender.launches.size(), 1u);
    ASSERT_TRUE(h.lender.launches[0].amount);
    EXPECT_DOUBLE_EQ(*h.lender.launches[0].amount, c.expected);
  }
}

TEST(CardStateMachine, WithoutAutoCheckItWaitsForTheButtonAndIgnoresHoldingChanges) {
  Host h(holdings(), /*autoCheck=*/false);
  h.card->appear();
  EXPECT_EQ(h.state(), CardState::initial);
  h.setHoldings(holdings(99));
  EXPECT_EQ(h.state(), CardState::initial);
  EXPECT_TRUE(h.lender.checks.empty());
  EXPECT_EQ(h.buttonText(), "Check eligibility");

  ASSERT_TRUE(h.tap());
  ASSERT_EQ(h.lender.checks.size(), 1u);
  EXPECT_EQ(h.lender.checks[0].holdings, holdings(99));  // the holdings it has now
  EXPECT_EQ(h.state(), CardState::checking);
  // Disabled while checking: a tap does nothing.
  h.tap();
  EXPECT_EQ(h.lender.checks.size(), 1u);
}

TEST(CardStateMachine, EqualHoldingsStartNoCheckButChangedOnesDoInEveryCheckedState) {
  Host h;
  h.makeEligible();
  // holdings() builds a new vector each time, so this passes only if the card compares contents
  // rather than identity.
  h.setHoldings(holdings());  // equal, element by element
  EXPECT_EQ(h.lender.checks.size(), 1u);
  EXPECT_EQ(h.state(), CardState::eligible);

  // Reordered is a change.
  auto swapped = holdings();
  std::swap(swapped[0], swapped[1]);
  h.setHoldings(swapped);
  EXPECT_EQ(h.lender.checks.size(), 2u);
  EXPECT_EQ(h.state(), CardState::checking);
  // While still checking, another change starts another check.
  h.setHoldings(holdings(7));
  EXPECT_EQ(h.lender.checks.size(), 3u);
  // One check on appearing plus one for each of the two changes; the re-made cards share a single
  // running count.
  EXPECT_EQ(h.store().checkSeq(), 3);
}

TEST(CardStateMachine, HoldingsChangeDuringAJourneyChecksAndTheJourneyStillEnds) {
  Host h;
  h.makeEligible();
  ASSERT_TRUE(h.tap());
  h.setHoldings(holdings(3));
  EXPECT_EQ(h.state(), CardState::checking);
  h.lender.answer(1, eligibility(true, 40'000'00));
  EXPECT_EQ(h.state(), CardState::eligible);
  // The state is eligible again, yet busy() holds because it covers an open journey too. That is
  // what makes the next tap do nothing.
  EXPECT_TRUE(h.store().busy()) << "the journey is still open";
  h.tap();
  EXPECT_EQ(h.lender.launches.size(), 1u);
  h.lender.finish(0, ov::OvJourneyResult::completed("live"));
  EXPECT_FALSE(h.store().opening());
  EXPECT_EQ(h.finished.size(), 1u);
}

// Callbacks come on the UI thread after the call that caused them returns,
// even when the service answers at once.
TEST(CardStateMachine, AnswersGivenAtOnceArriveAfterTheCall) {
  FakeLender lender;
  int checkedCount = 0, finishedCount = 0;
  // True while the test is inside a call to the card. The callbacks expect it to be false, which
  // catches one that runs before the call returns.
  bool inside = false;
  ov::card::CardServices s = lender.services();
  // Answers inside the call itself. If the second answer counted, the card would end up not
  // eligible and checkedCount would be 2.
  s.checkEligibility = [](std::vector<ov::OvHolding>, ov::Completion<OvEligibility> done) {
    done(eligibility(true, 10'000'00));
    done(eligibility(false, 0));  // a second answer is ignored
  };
  s.launch = [](ov::OvCustomer, std::optional<double>, ov::OvJourneyEventCallback,
                std::function<void(ov::OvJourneyResult)> done) { done(ov::OvJourneyResult::exited()); };
  auto card = CardAccess::make(
      {
          .holdings = holdings(),
          .customer = customer(),
          .onEligibilityChecked = [&](const OvEligibility&) {
            EXPECT_FALSE(inside);
            ++checkedCount;
          },
          .onJourneyFinished = [&](const ov::OvJourneyResult&) {
            EXPECT_FALSE(inside);
            ++finishedCount;
          },
      },
      s);
  inside = true;
  card.appear();
  inside = false;
  EXPECT_EQ(checkedCount, 0);
  // The reply has already been given, but it takes effect only when the UI queue runs.
  EXPECT_EQ(CardAccess::store(card)->state(), CardState::checking);
  lender.ui->runUntilIdle();
  EXPECT_EQ(checkedCount, 1);
  EXPECT_EQ(CardAccess::store(card)->state(), CardState::eligible);

  inside = true;
  ASSERT_TRUE(ov::ui::press(card.body(), "Get loan"));
  inside = false;
  EXPECT_EQ(finishedCount, 0);
  lender.ui->runUntilIdle();
  EXPECT_EQ(finishedCount, 1);
  EXPECT_FALSE(CardAccess::store(card)->opening());
}

// A card taken off screen mid-check still completes its check and tells the host.
TEST(CardStateMachine, CheckOutlivesTheCardValue) {
  FakeLender lender;
  int checkedCount = 0;
  {
    auto card = CardAccess::make(
        {.holdings = holdings(), .customer = customer(), .onEligibilityChecked = [&](const OvEligibility&) {
           ++checkedCount;
         }},
        lender.services());
    card.appear();
  }
  // The card value is gone by now, so the pending check itself has to keep alive the state and the
  // host's callback.
  lender.answer(0, eligibility(true, 10'000'00));
  EXPECT_EQ(checkedCount, 1);
}

// The redraw listener stays with the state when the card is re-made.
TEST(CardStateMachine, ChangeListenerFollowsTheState) {
  Host h;
  // Goes through the re-make before anything is counted, so the increases below can come only from
  // a listener that was carried over.
  h.setHoldings(holdings(2));  // re-made before any check
  const int before = h.changes;
  h.card->appear();
  EXPECT_GT(h.changes, before);
  const int checking = h.changes;
  h.lender.answer(0, eligibility(true, 10'000'00));
  EXPECT_GT(h.changes, checking);
}

}  // namespace
}  // namespace ovtest
