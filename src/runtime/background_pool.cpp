#include "runtime/background_pool.hpp"

#include <algorithm>

#include "runtime/timer_queue.hpp"

namespace ov {

struct BackgroundPool::Core {
  std::mutex mu;
  std::condition_variable workCv;
  std::condition_variable timerCv;
  std::deque<Task> tasks;
  TimerQueue timers;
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
      if (auto due = core->timers.takeDue(Clock::now())) {
        // Hand it to a worker so a slow timer task never delays the others.
        core->tasks.push_back(std::move(due->second));
        core->workCv.notify_one();
        continue;
      }
      auto next = core->timers.nextDue();
      core->timerWakesAt = next.value_or(Clock::time_point::max());
      if (next) {
        core->timerCv.wait_until(lock, *next);
      } else {
        core->timerCv.wait(lock);
      }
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
  std::map<TimerQueue::Key, Task> droppedTimers;
  {
    std::lock_guard lock(core_->mu);
    core_->stopping = true;
    dropped.swap(core_->tasks);
    droppedTimers = core_->timers.takeAll();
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
  TimerQueue::Key key;
  bool wake = false;
  {
    std::lock_guard lock(core_->mu);
    if (core_->stopping) return TimerHandle();
    key = core_->timers.add(Clock::now() + std::max(delay, std::chrono::milliseconds(0)), std::move(task));
    // The timer thread looks at the map again whenever it wakes, so it only
    // needs waking for a timer due before it would wake anyway.
    wake = key.due < core_->timerWakesAt;
    if (wake) core_->timerWakesAt = key.due;
  }
  if (wake) core_->timerCv.notify_one();
  return TimerQueue::cancelHandle(core_, core_->mu, core_->timers, key);
}

Scheduler BackgroundPool::scheduler() {
  std::weak_ptr<BackgroundPool> weak = weak_from_this();
  return [weak](std::chrono::milliseconds delay, std::function<void()> task) {
    if (auto p = weak.lock()) return p->postDelayed(delay, std::move(task));
    return TimerHandle();
  };
}

}  // namespace ov
