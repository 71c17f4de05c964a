#include "runtime/background_pool.hpp"

#include <algorithm>

namespace ov {

std::shared_ptr<BackgroundPool> BackgroundPool::create(std::size_t threads) {
  return std::shared_ptr<BackgroundPool>(new BackgroundPool(std::max<std::size_t>(threads, 1)));
}

std::shared_ptr<BackgroundPool> BackgroundPool::shared() {
  // Four workers: requests mostly wait on the network or the host's signer.
  static std::shared_ptr<BackgroundPool> pool = create(4);
  return pool;
}

BackgroundPool::BackgroundPool(std::size_t threads) {
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { workerLoop(); });
  timerThread_ = std::thread([this] { timerLoop(); });
}

BackgroundPool::~BackgroundPool() { shutdown(); }

void BackgroundPool::shutdown() {
  std::deque<Task> dropped;
  std::map<TimerKey, Task> droppedTimers;
  {
    std::lock_guard lock(mu_);
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
    dropped.swap(tasks_);
    droppedTimers.swap(timers_);
  }
  workCv_.notify_all();
  timerCv_.notify_all();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  if (timerThread_.joinable()) timerThread_.join();
  std::lock_guard lock(mu_);
  workers_.clear();
}

bool BackgroundPool::isPoolThread() const {
  auto id = std::this_thread::get_id();
  std::lock_guard lock(mu_);
  return std::any_of(workers_.begin(), workers_.end(), [id](const std::thread& t) { return t.get_id() == id; });
}

void BackgroundPool::post(Task task) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    tasks_.push_back(std::move(task));
  }
  workCv_.notify_one();
}

TimerHandle BackgroundPool::postDelayed(std::chrono::milliseconds delay, Task task) {
  TimerKey key;
  {
    std::lock_guard lock(mu_);
    if (stopping_) return TimerHandle();
    key = TimerKey{Clock::now() + std::max(delay, std::chrono::milliseconds(0)), nextSeq_++};
    timers_.emplace(key, std::move(task));
  }
  timerCv_.notify_one();
  std::weak_ptr<BackgroundPool> weak = weak_from_this();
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

Scheduler BackgroundPool::scheduler() {
  std::weak_ptr<BackgroundPool> weak = weak_from_this();
  return [weak](std::chrono::milliseconds delay, std::function<void()> task) {
    if (auto p = weak.lock()) return p->postDelayed(delay, std::move(task));
    return TimerHandle();
  };
}

void BackgroundPool::workerLoop() {
  for (;;) {
    Task t;
    {
      std::unique_lock lock(mu_);
      workCv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (stopping_) return;
      t = std::move(tasks_.front());
      tasks_.pop_front();
    }
    t();
  }
}

void BackgroundPool::timerLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (stopping_) return;
    if (timers_.empty()) {
      timerCv_.wait(lock);
      continue;
    }
    auto due = timers_.begin()->first.due;
    if (Clock::now() < due) {
      timerCv_.wait_until(lock, due);
      continue;
    }
    // Due: hand it to a worker so a slow timer task never delays the others.
    auto it = timers_.begin();
    tasks_.push_back(std::move(it->second));
    timers_.erase(it);
    workCv_.notify_one();
  }
}

}  // namespace ov
