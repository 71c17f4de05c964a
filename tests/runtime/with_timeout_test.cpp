#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "ovjourney/testing/manual_executor.hpp"
#include "runtime/with_timeout.hpp"

using namespace std::chrono_literals;

namespace ov {
namespace {

using IntResult = Result<int, OvError>;
using Done = std::function<void(IntResult)>;

// An operation the test finishes by hand, recording what it was told.
struct HeldOperation {
  std::optional<Done> done;
  std::stop_token token;
  int starts = 0;

  TimedOperation<int> op() {
    return [this](std::stop_token t, Done d) {
      ++starts;
      token = t;
      done = std::move(d);
    };
  }
};

struct Harness {
  std::shared_ptr<ManualExecutor> ex = ManualExecutor::create();
  std::vector<Result<int, OvError>> answers;

  void start(double seconds, TimedOperation<int> op, std::stop_token parent = {}) {
    withTimeout<int>(schedulerOn(ex), TimeLimit(seconds), std::move(op),
                     [this](Result<int, OvError> r) { answers.push_back(std::move(r)); }, parent);
  }
};

TEST(WithTimeout, FirstToEndDecides) {
  struct Case {
    const char* name;
    std::chrono::milliseconds finishAfter;
    std::optional<Result<int, OvError>> opResult;  // absent: answers with cancellation on stop
    Result<int, OvError> expected;
  };
  const OvAPIError apiError("boom", 500);
  const std::vector<Case> cases = {
      {"value before the limit", 29'999ms, Result<int, OvError>(7), Result<int, OvError>(7)},
      {"failure before the limit", 0ms, Result<int, OvError>(OvError(apiError)), Result<int, OvError>(OvError(apiError))},
      {"limit first, operation stops when asked", 60'000ms, std::nullopt, Result<int, OvError>(OvError::cancelled())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    HeldOperation held;
    h.start(30, held.op());
    std::stop_callback onStop(held.token, [&] {
      if (!c.opResult) (*held.done)(OvError::other("stopped by request"));
    });
    if (c.opResult) {
      h.ex->advance(c.finishAfter);
      (*held.done)(*c.opResult);
    } else {
      h.ex->advance(c.finishAfter);
    }
    ASSERT_EQ(h.answers.size(), 1u);
    EXPECT_EQ(h.answers[0], c.expected);
    EXPECT_EQ(h.ex->pendingTimers(), 0u) << "the sleeper must not outlive the answer";
    EXPECT_EQ(held.starts, 1);
  }
}

TEST(WithTimeout, AnOperationThatIgnoresStopHoldsTheCallerAndItsLateValueIsDiscarded) {
  Harness h;
  HeldOperation held;
  h.start(30, held.op());
  h.ex->advance(29'999ms);
  EXPECT_FALSE(held.token.stop_requested());
  h.ex->advance(1ms);
  EXPECT_TRUE(held.token.stop_requested());
  EXPECT_TRUE(h.answers.empty()) << "answered before the operation ended";
  (*held.done)(42);
  ASSERT_EQ(h.answers.size(), 1u);
  EXPECT_TRUE(h.answers[0].error().isCancellation());
  // A faulty second completion changes nothing.
  (*held.done)(43);
  EXPECT_EQ(h.answers.size(), 1u);
}

TEST(WithTimeout, AnOperationFinishingInsideItsStartIsAnsweredOnce) {
  Harness h;
  h.start(30, [](std::stop_token, Done d) {
    d(5);
    d(6);
  });
  ASSERT_EQ(h.answers.size(), 1u);
  EXPECT_EQ(h.answers[0], IntResult(5));
  EXPECT_EQ(h.ex->pendingTimers(), 0u);
}

TEST(WithTimeout, ParentStopCancelsBothChildren) {
  Harness h;
  HeldOperation held;
  std::stop_source parent;
  h.start(30, held.op(), parent.get_token());
  parent.request_stop();
  EXPECT_TRUE(held.token.stop_requested());
  EXPECT_EQ(h.ex->pendingTimers(), 0u);
  EXPECT_TRUE(h.answers.empty());
  (*held.done)(1);
  ASSERT_EQ(h.answers.size(), 1u);
  EXPECT_TRUE(h.answers[0].error().isCancellation());
}

TEST(WithTimeout, CustomErrorTypeReportsTheGivenExpiryError) {
  auto ex = ManualExecutor::create();
  std::optional<Result<std::string>> answer;
  std::optional<std::stop_callback<std::function<void()>>> reaction;
  withTimeout<std::string, OvAPIError>(
      schedulerOn(ex), 45s, [&reaction](std::stop_token st, std::function<void(Result<std::string>)> d) {
        // Reacts to the stop request by ending with its own error, which loses to the timer.
        reaction.emplace(st, [d] { d(OvAPIError("own")); });
      },
      [&](Result<std::string> r) { answer = r; }, OvAPIError("took too long"));
  ex->advance(45s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error(), OvAPIError("took too long"));
}

TEST(WithTimeout, DelayConversion) {
  const std::vector<std::pair<double, std::chrono::milliseconds>> cases = {
      {30, 30'000ms}, {45, 45'000ms}, {0.0005, 1ms}, {1.0001, 1001ms}, {0, 0ms}, {-1, 0ms}, {std::nan(""), 0ms}};
  for (auto [seconds, expected] : cases) {
    EXPECT_EQ(timeoutDelay(TimeLimit(seconds)), expected) << seconds;
  }
}

}  // namespace
}  // namespace ov
