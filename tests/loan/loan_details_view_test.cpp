/*
 * Drives LoanDetailsView through loading, failure, refresh, timeout and closing, with a hand-run
 * executor in place of real threads and time. Harness gives the view a load function that only
 * records each call; a test then answers call 0, 1 and so on when it chooses, and reads the screen
 * again through body(). The view's wall clock is derived from the executor's clock, so advancing
 * the executor fires timeouts and moves the "Updated at" time together. An answer takes effect
 * inside the call that gives it, while a retry from the error screen needs the executor to run
 * first.
 */
#include "loan/loan_details_view.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "overlay/palette.hpp"
#include "ovjourney/testing/manual_executor.hpp"
#include "ovjourney/testing/view_query.hpp"
#include "text/time_text.hpp"

namespace ov {
namespace {

using namespace ui;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kFailure = "We couldn't load your loan details. Check your connection and try again.";
constexpr const char* kErrorTitle = "We couldn't load your loan";

// A loan with an account number and only the amounts needed to show an available figure, given in
// paise: 123400 appears as ₹1,234.
OvLoanDetails loanWithAvailable(std::int64_t paise) {
  return OvLoanDetails(json{{"lan", "OVL1"}, {"sanctionedAmountPaise", 50000000}, {"remainingAmountPaise", paise}});
}

// One call of `load`, answered by the test.
struct Call {
  // The view requests a stop through this when the time limit passes or the screen goes away.
  std::stop_token stop;
  std::function<void(Result<OvLoanDetails, OvError>)> answer;
};

// The callbacks given to the view capture `this`, so a Harness must stay where it was built and
// not be copied or moved.
struct Harness {
  std::shared_ptr<ManualExecutor> ui = ManualExecutor::create();
  std::chrono::system_clock::time_point wallStart = std::chrono::sys_days{std::chrono::year{2026} / 5 / 1} + 10h;
  // Reads `ui`, so it has to be declared after it: members are initialised in order of
  // declaration.
  UiExecutor::Clock::time_point steadyStart = ui->now();
  std::vector<Call> calls;
  int closes = 0;
  int redraws = 0;
  std::shared_ptr<LoanDetailsView> view;

  Harness() {
    view = LoanDetailsView::create(
        [this](std::stop_token stop, std::function<void(Result<OvLoanDetails, OvError>)> answer) {
          // Keeps the call open. Until a test answers it, the view regards the fetch as running.
          calls.push_back({std::move(stop), std::move(answer)});
        },
        [this] { ++closes; }, ui, [this] { return wallStart + (ui->now() - steadyStart); });
    view->setOnChange([this] { ++redraws; });
  }

  // The same formula as the clock passed to create, so updatedAt() can be compared for exact
  // equality.
  std::chrono::system_clock::time_point wallNow() const { return wallStart + (ui->now() - steadyStart); }
  View body() const { return view->body(); }
  std::vector<std::string> texts() const { return allTexts(body()); }
  bool shows(const std::string& t) const { return findText(body(), t) != nullptr; }
  bool showsSpinner() const {
    return findFirst(body(), [](const View& v) {
             const auto* p = v.as<Progress>();
             return p && p->kind == ProgressKind::circular;
           }) != nullptr;
  }
  const ScrollArea* scrollArea() const {
    // body() returns a new tree by value, and the returned pointer leads into it. Storing the tree
    // keeps the pointer valid until the next call of scrollArea(), which replaces it. A pointer
    // kept across a state change still shows the old state, so call this again to see the new one.
    body_ = body();
    const View* s = findFirst(body_, [](const View& v) { return v.as<ScrollArea>() != nullptr; });
    return s ? s->as<ScrollArea>() : nullptr;
  }
  // at() throws if that fetch was never started.
  void succeed(std::size_t i, OvLoanDetails loan) { calls.at(i).answer(std::move(loan)); }
  void fail(std::size_t i, OvError e) { calls.at(i).answer(std::move(e)); }

