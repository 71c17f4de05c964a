#include <ovjourney/gtk/glib_ui_executor.hpp>

#include <glib.h>

#include <atomic>
#include <deque>
#include <mutex>

namespace ov::gtk {

// Posted tasks go through one queue drained by a single idle source, so order
// holds across threads and a burst of posts costs one wake-up.
struct GlibUiExecutor::Queue {
  std::mutex mutex;
  std::deque<Task> tasks;
  bool scheduled = false;
  GMainContext* context = nullptr;
};

namespace {

struct Timer {
  std::atomic<bool> cancelled{false};
  GSource* source = nullptr;  // owned reference, released with the timer
  UiExecutor::Task task;
  ~Timer() {
    if (source) g_source_unref(source);
  }
};

gboolean drainQueue(gpointer data) {
  auto* holder = static_cast<std::shared_ptr<GlibUiExecutor::Queue>*>(data);
  auto& q = **holder;
  std::deque<UiExecutor::Task> batch;
  {
    std::lock_guard lock(q.mutex);
    batch.swap(q.tasks);
    q.scheduled = false;
  }
  for (auto& t : batch) {
    if (t) t();
  }
  return G_SOURCE_REMOVE;
}

void deleteQueueHolder(gpointer data) { delete static_cast<std::shared_ptr<GlibUiExecutor::Queue>*>(data); }

gboolean fireTimer(gpointer data) {
  auto& timer = **static_cast<std::shared_ptr<Timer>*>(data);
  if (!timer.cancelled.exchange(true)) {
    auto task = std::move(timer.task);
    timer.task = nullptr;
    if (task) task();
  }
  return G_SOURCE_REMOVE;
}

void deleteTimerHolder(gpointer data) { delete static_cast<std::shared_ptr<Timer>*>(data); }

}  // namespace

GlibUiExecutor::GlibUiExecutor() : queue_(std::make_shared<Queue>()), uiThread_(std::this_thread::get_id()) {
  queue_->context = g_main_context_ref(g_main_context_default());
}

GlibUiExecutor::~GlibUiExecutor() {
  // A pending drain holds its own reference to the queue; only the context
  // reference is ours.
  g_main_context_unref(queue_->context);
}

void GlibUiExecutor::post(Task task) {
  bool schedule = false;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->tasks.push_back(std::move(task));
    if (!queue_->scheduled) {
      queue_->scheduled = true;
      schedule = true;
    }
  }
  if (!schedule) return;
  GSource* src = g_idle_source_new();
  g_source_set_priority(src, G_PRIORITY_DEFAULT);
  g_source_set_callback(src, drainQueue, new std::shared_ptr<Queue>(queue_), deleteQueueHolder);
  g_source_attach(src, queue_->context);
  g_source_unref(src);
}

TimerHandle GlibUiExecutor::postDelayed(std::chrono::milliseconds delay, Task task) {
  auto timer = std::make_shared<Timer>();
  timer->task = std::move(task);
  const auto ms = delay.count() < 0 ? 0u : static_cast<guint>(delay.count());
  GSource* src = g_timeout_source_new(ms);
  timer->source = g_source_ref(src);
  g_source_set_callback(src, fireTimer, new std::shared_ptr<Timer>(timer), deleteTimerHolder);
  g_source_attach(src, queue_->context);
  g_source_unref(src);
  std::weak_ptr<Timer> weak = timer;
  return TimerHandle([weak] {
    auto t = weak.lock();
    if (!t) return;
    if (t->cancelled.exchange(true)) return;
    // Destroying the source drops the callback data, and with it the task.
    g_source_destroy(t->source);
  });
}

bool GlibUiExecutor::isUiThread() const { return std::this_thread::get_id() == uiThread_; }

UiExecutor::Clock::time_point GlibUiExecutor::now() const { return Clock::now(); }

}  // namespace ov::gtk
