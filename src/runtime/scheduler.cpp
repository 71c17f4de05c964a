/*
 * Lets time limits run on an executor's timers; after the executor is gone, a call returns a
 * default TimerHandle.
 */
#include "runtime/with_timeout.hpp"

namespace ov {

Scheduler schedulerOn(const std::shared_ptr<UiExecutor>& executor) {
  std::weak_ptr<UiExecutor> weak = executor;
  return [weak](std::chrono::milliseconds delay, std::function<void()> task) {
    if (auto e = weak.lock()) return e->postDelayed(delay, std::move(task));
    return TimerHandle();
  };
}

}  // namespace ov
