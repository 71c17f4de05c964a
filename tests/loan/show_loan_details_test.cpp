// showLoanDetails against a scripted presenter; the GTK run is in tests/e2e.

#include <gtest/gtest.h>

#include "ovjourney/client.hpp"
#include "ovjourney/ov_journey.hpp"
#include "ovjourney/testing/manual_executor.hpp"
#include "ovjourney/testing/view_query.hpp"

namespace ov {
namespace {

using namespace ui;

// Keeps the parts it was given so a test can play the platform: call parts.build() to render,
// parts.onCloseRequest() to close the window, or drop the screen and the owner held in its parts.
// Redraw requests are only counted; nothing rebuilds by itself, so a test calls build() again to
// see the new state.
class FakeViewScreen : public ViewScreen {
 public:
  explicit FakeViewScreen(ViewScreenParts p) : parts(std::move(p)) {}
  void invalidate() override { ++invalidations; }
  ViewScreenParts parts;
  int invalidations = 0;
};

class FakePresenter : public Presenter {
 public:
  explicit FakePresenter(std::shared_ptr<ManualExecutor> ui) : ui_(std::move(ui)) {}

  std::shared_ptr<JourneyScreen> makeJourneyScreen(JourneyScreenParts) override { return nullptr; }
  std::shared_ptr<ViewScreen> makeViewScreen(ViewScreenParts parts) override {
    // A null screen stands for a platform that cannot host views; the caller then has nothing to
    // present.
    if (!viewScreens) return nullptr;
    return std::make_shared<FakeViewScreen>(std::move(parts));
  }
  bool present(const ScreenPtr& over, const ScreenPtr& screen, bool, std::function<void()>) override {
    presentedOver = over;
    shown = std::dynamic_pointer_cast<FakeViewScreen>(screen);
    return true;
  }
  // The count goes up during the call, but the screen stays in shown until the executor runs. That
  // gap lets a test press Close twice and still see one dismissal and no completion.
  void dismiss(const ScreenPtr& screen, bool, std::function<void()> completion) override {
    ++dismissals;
    // Gone on a later turn, then the completion; the owner goes after it.
    ui_->post([this, screen, completion = std::move(completion)] {
      // Moved into a local so the owner outlives both the reset and the completion, and is
      // released when this task returns.
      auto owner = std::move(shown->parts.owner);
      shown.reset();
      if (completion) completion();
    });
  }
  ScreenPtr presentSheet(const ScreenPtr&, View, const SheetOptions&, bool) override { return nullptr; }
  void presentAlert(const ScreenPtr&, Alert, bool) override {}
  // With root unset, the single scene has no windows, which is how a test says there is no screen
  // to show on.
  std::vector<SceneInfo> connectedScenes() const override {
    SceneInfo scene;
    if (root) scene.windows.push_back({true, root});
    return {scene};
  }
  // Reports the shown screen only above root, so a search for the topmost screen that starts at
  // root stops there while nothing is shown.
  ScreenPtr presentedScreen(const ScreenPtr& s) const override { return s == root ? shown : nullptr; }

  bool viewScreens = true;
  ScreenPtr root;
  ScreenPtr presentedOver;
  std::shared_ptr<FakeViewScreen> shown;
  int dismissals = 0;

 private:
  std::shared_ptr<ManualExecutor> ui_;
};

struct ShowLoanDetails : ::testing::Test {
  std::shared_ptr<ManualExecutor> ui = ManualExecutor::create();
  std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>(ui);
  OvCustomer customer{"ovdemo", "cust-live"};
  int completions = 0;

