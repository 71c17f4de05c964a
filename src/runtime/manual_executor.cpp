/*
 * Runs posted tasks and timers on the calling thread, under a clock that moves only when a timer
 * is fired or time is advanced. Tasks wait in tasks_, and the first entry of timers_ is taken as
 * the next one due. Each entry is moved out under mu_ and called unlocked, so it may post or
 * cancel freely. After a timer, the task queue is drained before another timer is looked at.
 */
#include "runtime/manual_executor.hpp"

#include <optional>

namespace ov {

ManualExecutor::ManualExecutor()
    // An arbitrary but fixed origin keeps every run identical.
    : now_(Clock::time_point{} + std::chrono::hours(1000)), owner_(std::this_thread::get_id()) {}

void ManualExecutor::post(Task task) {
  {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_all();
}

TimerHandle ManualExecutor::postDelayed(std::chrono::milliseconds delay, Task task) {
  if (delay.count() < 0) delay = std::chrono::milliseconds(0);
  TimerKey key;
  {
    std::lock_guard lock(mu_);
    // The sequence number gives two timers with the same due time different keys.
    key = TimerKey{now_ + delay, nextSeq_++};
    timers_.emplace(key, std::move(task));
  }
  std::weak_ptr<ManualExecutor> weak = weak_from_this();
  // The weak pointer makes a handle that outlives the executor harmless to call. A timer that has
  // already fired is no longer found, so cancelling it does nothing.
  return TimerHandle([weak, key] {
    if (auto self = weak.lock()) {
      Task dropped;
      {
        std::lock_guard lock(self->mu_);
        auto it = self->timers_.find(key);
        if (it == self->timers_.end()) return;
        dropped = std::move(it->second);
        self->timers_.erase(it);
      }
      // `dropped` is destroyed outside the lock: its captures may post.
    }
  });
}

UiExecutor::Clock::time_point ManualExecutor::now() const {
  std::lock_guard lock(mu_);
  return now_;
}

bool ManualExecutor::runOne() {
  Task t;
  {
    std::lock_guard lock(mu_);
    if (tasks_.empty()) return false;
    t = std::move(tasks_.front());
    tasks_.pop_front();
  }
  t();
  return true;
}

std::size_t ManualExecutor::runUntilIdle() {
  std::size_t n = 0;
  while (runOne()) ++n;
  return n;
}

bool ManualExecutor::fireNextTimer() {
  Task t;
  {
    std::lock_guard lock(mu_);
    if (timers_.empty()) return false;
    auto it = timers_.begin();
    // The clock jumps forward to the due time but never back, even for an overdue timer.
    if (it->first.due > now_) now_ = it->first.due;
    t = std::move(it->second);
    timers_.erase(it);
  }
  t();
  runUntilIdle();
  return true;
}

// `target` is fixed at the start, so a timer added on the way fires too if it falls within it.
// Advancing 100 ms, a timer at 30 ms that adds one 50 ms later sees it fire at 80 ms.
void ManualExecutor::advance(std::chrono::milliseconds delta) {
  Clock::time_point target;
  {
    std::lock_guard lock(mu_);
    target = now_ + delta;
  }
  runUntilIdle();
  for (;;) {
    Task t;
    {
      std::lock_guard lock(mu_);
      if (timers_.empty() || timers_.begin()->first.due > target) break;
      auto it = timers_.begin();
      now_ = std::max(now_, it->first.due);
      t = std::move(it->second);
      timers_.erase(it);
    }
    t();
    runUntilIdle();
  }
  std::lock_guard lock(mu_);
  now_ = std::max(now_, target);
}

// The limit is counted in real time, not on now_, and timers do not fire here: this waits for work
// or state changes from other threads.
bool ManualExecutor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds realLimit) {
  auto deadline = std::chrono::steady_clock::now() + realLimit;
  for (;;) {
    runUntilIdle();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return done();
    // Wakes for new tasks, and now and then to re-check `done`, which may
    // watch state that other threads change without posting.
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::milliseconds(5), [this] { return !tasks_.empty(); });
  }
}

std::size_t ManualExecutor::pendingTasks() const {
  std::lock_guard lock(mu_);
  return tasks_.size();
}

std::size_t ManualExecutor::pendingTimers() const {
  std::lock_guard lock(mu_);
  return timers_.size();
}

std::optional<std::chrono::milliseconds> ManualExecutor::nextTimerIn() const {
  std::lock_guard lock(mu_);
  if (timers_.empty()) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(timers_.begin()->first.due - now_);
}

}  // namespace ov
