#pragma once
// The UI executor of the GTK platform: work runs on the GLib main loop of the
// default main context, the loop GTK itself runs on.

#include <ovjourney/platform/ui_executor.hpp>

#include <memory>
#include <thread>

namespace ov::gtk {

class GlibUiExecutor final : public UiExecutor {
 public:
  // Construct on the thread that runs the default main context: that thread
  // becomes the UI thread.
  GlibUiExecutor();
  ~GlibUiExecutor() override;

  GlibUiExecutor(const GlibUiExecutor&) = delete;
  GlibUiExecutor& operator=(const GlibUiExecutor&) = delete;

  // Thread-safe. Tasks posted from any thread run in posting order.
  void post(Task task) override;
  // Thread-safe; the handle may be cancelled from any thread.
  TimerHandle postDelayed(std::chrono::milliseconds delay, Task task) override;
  bool isUiThread() const override;
  Clock::time_point now() const override;

  struct Queue;

 private:
  std::shared_ptr<Queue> queue_;
  std::thread::id uiThread_;
};

}  // namespace ov::gtk
