#pragma once
// A few worker threads for work that must stay off the UI thread (JSON
// writing, signing, HTTP), plus one timer thread for the time limits of that
// work. Shared by the whole library.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ovjourney/platform/ui_executor.hpp"
#include "runtime/with_timeout.hpp"

namespace ov {

class BackgroundPool : public std::enable_shared_from_this<BackgroundPool> {
 public:
  using Clock = std::chrono::steady_clock;
  using Task = std::function<void()>;

  static std::shared_ptr<BackgroundPool> create(std::size_t threads);
  // The library's pool, made on first use and kept for the life of the process.
  static std::shared_ptr<BackgroundPool> shared();

  ~BackgroundPool();
  BackgroundPool(const BackgroundPool&) = delete;
  BackgroundPool& operator=(const BackgroundPool&) = delete;

  // Runs `task` on one of the workers. Thread-safe. After shutdown, dropped.
  void post(Task task);
  // Runs `task` on a worker once `delay` has passed (real time).
  TimerHandle postDelayed(std::chrono::milliseconds delay, Task task);
  // Timers on this pool, for withTimeout.
  Scheduler scheduler();

  // Stops taking work, drops what has not started and joins the threads
  // (all but the calling one, when a pool thread calls it).
  void shutdown();

  bool isPoolThread() const;

 private:
  explicit BackgroundPool(std::size_t threads);

  // What the threads use. They hold it themselves, so a pool released by one
  // of its own tasks never leaves a thread touching freed memory.
  struct Core;
  std::shared_ptr<Core> core_;
  std::vector<std::thread> workers_;
  std::thread timerThread_;
  std::mutex joinMu_;
};

}  // namespace ov
