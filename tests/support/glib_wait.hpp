#pragma once
// Waiting on the GLib main loop in tests and benchmarks: iterate the default
// main context until a condition holds, waking at least every `tick` so the
// condition and the deadline are checked even when no source fires.

#include <glib.h>

#include <chrono>
#include <functional>

namespace ov::testing {

// True once `done` holds; false when `limit` passes first (a hang guard, not
// something a test measures).
inline bool spinGlibUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                          std::chrono::milliseconds tick = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    GSource* wake = g_timeout_source_new(static_cast<guint>(tick.count()));
    g_source_set_callback(wake, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(wake, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(wake);
    g_source_unref(wake);
  }
  return true;
}

// Runs everything that is ready now, without blocking.
inline void drainGlib() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace ov::testing
