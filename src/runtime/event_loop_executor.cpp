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
  TimerKey key;
  {
    std::lock_guard lock(mu_);
    key = TimerKey{Clock::now() + std::max(delay, std::chrono::milliseconds(0)), nextSeq_++};
    timers_.emplace(key, std::move(task));
  }
  cv_.notify_all();
  std::weak_ptr<EventLoopExecutor> weak = weak_from_this();
  return TimerHandle([weak, key] {
    auto self = weak.lock();
    if (!self) return;
    Task dropped;
    std::lock_guard lock(self->mu_);
    auto it = self->timers_.find(key);
    if (it == self->timers_.end()) return;
    dropped = std::move(it->second);
    self->timers_.erase(it);
  });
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
    if (!timers_.empty() && timers_.begin()->first.due <= Clock::now()) {
      auto it = timers_.begin();
      t = std::move(it->second);
      timers_.erase(it);
    } else if (!tasks_.empty()) {
      t = std::move(tasks_.front());
      tasks_.pop_front();
    } else if (!timers_.empty()) {
      cv_.wait_until(lock, timers_.begin()->first.due);
      continue;
    } else {
      cv_.wait(lock);
      continue;
    }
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
