#pragma once
// The user-interface thread as the library sees it: a serial executor that can
// run work now or later and can say whether the caller is already on it.

#include <chrono>
#include <functional>
#include <memory>

namespace ov {

// Cancels a delayed task. Cancelling twice, or after the task ran, does nothing.
// Dropping the handle does NOT cancel the task.
class TimerHandle {
 public:
  TimerHandle() = default;
  explicit TimerHandle(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  void cancel() {
    if (cancel_) {
      auto c = std::move(cancel_);
      cancel_ = nullptr;
      c();
    }
  }
  explicit operator bool() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

class UiExecutor {
 public:
  using Clock = std::chrono::steady_clock;
  using Task = std::function<void()>;

  virtual ~UiExecutor() = default;

  // Runs `task` on the UI thread later (never inline), in posting order.
  virtual void post(Task task) = 0;
  // Runs `task` on the UI thread once `delay` has passed on this executor's clock.
  virtual TimerHandle postDelayed(std::chrono::milliseconds delay, Task task) = 0;
  // True when the calling thread is this executor's thread.
  virtual bool isUiThread() const = 0;
  // Monotonic time as this executor measures it (tests control it).
  virtual Clock::time_point now() const = 0;
};

using UiExecutorPtr = std::shared_ptr<UiExecutor>;

}  // namespace ov
