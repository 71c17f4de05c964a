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
  // The library's pool, made on first use and stopped at process exit.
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

  // Stops taking work, drops what has not started and joins the threads.
  // Must not be called from one of the pool's own threads.
  void shutdown();

  bool isPoolThread() const;

 private:
  explicit BackgroundPool(std::size_t threads);
  void workerLoop();
  void timerLoop();

  struct TimerKey {
    Clock::time_point due;
    std::uint64_t seq;
    friend auto operator<=>(const TimerKey&, const TimerKey&) = default;
  };

  mutable std::mutex mu_;
  std::condition_variable workCv_;
  std::condition_variable timerCv_;
  std::deque<Task> tasks_;
  std::map<TimerKey, Task> timers_;
  std::uint64_t nextSeq_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::thread timerThread_;
};

}  // namespace ov
