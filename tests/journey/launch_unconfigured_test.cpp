// Launch before configure. Its own process: configuration cannot be undone.

#include <gtest/gtest.h>

#include "journey/launch_platform.hpp"

namespace ov::test {
namespace {

// Calls launch and resumePending with nothing configured and checks that each reports the same
// NOT_CONFIGURED failure through its callback, with nothing presented, no web view made and no
// request sent. Launch must not answer inside the call, so the results are read only after the UI
// executor has run until idle.
TEST(LaunchUnconfigured, FailsWithoutShowingAnythingAndKeepsAnOlderMark) {
  LaunchPlatform p;
  p.store->setBool(OvJourney::pendingKey, true);  // left by an earlier run
  const OvJourneyResult notConfigured =
      OvJourneyResult::failed("NOT_CONFIGURED", "Call OvJourney.configure before launch.");

  std::vector<OvJourneyResult> launched;
  OvJourney::launch(OvCustomer("P1", "C1"), 5000.0, nullptr, {},
                    [&](OvJourneyResult r) { launched.push_back(r); });
  EXPECT_TRUE(launched.empty()) << "never answered inside the call";
  std::vector<std::optional<OvJourneyResult>> resumed;
  OvJourney::resumePending(OvCustomer("P1", "C1"), p.root, {},
                           [&](std::optional<OvJourneyResult> r) { resumed.push_back(r); });
  p.ui->runUntilIdle();

  EXPECT_EQ(launched, std::vector<OvJourneyResult>{notConfigured});
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0], notConfigured);
  // The mark set at the start survives both failures, since neither call got far enough to settle
  // the earlier journey.
  EXPECT_TRUE(OvJourney::hasPendingJourney());
  EXPECT_TRUE(p.presenter->presented.empty());
  EXPECT_TRUE(p.webViews.empty());
  EXPECT_TRUE(p.transport->requests().empty());
}

}  // namespace
}  // namespace ov::test
