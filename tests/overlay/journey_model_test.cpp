/*
 * The observable state behind the overlay is exercised here: its starting values, the notification
 * sent on each write, and the lifetime of subscriptions. Observers are called before the new value
 * is stored and stay subscribed as long as their handle holds the subscription. Handles can be
 * moved, reset during a notification, or kept after the model is gone.
 */
#include "models/journey_model.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ov {
namespace {

TEST(JourneyModel, StartsConnectingWithNoProgressAndNoMessage) {
  auto m = std::make_shared<JourneyModel>();
  EXPECT_EQ(m->phase(), JourneyPhase::connecting);
  EXPECT_EQ(m->progress(), 0.0);
  EXPECT_EQ(m->failMessage(), "");
  // Pins the numeric value of the last phase, so reordering the enumerators or inserting one
  // before it fails here.
  EXPECT_EQ(static_cast<int>(JourneyPhase::failed), 4);
}

// Every write announces itself before the value is stored, even when the value
// does not change: observers see the old value during the notification.
TEST(JourneyModel, EveryWriteNotifiesBeforeStoring) {
  struct Case {
    const char* name;
    std::function<void(JourneyModel&)> write;
    std::function<std::string(const JourneyModel&)> read;
  };
  const std::vector<Case> cases = {
      {"phase", [](JourneyModel& m) { m.setPhase(JourneyPhase::failed); },
       [](const JourneyModel& m) { return std::string(toString(m.phase())); }},
      {"progress", [](JourneyModel& m) { m.setProgress(0.5); },
       [](const JourneyModel& m) { return std::to_string(m.progress()); }},
      {"failMessage", [](JourneyModel& m) { m.setFailMessage("Network down"); },
       [](const JourneyModel& m) { return m.failMessage(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = std::make_shared<JourneyModel>();
    const std::string before = c.read(*m);
    std::vector<std::string> seen;
    // The callback reads the model while the write is still under way, which records the value an
    // observer sees at that moment.
    auto sub = m->subscribe([&] { seen.push_back(c.read(*m)); });
    c.write(*m);
    const std::string after = c.read(*m);
    c.write(*m);  // the same value again
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], before);
    // The second write finds the value stored by the first, so its observer sees "after" although
    // nothing changes.
    EXPECT_EQ(seen[1], after);
    EXPECT_NE(before, after);
  }
}

TEST(JourneyModel, SubscriptionEndsWithItsHandle) {
  auto m = std::make_shared<JourneyModel>();
  int a = 0, b = 0;
  auto subA = m->subscribe([&] { ++a; });
  {
    auto subB = m->subscribe([&] { ++b; });
    m->setProgress(0.1);
  }
  m->setProgress(0.2);
  // Moving the handle carries the subscription along: a counts 0.1, 0.2 and 0.3 and stops at the
  // reset, while b counts only 0.1, inside its scope.
  JourneyModelSubscription moved = std::move(subA);
  m->setProgress(0.3);
  moved.reset();
  m->setProgress(0.4);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 1);
}

TEST(JourneyModel, ObserverMayUnsubscribeAnotherDuringNotification) {
  auto m = std::make_shared<JourneyModel>();
  int second = 0;
  // Declared before the first observer, whose callback captures it by reference, and filled in
  // afterwards.
  JourneyModelSubscription subSecond;
  auto subFirst = m->subscribe([&] { subSecond.reset(); });
  subSecond = m->subscribe([&] { ++second; });
  // The first observer runs first and removes the second, which must then be skipped in the same
  // round. The repeated write shows that it stays removed.
  m->setPhase(JourneyPhase::journey);
  m->setPhase(JourneyPhase::journey);
  EXPECT_EQ(second, 0);
}

TEST(JourneyModel, HandleMayOutliveModel) {
  JourneyModelSubscription sub;
  {
    auto m = std::make_shared<JourneyModel>();
    sub = m->subscribe([] {});
    EXPECT_TRUE(sub);
  }
  // The handle turns false once the model is destroyed, even though nobody reset it.
  EXPECT_FALSE(sub);
  sub.reset();  // must not touch the freed model
}

}  // namespace
}  // namespace ov
