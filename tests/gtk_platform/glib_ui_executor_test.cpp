/*
 * Exercises a UI executor on GLib's default main context, with the test's own thread playing the
 * UI thread. Tasks are expected to run only while spinUntil iterates that context, so the tests
 * queue work first and then spin. The closures write to locals captured by reference, so those
 * locals must outlive the spinning.
 */
#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ovjourney/gtk/glib_ui_executor.hpp"
#include "support/glib_wait.hpp"

namespace {

using namespace std::chrono_literals;
using ov::gtk::GlibUiExecutor;

// Iterates the default main context until `done` holds (a hang guard of 10 s).
bool spinUntil(const std::function<bool()>& done) { return ov::testing::spinGlibUntil(done, 10s, 1ms); }

TEST(GlibUiExecutor, PostNeverRunsInlineAndKeepsOrderAcrossThreads) {
  GlibUiExecutor ex;
  std::vector<int> ran;  // touched on the UI thread only
  std::atomic<bool> offUiThread{false};
  ex.post([&] { ran.push_back(0); });
  EXPECT_TRUE(ran.empty());

  // Two threads post numbered tasks; each thread's tasks must run in its order.
  constexpr int kPerThread = 500;
  auto poster = [&](int base) {
    for (int i = 0; i < kPerThread; ++i) {
      // v is copied because base and i are gone by the time the task runs. The threads post 1000
      // to 1499 and 2000 to 2499, so a value tells who posted it.
      ex.post([&, v = base + i] {
        if (!ex.isUiThread()) offUiThread = true;
        ran.push_back(v);
      });
    }
  };
  std::thread a(poster, 1000), b(poster, 2000);
  a.join();
  b.join();
  ASSERT_TRUE(spinUntil([&] { return ran.size() == 1 + 2 * kPerThread; }));
  EXPECT_FALSE(offUiThread);
  EXPECT_EQ(ran.front(), 0);
  int lastA = 0, lastB = 0;
  // The two threads may interleave freely, so order is checked only within each range; the leading
  // 0 matches neither branch.
  for (int v : ran) {
    if (v >= 2000) {
      EXPECT_GT(v, lastB);
      lastB = v;
    } else if (v >= 1000) {
      EXPECT_GT(v, lastA);
      lastA = v;
    }
  }
}

TEST(GlibUiExecutor, DelayedTaskRunsAfterPostedWorkAndCancelledOneNever) {
  GlibUiExecutor ex;
  std::vector<std::string> ran;
  // Due ahead of the 40 ms task: if it ran, it would land in ran before "delayed".
  auto cancelled = ex.postDelayed(20ms, [&] { ran.push_back("cancelled"); });
  ex.postDelayed(40ms, [&] { ran.push_back("delayed"); });
  ex.post([&] { ran.push_back("posted"); });
  cancelled.cancel();
  cancelled.cancel();  // twice is harmless
  ASSERT_TRUE(spinUntil([&] { return ran.size() == 2; }));
  // Give the cancelled one every chance to show up.
  const auto until = std::chrono::steady_clock::now() + 100ms;
  spinUntil([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_EQ(ran, (std::vector<std::string>{"posted", "delayed"}));
}

TEST(GlibUiExecutor, CancelFromAnotherThreadAndAfterRunningIsSafe) {
  GlibUiExecutor ex;
  int runs = 0;
  auto handle = ex.postDelayed(0ms, [&] { ++runs; });
  ASSERT_TRUE(spinUntil([&] { return runs == 1; }));
  handle.cancel();  // after it ran: nothing happens
  auto later = ex.postDelayed(50ms, [&] { ++runs; });
  std::thread([&] { later.cancel(); }).join();
  // 150 ms outlasts the 50 ms delay, so a task that survived the cancel would raise runs to 2.
  const auto until = std::chrono::steady_clock::now() + 150ms;
  spinUntil([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_EQ(runs, 1);
}

TEST(GlibUiExecutor, KnowsItsThread) {
  GlibUiExecutor ex;
  EXPECT_TRUE(ex.isUiThread());
  // Starts true so that the check passes only if the thread stored false.
  bool other = true;
  std::thread([&] { other = ex.isUiThread(); }).join();
  EXPECT_FALSE(other);
}

}  // namespace
