/*
 * Tasks and timers added from other threads are run by the thread inside run(), which takes one at
 * a time under mu_. post, postDelayed and stop change state under that mutex and then notify, so a
 * sleeping loop looks again.
 */
#include "runtime/event_loop_executor.hpp"

#include <algorithm>

namespace ov {

void EventLoopExecutor::post(Task task) {
  {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_all();
}

TimerHandle EventLoopExecutor::postDelayed(std::chrono::milliseconds delay, Task task) {
  TimerQueue::Key key;
  {
    std::lock_guard lock(mu_);
    key = timers_.add(Clock::now() + std::max(delay, std::chrono::milliseconds(0)), std::move(task));
  }
  cv_.notify_all();
  return TimerQueue::cancelHandle(weak_from_this(), mu_, timers_, key);
}

bool EventLoopExecutor::isUiThread() const {
  std::lock_guard lock(mu_);
  return loopThread_ == std::this_thread::get_id();
}

void EventLoopExecutor::run() {
  std::unique_lock lock(mu_);
  loopThread_ = std::this_thread::get_id();
  stopRequested_ = false;
  while (!stopRequested_) {
    Task t;
    // A due timer goes before queued tasks, and the choice is made afresh after each task or
    // wake-up.
    if (auto due = timers_.takeDue(Clock::now())) {
      t = std::move(due->second);
    } else if (!tasks_.empty()) {
      t = std::move(tasks_.front());
      tasks_.pop_front();
    } else if (auto next = timers_.nextDue()) {
      cv_.wait_until(lock, *next);
      continue;
    } else {
      cv_.wait(lock);
      continue;
    }
    // Unlocked because the task may call post or stop, which lock mu_. Clearing `t` destroys its
    // captures before the lock is retaken.
    lock.unlock();
    t();
    t = nullptr;
    lock.lock();
  }
  loopThread_ = std::thread::id();
}

void EventLoopExecutor::stop() {
  {
    std::lock_guard lock(mu_);
    stopRequested_ = true;
  }
  cv_.notify_all();
}

}  // namespace ov