  mutable View body_;
};

std::string updatedLine(std::chrono::system_clock::time_point t) { return "Updated at " + shortTimeOfDay(t); }

TEST(LoanDetailsView, FirstFrameShowsTheSpinner) {
  Harness h;
  // The view counts as loading before any fetch has begun, so the first frame shows neither an
  // empty page nor an error.
  EXPECT_TRUE(h.view->loading());
  EXPECT_TRUE(h.showsSpinner());
  EXPECT_FALSE(h.shows(kErrorTitle));
  h.view->appear();
  EXPECT_EQ(h.calls.size(), 1u);
  EXPECT_TRUE(h.showsSpinner());
  // The header, with its close button, is there from the first frame.
  EXPECT_NE(findButton(h.body(), "Close"), nullptr);
}

TEST(LoanDetailsView, FirstLoadFailureShowsTheFixedTextOnly) {
  Harness h;
  h.view->appear();
  // The message of the error is deliberately distinctive: the checks below make sure that none of
  // it reaches the screen and the fixed text is used.
  h.fail(0, OvAPIError("Customer OVX-9 is locked by the risk team."));
  h.ui->runUntilIdle();
  EXPECT_FALSE(h.view->loading());
  EXPECT_EQ(h.view->error(), kFailure);
  const auto texts = h.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), kErrorTitle), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), kFailure), texts.end());
  for (const auto& t : texts) EXPECT_EQ(t.find("risk team"), std::string::npos) << t;
  EXPECT_FALSE(h.showsSpinner());
  EXPECT_NE(findSymbol(h.body(), "wifi.slash"), nullptr);
}

TEST(LoanDetailsView, RetryShowsTheSpinnerUntilTheNewFetchEnds) {
  Harness h;
  h.view->appear();
  h.fail(0, OvError::other("offline"));
  ASSERT_TRUE(h.shows(kErrorTitle));
  ASSERT_TRUE(press(h.body(), "Try again"));
  // The retry runs as a task of its own on the UI thread.
  EXPECT_EQ(h.calls.size(), 1u);
  h.ui->runUntilIdle();
  ASSERT_EQ(h.calls.size(), 2u);
  EXPECT_TRUE(h.showsSpinner());
  EXPECT_FALSE(h.shows(kErrorTitle));
  h.succeed(1, loanWithAvailable(123400));
  EXPECT_FALSE(h.showsSpinner());
  EXPECT_TRUE(h.shows("₹1,234"));
  EXPECT_FALSE(h.shows(kFailure));
}

TEST(LoanDetailsView, AFailedRefreshKeepsTheLoanAndItsTimeWithAWarning) {
  Harness h;
  h.view->appear();
  h.succeed(0, loanWithAvailable(500000));
  const auto firstTime = h.wallNow();
  ASSERT_EQ(h.view->updatedAt(), firstTime);
  ASSERT_TRUE(h.shows(updatedLine(firstTime)));

  // Longer than a minute, because the time is shown in hours and minutes: had the failed refresh
  // updated it, 10:00 would read 10:01.
  h.ui->advance(90s);
  // Pull to refresh: the scroll area's own action.
  const ScrollArea* area = h.scrollArea();
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(area->onRefresh);
  EXPECT_FALSE(area->refreshing);
  area->onRefresh();
  // Pulling to refresh starts the fetch at once, without running the executor.
  ASSERT_EQ(h.calls.size(), 2u);
  // Refreshing: the loan stays, the indicator runs.
  EXPECT_TRUE(h.view->loading());
  EXPECT_TRUE(h.shows("₹5,000"));
  // The circular spinner belongs to the first load and to a retry; with a loan on screen, only the
  // scroll area's own flag shows progress.
  EXPECT_FALSE(h.showsSpinner());
  EXPECT_TRUE(h.scrollArea()->refreshing);

  h.fail(1, OvAPIError("Service unavailable"));
  EXPECT_TRUE(h.shows("₹5,000"));
  EXPECT_TRUE(h.shows(updatedLine(firstTime)));
  EXPECT_FALSE(h.scrollArea()->refreshing);
  const auto texts = h.texts();
  // The warning is the first thing under the subtitle.
  const auto subtitle = std::find(texts.begin(), texts.end(), "Loan against mutual funds \u00B7 pull down to refresh");
  ASSERT_NE(subtitle, texts.end());
  // Makes sure there is a text after the subtitle before it is read.
  ASSERT_NE(subtitle + 1, texts.end());
  EXPECT_EQ(*(subtitle + 1), kFailure);
  EXPECT_FALSE(h.shows(kErrorTitle));

  h.ui->advance(60s);
  h.scrollArea()->onRefresh();
  ASSERT_EQ(h.calls.size(), 3u);
  // While the new fetch runs, the old warning is gone (the error is cleared).
  EXPECT_FALSE(h.shows(kFailure));
  h.succeed(2, loanWithAvailable(700000));
  EXPECT_FALSE(h.shows(kFailure));
  EXPECT_TRUE(h.shows("₹7,000"));
  EXPECT_TRUE(h.shows(updatedLine(h.wallNow())));
  EXPECT_EQ(h.view->updatedAt(), h.wallNow());
  EXPECT_NE(h.wallNow(), firstTime);
}

