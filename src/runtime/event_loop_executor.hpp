#pragma once
// A UI executor for command-line programs: the thread that calls run() becomes
// the UI thread until stop(). post and postDelayed are thread-safe.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "ovjourney/platform/ui_executor.hpp"
#include "runtime/timer_queue.hpp"

namespace ov {

class EventLoopExecutor : public UiExecutor, public std::enable_shared_from_this<EventLoopExecutor> {
 public:
  static std::shared_ptr<EventLoopExecutor> create() {
    return std::shared_ptr<EventLoopExecutor>(new EventLoopExecutor());
  }

  void post(Task task) override;
  TimerHandle postDelayed(std::chrono::milliseconds delay, Task task) override;
  bool isUiThread() const override;
  Clock::time_point now() const override { return Clock::now(); }

  // Runs tasks and due timers until stop() is called (from any thread or from
  // a task). Tasks still queued then stay queued for a later run().
  void run();
  void stop();

 private:
  EventLoopExecutor() = default;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> tasks_;
  TimerQueue timers_;
  bool stopRequested_ = false;
  std::thread::id loopThread_;
};

}  // namespace ov
