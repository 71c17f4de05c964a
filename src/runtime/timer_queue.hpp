#pragma once
// The timers of one executor: tasks ordered by due time, ties in the order they
// were added, each removable by the key it was added under. Not thread-safe by
// itself: every executor guards its queue with its own mutex, and the cancel
// handle takes that same mutex.

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "ovjourney/platform/ui_executor.hpp"

namespace ov {

class TimerQueue {
 public:
  using Clock = std::chrono::steady_clock;
  using Task = std::function<void()>;
  struct Key {
    Clock::time_point due;
    std::uint64_t seq = 0;
    friend auto operator<=>(const Key&, const Key&) = default;
  };

  Key add(Clock::time_point due, Task task) {
    Key key{due, nextSeq_++};
    timers_.emplace(key, std::move(task));
    return key;
  }

  // The task under `key`, taken out; empty when it already ran or was removed.
  // The caller destroys it after unlocking: its captures may post.
  Task remove(const Key& key) {
    auto it = timers_.find(key);
    if (it == timers_.end()) return {};
    Task task = std::move(it->second);
    timers_.erase(it);
    return task;
  }

  // The earliest timer when it is due at `now`, taken out, with its due time.
  std::optional<std::pair<Clock::time_point, Task>> takeDue(Clock::time_point now) {
    if (timers_.empty() || timers_.begin()->first.due > now) return std::nullopt;
    auto it = timers_.begin();
    std::pair<Clock::time_point, Task> due{it->first.due, std::move(it->second)};
    timers_.erase(it);
    return due;
  }

  std::optional<Clock::time_point> nextDue() const {
    if (timers_.empty()) return std::nullopt;
    return timers_.begin()->first.due;
  }

  bool empty() const { return timers_.empty(); }
  std::size_t size() const { return timers_.size(); }

  // Every timer, taken out (for a shutdown that drops them outside its lock).
  std::map<Key, Task> takeAll() { return std::exchange(timers_, {}); }

  // A handle that removes `key` from `queue` under `mu`, both members of the
  // object `owner` points to, and does nothing once that object is gone.
  static TimerHandle cancelHandle(std::weak_ptr<const void> owner, std::mutex& mu, TimerQueue& queue, Key key) {
    return TimerHandle([owner = std::move(owner), mu = &mu, queue = &queue, key] {
      auto alive = owner.lock();
      if (!alive) return;
      Task dropped;
      {
        std::lock_guard lock(*mu);
        dropped = queue->remove(key);
      }
    });
  }

 private:
  std::map<Key, Task> timers_;
  std::uint64_t nextSeq_ = 0;
};

}  // namespace ov
