/*
 * Runs posted tasks and timers on the calling thread, under a clock that moves only in
 * takeTimerDueBy and advance. TimerQueue orders the timers, and mu_ guards it together with the
 * clock and the tasks. fireNextTimer and advance both draw timers through takeTimerDueBy and drain
 * the tasks after each one, so whatever a timer posts runs before the next timer.
 */
#include "ovjourney/testing/manual_executor.hpp"

#include <algorithm>
#include <optional>

#include "runtime/timer_queue.hpp"

namespace ov {

// Kept out of the public header, which must not expose the library's internals.
struct ManualExecutor::Timers {
  TimerQueue queue;
};

ManualExecutor::ManualExecutor()
    : timers_(std::make_unique<Timers>()),
      // An arbitrary but fixed origin keeps every run identical.
      now_(Clock::time_point{} + std::chrono::hours(1000)),
      owner_(std::this_thread::get_id()) {}

// Defined here because the unique_ptr needs the complete Timers type to destroy it.
ManualExecutor::~ManualExecutor() = default;

void ManualExecutor::post(Task task) {
  {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_all();
}

TimerHandle ManualExecutor::postDelayed(std::chrono::milliseconds delay, Task task) {
  if (delay.count() < 0) delay = std::chrono::milliseconds(0);
  TimerQueue::Key key;
  {
    std::lock_guard lock(mu_);
    key = timers_->queue.add(now_ + delay, std::move(task));
  }
  // The handle keeps the addresses of mu_ and the queue, but uses them only after locking the weak
  // pointer.
  return TimerQueue::cancelHandle(weak_from_this(), mu_, timers_->queue, key);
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

// Taking the timer and moving the clock happen under one lock, so no thread sees the timer gone at
// the old time. An empty Task tells the callers that nothing is due.
ManualExecutor::Task ManualExecutor::takeTimerDueBy(Clock::time_point limit) {
  std::lock_guard lock(mu_);
  auto due = timers_->queue.takeDue(limit);
  if (!due) return {};
  now_ = std::max(now_, due->first);
  return std::move(due->second);
}

bool ManualExecutor::fireNextTimer() {
  // With the largest time point as limit, the earliest timer counts as due however far off it is.
  Task t = takeTimerDueBy(Clock::time_point::max());
  if (!t) return false;
  t();
  runUntilIdle();
  return true;
}

void ManualExecutor::advance(std::chrono::milliseconds delta) {
  Clock::time_point target;
  {
    std::lock_guard lock(mu_);
    target = now_ + delta;
  }
  // Tasks already queued run at the old time, so timers they add are considered below.
  runUntilIdle();
  // Advancing 10 ms with a timer that re-adds itself every 4 ms fires it at 4 and 8; the one due
  // at 12 stays, and the clock ends at 10.
  while (Task t = takeTimerDueBy(target)) {
    t();
    runUntilIdle();
  }
  std::lock_guard lock(mu_);
  now_ = std::max(now_, target);
}

bool ManualExecutor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds realLimit) {
  auto deadline = std::chrono::steady_clock::now() + realLimit;
  for (;;) {
    runUntilIdle();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return done();
    // Wakes for new tasks, and now and then to re-check `done`, which may
    // watch state that other threads change without posting.
    std::unique_lock lock(mu_);
    // The predicate is checked before sleeping, so a task posted since the drain is not missed.
    cv_.wait_for(lock, std::chrono::milliseconds(5), [this] { return !tasks_.empty(); });
  }
}

std::size_t ManualExecutor::pendingTasks() const {
  std::lock_guard lock(mu_);
  return tasks_.size();
}

std::size_t ManualExecutor::pendingTimers() const {
  std::lock_guard lock(mu_);
  return timers_->queue.size();
}

std::optional<std::chrono::milliseconds> ManualExecutor::nextTimerIn() const {
  std::lock_guard lock(mu_);
  auto due = timers_->queue.nextDue();
  if (!due) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(*due - now_);
}

}  // namespace ov
