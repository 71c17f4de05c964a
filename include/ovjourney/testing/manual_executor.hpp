#pragma once
// A UI executor that runs nothing on its own: the test (or tool) that owns it
// runs the posted tasks and moves its clock. Tasks may be posted from any
// thread; they run only on the thread that calls run*/advance.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "ovjourney/platform/ui_executor.hpp"

namespace ov {

class ManualExecutor : public UiExecutor, public std::enable_shared_from_this<ManualExecutor> {
 public:
  static std::shared_ptr<ManualExecutor> create() { return std::shared_ptr<ManualExecutor>(new ManualExecutor()); }
  ~ManualExecutor() override;

  void post(Task task) override;
  TimerHandle postDelayed(std::chrono::milliseconds delay, Task task) override;
  // True on the thread that created the executor (the test's own thread).
  bool isUiThread() const override { return std::this_thread::get_id() == owner_; }
  Clock::time_point now() const override;

  // Runs posted tasks, including those they post, until none is ready.
  // Returns how many ran. Timers do not fire: time stands still.
  std::size_t runUntilIdle();

  // Moves the clock forward by `delta`, stopping at each due timer in order of
  // due time (ties in posting order) to fire it and then run what it posted.
  void advance(std::chrono::milliseconds delta);

  // Moves the clock to the next pending timer and fires it (plus what it posts).
  // False when no timer is pending.
  bool fireNextTimer();

  // Runs tasks as they arrive, also from other threads, until `done` holds
  // (re-checked after every task and every few milliseconds).
  // `realLimit` only guards against a hung test: it is a safety net, not part
  // of what is tested. Returns the final value of `done()`.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds realLimit = std::chrono::seconds(20));

  std::size_t pendingTasks() const;
  std::size_t pendingTimers() const;
  // Time until the next pending timer is due, or absent.
  std::optional<std::chrono::milliseconds> nextTimerIn() const;

 private:
  ManualExecutor();
  bool runOne();
  // Takes the earliest timer if it is due by `limit`, moving the clock to it.
  Task takeTimerDueBy(Clock::time_point limit);

  struct Timers;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> tasks_;
  std::unique_ptr<Timers> timers_;
  Clock::time_point now_;
  std::thread::id owner_;
};

}  // namespace ov
