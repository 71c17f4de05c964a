/*
 * Log lines go to one process-wide handler, or to stdout when none is set. One mutex guards the
 * handler pointer while it is replaced or copied.
 */
#include "ovjourney/log.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace ov {

namespace {

std::mutex& handlerMutex() {
  static std::mutex mu;
  return mu;
}

// Shared so that a line being written keeps its handler alive while another
// thread replaces it.
std::shared_ptr<const LogHandler>& handlerSlot() {
  // Allocated and never deleted, so late logging during static destruction still finds the slot.
  static auto* slot = new std::shared_ptr<const LogHandler>();
  return *slot;
}

void writeToStdout(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void setLogHandler(LogHandler handler) {
  auto next = handler ? std::make_shared<const LogHandler>(std::move(handler)) : nullptr;
  std::lock_guard lock(handlerMutex());
  handlerSlot() = std::move(next);
}

void logLine(LogLevel level, std::string_view line) {
  std::shared_ptr<const LogHandler> handler;
  {
    std::lock_guard lock(handlerMutex());
    handler = handlerSlot();
  }
  // Called outside the lock, so a handler may itself log or set another handler.
  if (handler) {
    (*handler)(level, line);
  } else {
    writeToStdout(line);
  }
}

}  // namespace ov