// The limit is tested on both sides, at 44,999 ms and one millisecond later. The stop callback
// runs inside the stop request and answers "cancelled", which ends the load. The user sees the
// ordinary failure text, as the cancellation came from the limit.
TEST(LoanDetailsView, AFetchThatNeverAnswersFailsAfter45Seconds) {
  Harness h;
  h.view->appear();
  ASSERT_EQ(h.calls.size(), 1u);
  // This fetch answers only when asked to stop.
  std::stop_callback onStop(h.calls[0].stop, [&] { h.calls[0].answer(OvError::cancelled()); });
  // No stop has been requested yet, so the callback above has not run.
  h.ui->advance(44999ms);
  EXPECT_TRUE(h.showsSpinner());
  EXPECT_FALSE(h.calls[0].stop.stop_requested());
  h.ui->advance(1ms);
  h.ui->runUntilIdle();
  EXPECT_TRUE(h.calls[0].stop.stop_requested());
  EXPECT_FALSE(h.view->loading());
  EXPECT_TRUE(h.shows(kErrorTitle));
  EXPECT_TRUE(h.shows(kFailure));
}

// Reaching the limit only asks the fetch to stop; the reload ends when the fetch answers. A
// success that arrives after the limit still counts as a failure, so its loan is not kept.
TEST(LoanDetailsView, AFetchIgnoringTheLimitHoldsTheReloadAndItsLateResultIsDropped) {
  Harness h;
  h.view->appear();
  h.ui->advance(45s);
  h.ui->runUntilIdle();
  // Asked to stop, but it carries on: the reload waits for it.
  EXPECT_TRUE(h.calls[0].stop.stop_requested());
  EXPECT_TRUE(h.showsSpinner());
  h.succeed(0, loanWithAvailable(100));
  h.ui->runUntilIdle();
  EXPECT_FALSE(h.view->loan().has_value());
  EXPECT_TRUE(h.shows(kErrorTitle));
}

// Two reloads run at once over a loan already shown. The one that finishes last decides whether
// the warning appears, whichever started first, while the figures come from the latest success. In
// "older fails last", call 2 brings 300000, then call 1 fails: the warning shows above the figures
// of call 2.
TEST(LoanDetailsView, OverlappingReloadsTheLastToFinishDecides) {
  struct Case {
    const char* name;
    bool firstSucceeds;
    bool secondSucceeds;
    bool secondFinishesFirst;
    bool warningExpected;
  };
  for (const Case c : {Case{"older fails last", false, true, true, true},
                       Case{"newer succeeds last", false, true, false, false},
                       Case{"newer fails last", true, false, false, true},
                       Case{"older succeeds last", true, false, true, false}}) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.view->appear();
    h.succeed(0, loanWithAvailable(100000));
    h.view->reload();
    h.view->reload();
    ASSERT_EQ(h.calls.size(), 3u);
    auto end = [&](std::size_t i, bool ok, std::int64_t paise) {
      if (ok) h.succeed(i, loanWithAvailable(paise));
      else h.fail(i, OvError::other("down"));
    };
    if (c.secondFinishesFirst) {
      end(2, c.secondSucceeds, 300000);
      // One of the two has ended, so the view still counts one fetch as running.
      EXPECT_TRUE(h.view->running() == 1);
      end(1, c.firstSucceeds, 200000);
    } else {
      end(1, c.firstSucceeds, 200000);
      end(2, c.secondSucceeds, 300000);
    }
    EXPECT_EQ(h.view->running(), 0);
    EXPECT_FALSE(h.view->loading());
    EXPECT_EQ(h.shows(kFailure), c.warningExpected);
    // The figures are those of the last success.
    const bool lastWasSecond = !c.secondFinishesFirst;
    const bool lastOk = lastWasSecond ? c.secondSucceeds : c.firstSucceeds;
    // Exactly one reload succeeds in each case, so if the last one failed, the figures are those
    // of the other. A case in which both fail would need the first loan's 100000 here.
    const std::int64_t expected = lastOk ? (lastWasSecond ? 300000 : 200000)
                                         : (lastWasSecond ? 200000 : 300000);
    EXPECT_EQ(h.view->loan()->availablePaise(), expected);
  }
}

