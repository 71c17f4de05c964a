/*
 * Three ways of running tasks and timers are covered: a manually driven executor with its own
 * clock, a loop that runs on the calling thread, and a pool of worker threads. The manual one
 * needs no real waiting, so its order and times can be checked exactly. It also serves the pool
 * tests as the meeting point: workers post their results to it, and the test thread drains them
 * with runUntil. Results kept in plain variables are thus touched by one thread alone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/background_pool.hpp"
#include "runtime/event_loop_executor.hpp"
#include "ovjourney/testing/manual_executor.hpp"

using namespace std::chrono_literals;

namespace ov {
namespace {

TEST(ManualExecutor, RunsPostedTasksInOrderNeverInline) {
  auto ex = ManualExecutor::create();
  std::vector<std::string> log;
  ex->post([&] {
    log.push_back("a");
    // Posted while "a" runs, so it joins the queue behind "b". It still counts in the same
    // runUntilIdle call, which returns 3.
    ex->post([&] { log.push_back("c"); });
  });
  ex->post([&] { log.push_back("b"); });
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(ex->runUntilIdle(), 3u);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ManualExecutor, AdvanceFiresDueTimersInDueOrderWithTheClockAtTheirTime) {
  auto ex = ManualExecutor::create();
  const auto start = ex->now();
  std::vector<std::pair<std::string, std::chrono::milliseconds>> fired;
  auto record = [&](std::string name) {
    // The name is copied into the callback, because record has returned by the time the timer
    // fires.
    return [&, name] { fired.emplace_back(name, std::chrono::duration_cast<std::chrono::milliseconds>(ex->now() - start)); };
  };
  ex->postDelayed(300ms, record("late"));
  ex->postDelayed(100ms, record("early"));
  ex->postDelayed(100ms, record("early-second"));
  // Fires at 50 ms and sets a timer for 50 + 100 = 150 ms. Measured from the end of the advance it
  // would land at 350 ms and be missing below.
  ex->postDelayed(50ms, [&] {
    // A timer set while firing lands relative to the timer's own time.
    ex->postDelayed(100ms, record("nested"));
  });
  auto cancelled = ex->postDelayed(200ms, record("cancelled"));
  cancelled.cancel();
  cancelled.cancel();  // twice is harmless

  // Within 250 ms the two timers at 100 fire in the order they were set, then the nested one at
  // 150. The one at 200 was cancelled, and "late" at 300 remains, 50 ms ahead.
  ex->advance(250ms);
  EXPECT_EQ(fired, (std::vector<std::pair<std::string, std::chrono::milliseconds>>{
                       {"early", 100ms}, {"early-second", 100ms}, {"nested", 150ms}}));
  EXPECT_EQ(ex->now() - start, 250ms);
  EXPECT_EQ(ex->pendingTimers(), 1u);
  EXPECT_EQ(ex->nextTimerIn(), 50ms);

  // Jumps the clock to the timer's own time, so "late" is recorded at 300 ms although only 250 had
  // been advanced.
  EXPECT_TRUE(ex->fireNextTimer());
  EXPECT_EQ(fired.back(), std::make_pair(std::string("late"), std::chrono::milliseconds(300)));
  EXPECT_FALSE(ex->fireNextTimer());
}

TEST(ManualExecutor, RunUntilPicksUpTasksPostedFromOtherThreads) {
  auto ex = ManualExecutor::create();
  std::atomic<bool> ranOnOwner{false};
  // A plain bool is enough: it is written by the posted task and read by the condition, both on
  // the thread that runs the executor.
  bool done = false;
  std::thread t([&] {
    EXPECT_FALSE(ex->isUiThread());
    ex->post([&] {
      ranOnOwner = ex->isUiThread();
      done = true;
    });
  });
  EXPECT_TRUE(ex->runUntil([&] { return done; }));
  // Joined before the locals go out of scope, since the thread refers to them.
  t.join();
  EXPECT_TRUE(ranOnOwner);
}

TEST(EventLoopExecutor, RunsTasksAndTimersOnTheLoopThreadUntilStopped) {
  auto loop = EventLoopExecutor::create();
  std::vector<std::string> log;
  std::thread::id loopThread;
  std::thread poster([&] {
    loop->post([&] {
      log.push_back("posted");
      // Set from within a task, so the timer is created while the loop is running; its callback is
      // also what ends the loop.
      loop->postDelayed(1ms, [&] {
        log.push_back(loop->isUiThread() ? "timer-on-loop" : "timer-elsewhere");
        loop->stop();
      });
    });
  });
  // Already due when the loop starts, yet cancelled before that, so it must leave no entry in the
  // log.
  auto cancelled = loop->postDelayed(0ms, [&] { log.push_back("cancelled"); });
  cancelled.cancel();
  loopThread = std::this_thread::get_id();
  // Blocks until the timer's callback calls stop().
  loop->run();
  poster.join();
  EXPECT_EQ(log, (std::vector<std::string>{"posted", "timer-on-loop"}));
  EXPECT_FALSE(loop->isUiThread());  // no longer running
}

TEST(BackgroundPool, RunsWorkOffTheCallerAndFiresTimers) {
  auto pool = BackgroundPool::create(2);
  auto ex = ManualExecutor::create();
  std::atomic<int> offCaller{0};
  std::atomic<int> count{0};
  const auto caller = std::this_thread::get_id();
  for (int i = 0; i < 20; ++i) {
    pool->post([&] {
      // Counted before the result is posted, so once the 20 results have arrived this counter is
      // complete as well.
      if (std::this_thread::get_id() != caller && pool->isPoolThread()) ++offCaller;
      ex->post([&] { ++count; });
    });
  }
  pool->postDelayed(1ms, [&] { ex->post([&] { ++count; }); });
  // 20 tasks and one timer make 21.
  EXPECT_TRUE(ex->runUntil([&] { return count.load() >= 21; }));
  pool->shutdown();
  ex->runUntilIdle();
  EXPECT_EQ(count.load(), 21);
  EXPECT_EQ(offCaller.load(), 20);
  // After shutdown, work is dropped rather than run on a dead pool.
  pool->post([&] { ++count; });
  // The handle returned after shutdown is false, as there is no timer to cancel.
  EXPECT_FALSE(pool->postDelayed(0ms, [] {}));
}

// The timer thread is woken only for a timer due before it would wake anyway;
// every other timer must still fire, in due order, including one added while
// the thread sleeps toward a timer that has since been cancelled.
TEST(BackgroundPool, TimersFireInDueOrderWhateverTheOrderTheyArrive) {
  // With a single worker, two callbacks cannot overtake each other on their way to the log.
  auto pool = BackgroundPool::create(1);
  auto ex = ManualExecutor::create();
  std::vector<std::string> log;
  auto record = [&](std::string what) {
    // The log is only appended to by the task posted to ex, which runs on the test thread, so it
    // needs no lock.
    return [&log, ex, what] { ex->post([&log, what] { log.push_back(what); }); };
  };
  // Keeps the timer thread waiting for a distant time, so the 2 ms timer must wake it early.
  auto farOff = pool->postDelayed(1h, record("far off"));
  pool->postDelayed(2ms, record("sooner than the far one"));
  EXPECT_TRUE(ex->runUntil([&] { return log.size() == 1; }));

  // The 30 ms timer arrives behind the one due at 5 ms, which is then cancelled, and the 10 ms one
  // is added last. They must still fire as 10, then 30.
  auto cancelled = pool->postDelayed(5ms, record("cancelled"));
  pool->postDelayed(30ms, record("later than the cancelled one"));
  cancelled.cancel();
  pool->postDelayed(10ms, record("between"));
  EXPECT_TRUE(ex->runUntil([&] { return log.size() == 3; }));

  // With the hour-long timer gone none is pending, and a new one must still be noticed.
  farOff.cancel();
  pool->postDelayed(1ms, record("after the only one was cancelled"));
  EXPECT_TRUE(ex->runUntil([&] { return log.size() == 4; }));
  pool->shutdown();
  ex->runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"sooner than the far one", "between", "later than the cancelled one",
                                           "after the only one was cancelled"}));
}

}  // namespace
}  // namespace ov

namespace ov {
namespace {

TEST(BackgroundPool, CanBeReleasedByItsOwnTask) {
  auto pool = BackgroundPool::create(2);
  std::weak_ptr<BackgroundPool> weak = pool;
  std::atomic<bool> ran{false};
  // The task owns a reference to the pool that runs it, so the pool outlives the reset below for
  // as long as the task needs it.
  pool->post([keep = pool, &ran] { ran = true; });
  pool.reset();
  // The task's copy is the last reference: the pool is destroyed on its own worker.
  while (!weak.expired()) std::this_thread::yield();
  // The flag is set before the task lets go of its reference, so it must be true once the weak
  // pointer has expired.
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace ov
