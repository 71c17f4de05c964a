#include "runtime/background_pool.hpp"

#include <algorithm>

namespace ov {

struct BackgroundPool::Core {
  struct TimerKey {
    Clock::time_point due;
    std::uint64_t seq;
    friend auto operator<=>(const TimerKey&, const TimerKey&) = default;
  };

  std::mutex mu;
  std::condition_variable workCv;
  std::condition_variable timerCv;
  std::deque<Task> tasks;
  std::map<TimerKey, Task> timers;
  std::uint64_t nextSeq = 0;
  // When the timer thread next wakes by itself (max: only when notified). A
  // timer due no earlier needs no wake-up: most timers are time limits that
  // are cancelled long before they are due, one per request.
  Clock::time_point timerWakesAt = Clock::time_point::max();
  bool stopping = false;
  std::vector<std::thread::id> threadIds;

  static void workerLoop(const std::shared_ptr<Core>& core) {
    for (;;) {
      Task t;
      {
        std::unique_lock lock(core->mu);
        core->workCv.wait(lock, [&] { return core->stopping || !core->tasks.empty(); });
        if (core->stopping) return;
        t = std::move(core->tasks.front());
        core->tasks.pop_front();
      }
      t();
    }
  }

  static void timerLoop(const std::shared_ptr<Core>& core) {
    std::unique_lock lock(core->mu);
    for (;;) {
      if (core->stopping) return;
      if (core->timers.empty()) {
        core->timerWakesAt = Clock::time_point::max();
        core->timerCv.wait(lock);
        continue;
      }
      auto due = core->timers.begin()->first.due;
      if (Clock::now() < due) {
        core->timerWakesAt = due;
        core->timerCv.wait_until(lock, due);
        continue;
      }
      // Due: hand it to a worker so a slow timer task never delays the others.
      auto it = core->timers.begin();
      core->tasks.push_back(std::move(it->second));
      core->timers.erase(it);
      core->workCv.notify_one();
    }
  }
};

std::shared_ptr<BackgroundPool> BackgroundPool::create(std::size_t threads) {
  return std::shared_ptr<BackgroundPool>(new BackgroundPool(std::max<std::size_t>(threads, 1)));
}

std::shared_ptr<BackgroundPool> BackgroundPool::shared() {
  // Four workers: requests mostly wait on the network or the host's signer.
  // Never destroyed: at exit a worker may still be finishing a task (freeing a
  // reply, say) while static destructors run, and joining it there races
  // with the objects that task touches. The process ends the threads.
  static auto* pool = new std::shared_ptr<BackgroundPool>(create(4));
  return *pool;
}

BackgroundPool::BackgroundPool(std::size_t threads) : core_(std::make_shared<Core>()) {
  std::lock_guard lock(core_->mu);
  for (std::size_t i = 0; i < threads; ++i) {
    workers_.emplace_back([core = core_] { Core::workerLoop(core); });
    core_->threadIds.push_back(workers_.back().get_id());
  }
  timerThread_ = std::thread([core = core_] { Core::timerLoop(core); });
}

BackgroundPool::~BackgroundPool() { shutdown(); }

void BackgroundPool::shutdown() {
  std::deque<Task> dropped;
  std::map<Core::TimerKey, Task> droppedTimers;
  {
    std::lock_guard lock(core_->mu);
    core_->stopping = true;
    dropped.swap(core_->tasks);
    droppedTimers.swap(core_->timers);
  }
  core_->workCv.notify_all();
  core_->timerCv.notify_all();
  // A pool thread cannot join itself; it ends on its own once its task returns.
  const auto self = std::this_thread::get_id();
  std::lock_guard joinLock(joinMu_);
  auto finish = [self](std::thread& t) {
    if (!t.joinable()) return;
    if (t.get_id() == self) {
      t.detach();
    } else {
      t.join();
    }
  };
  for (auto& t : workers_) finish(t);
  finish(timerThread_);
}

bool BackgroundPool::isPoolThread() const {
  auto id = std::this_thread::get_id();
  std::lock_guard lock(core_->mu);
  return std::find(core_->threadIds.begin(), core_->threadIds.end(), id) != core_->threadIds.end();
}

void BackgroundPool::post(Task task) {
  {
    std::lock_guard lock(core_->mu);
    if (core_->stopping) return;
    core_->tasks.push_back(std::move(task));
  }
  core_->workCv.notify_one();
}

TimerHandle BackgroundPool::postDelayed(std::chrono::milliseconds delay, Task task) {
  Core::TimerKey key;
  bool wake = false;
  {
    std::lock_guard lock(core_->mu);
    if (core_->stopping) return TimerHandle();
    key = Core::TimerKey{Clock::now() + std::max(delay, std::chrono::milliseconds(0)), core_->nextSeq++};
    core_->timers.emplace(key, std::move(task));
    // The timer thread looks at the map again whenever it wakes, so it only
    // needs waking for a timer due before it would wake anyway.
    wake = key.due < core_->timerWakesAt;
    if (wake) core_->timerWakesAt = key.due;
  }
  if (wake) core_->timerCv.notify_one();
  std::weak_ptr<Core> weak = core_;
  return TimerHandle([weak, key] {
    auto core = weak.lock();
    if (!core) return;
    Task dropped;
    std::lock_guard lock(core->mu);
    auto it = core->timers.find(key);
    if (it == core->timers.end()) return;
    dropped = std::move(it->second);
    core->timers.erase(it);
  });
}

Scheduler BackgroundPool::scheduler() {
  std::weak_ptr<BackgroundPool> weak = weak_from_this();
  return [weak](std::chrono::milliseconds delay, std::function<void()> task) {
    if (auto p = weak.lock()) return p->postDelayed(delay, std::move(task));
    return TimerHandle();
  };
}

}  // namespace ov