  void SetUp() override {
    OvPlatform p;
    p.uiExecutor = ui;
    p.presenter = presenter;
    OvJourney::setPlatform(p);  // also the UI executor; nothing configured
  }
  // The platform and executor are set through static calls and outlive the fixture, so they are
  // cleared here; otherwise a later test would start with this test's presenter and queue.
  void TearDown() override {
    OvJourney::setPlatform({});
    OvJourney::setUiExecutor(nullptr);
  }
  // The callback captures the fixture itself, so it must not run after the test has ended.
  std::function<void()> counter() {
    return [this] { ++completions; };
  }
};

TEST_F(ShowLoanDetails, WithNoScreenToShowOnItCompletesOnALaterTurn) {
  // Neither a starting screen nor a root exists. The count is still 0 when the call returns and 1
  // after the queue drains, so the completion is posted and not run inline.
  OvJourney::showLoanDetails(customer, nullptr, counter());
  EXPECT_EQ(completions, 0);
  ui->runUntilIdle();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(presenter->shown, nullptr);
}

TEST_F(ShowLoanDetails, APlatformWithoutViewScreensCompletesAtOnce) {
  presenter->viewScreens = false;
  presenter->root = std::make_shared<Screen>();
  OvJourney::showLoanDetails(customer, nullptr, counter());
  ui->runUntilIdle();
  EXPECT_EQ(completions, 1);
}

TEST_F(ShowLoanDetails, UnconfiguredShowsTheErrorScreenAndClosesOnce) {
  presenter->root = std::make_shared<Screen>();
  OvJourney::showLoanDetails(customer, nullptr, counter());
  ui->runUntilIdle();
  ASSERT_NE(presenter->shown, nullptr);
  EXPECT_EQ(presenter->presentedOver, presenter->root);  // the topmost screen
  const View v = presenter->shown->parts.build();
  EXPECT_NE(findText(v, "We couldn't load your loan"), nullptr);
  // The screen is presented before the fetch has ended, so the error reaches the user only if a
  // redraw is requested afterwards.
  EXPECT_GE(presenter->shown->invalidations, 1);

  // Retry repeats the whole fetch, the configuration test included.
  ASSERT_TRUE(press(v, "Try again"));
  ui->runUntilIdle();
  EXPECT_NE(findText(presenter->shown->parts.build(), "We couldn't load your loan"), nullptr);

  // A built view is a snapshot, so it is built again after the retry, and both presses below act
  // on this same snapshot.
  const View shown = presenter->shown->parts.build();
  ASSERT_TRUE(press(shown, "Close"));
  ASSERT_TRUE(press(shown, "Close"));  // a second tap before the window is gone
  EXPECT_EQ(presenter->dismissals, 1);
  EXPECT_EQ(completions, 0);
  ui->runUntilIdle();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(presenter->shown, nullptr);
}

TEST_F(ShowLoanDetails, ClosingTheWindowIsTheCloseButton) {
  auto from = std::make_shared<Screen>();
  OvJourney::showLoanDetails(customer, from, counter());
  ui->runUntilIdle();
  ASSERT_NE(presenter->shown, nullptr);
  EXPECT_EQ(presenter->presentedOver, from);
  presenter->shown->parts.onCloseRequest();
  ui->runUntilIdle();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(presenter->dismissals, 1);
}

TEST_F(ShowLoanDetails, AScreenTakenDownOtherwiseStillCompletesOnce) {
  auto from = std::make_shared<Screen>();
  OvJourney::showLoanDetails(customer, from, counter());
  ui->runUntilIdle();
  ASSERT_NE(presenter->shown, nullptr);
  // No dismiss call is made here, so the completion cannot come from the presenter; it has to
  // follow from the release of what the screen held.
  presenter->shown.reset();  // the platform let go of it without a close
  ui->runUntilIdle();
  EXPECT_EQ(completions, 1);
}

TEST_F(ShowLoanDetails, AClientOfItsOwnShowsOnItsOwnPlatformOnly) {
  presenter->root = std::make_shared<Screen>();
  auto ownUi = ManualExecutor::create();
  auto ownPresenter = std::make_shared<FakePresenter>(ownUi);
  ownPresenter->root = std::make_shared<Screen>();
  ClientPtr client = Client::create();
  OvPlatform p;
  p.uiExecutor = ownUi;
  p.presenter = ownPresenter;
  client->setPlatform(p);

  client->showLoanDetails(customer, nullptr, counter());
  client.reset();  // the screen holds what it needs
  // The shared executor is drained first, while the shared presenter has a root it could present
  // over. Shown staying null proves the client queued nothing there; its work waits on ownUi.
  ui->runUntilIdle();
  EXPECT_EQ(presenter->shown, nullptr);
  ownUi->runUntilIdle();
  ASSERT_NE(ownPresenter->shown, nullptr);
  EXPECT_EQ(ownPresenter->presentedOver, ownPresenter->root);
  // Its own configuration: unconfigured, so the error screen.
  EXPECT_NE(findText(ownPresenter->shown->parts.build(), "We couldn't load your loan"), nullptr);
  ownPresenter->shown->parts.onCloseRequest();
  ownUi->runUntilIdle();
  EXPECT_EQ(completions, 1);
}

TEST(ShowLoanDetailsWithoutUiThread, CompletesInline) {
  // Without an executor there is no later turn to post to, so the completion runs before
  // showLoanDetails returns, and n is checked with nothing to drain.
  OvJourney::setUiExecutor(nullptr);
  int n = 0;
  OvJourney::showLoanDetails(OvCustomer("p", "c"), nullptr, [&] { ++n; });
  EXPECT_EQ(n, 1);
}

}  // namespace
}  // namespace ov