// Closing only runs the callback given to create and leaves the view's state alone, which is why
// one view can be closed five times in a row here.
TEST(LoanDetailsView, CloseWorksInEveryState) {
  Harness h;
  ASSERT_TRUE(press(h.body(), "Close"));  // before the first fetch ends
  h.view->appear();
  ASSERT_TRUE(press(h.body(), "Close"));
  h.fail(0, OvError::other("x"));
  ASSERT_TRUE(press(h.body(), "Close"));  // error screen
  h.view->reload();
  h.succeed(1, loanWithAvailable(1));
  ASSERT_TRUE(press(h.body(), "Close"));  // loan
  h.view->reload();
  ASSERT_TRUE(press(h.body(), "Close"));  // refreshing
  EXPECT_EQ(h.closes, 5);
  EXPECT_EQ(h.calls.size(), 3u);  // closing fetches nothing
}

TEST(LoanDetailsView, GoingAwayStopsRunningFetchesAndOutlivedAnswersAreHarmless) {
  Harness h;
  h.view->appear();
  h.view->reload();
  h.view->disappear();
  EXPECT_TRUE(h.calls[0].stop.stop_requested());
  EXPECT_TRUE(h.calls[1].stop.stop_requested());
  auto answer = h.calls[0].answer;
  // Drops the harness's reference to the view before the answer is given, as when a slow fetch
  // outlives its screen.
  h.view.reset();
  answer(OvError::cancelled());
  // Goes past the 45-second limit of both fetches, so a timer still waiting for either would fire
  // here, after the view was released.
  h.ui->advance(60s);
  h.ui->runUntilIdle();
  EXPECT_EQ(h.ui->pendingTimers(), 0u);
}

TEST(LoanDetailsView, EveryStateChangeAsksForARedraw) {
  Harness h;
  h.view->appear();
  const int afterStart = h.redraws;
  // Only a minimum is checked, so the view may ask for more redraws than it strictly needs.
  EXPECT_GE(afterStart, 1);
  h.succeed(0, loanWithAvailable(1));
  EXPECT_GT(h.redraws, afterStart);
}

TEST(LoanDetailsView, ScreenLayout) {
  Harness h;
  h.view->appear();
  h.succeed(0, loanWithAvailable(1));
  // Kept in a variable because the pointers below lead into this tree.
  const View v = h.body();
  // Header on white, content on the canvas.
  const auto* column = v.as<Stack>();
  ASSERT_NE(column, nullptr);
  // The children are then read by position: the header at 0 and the content at 1.
  ASSERT_EQ(column->children.size(), 2u);
  EXPECT_EQ(modifiersOf<Background>(v).back().fill, palette::surface);
  EXPECT_EQ(modifiersOf<Background>(column->children[1]).back().fill, palette::canvas);
  // The content takes the remaining height, so the canvas colour fills the screen even under a
  // short loan.
  EXPECT_EQ(modifiersOf<Frame>(column->children[1]).at(0).maxHeight, kInfinity);
  EXPECT_NE(findText(column->children[0], "Secured"), nullptr);
}

}  // namespace
}  // namespace ov
