/*
 * Keeps one transport factory behind a mutex: a later registration replaces the earlier one, and
 * each lookup calls the factory again.
 */
#include "api/default_transport.hpp"

#include <mutex>

namespace ov {

namespace {
std::mutex& factoryMutex() {
  static std::mutex mu;
  return mu;
}
std::function<HttpTransportPtr()>& factorySlot() {
  static std::function<HttpTransportPtr()> f;
  return f;
}
}  // namespace

void setDefaultHttpTransportFactory(std::function<HttpTransportPtr()> factory) {
  std::lock_guard lock(factoryMutex());
  factorySlot() = std::move(factory);
}

HttpTransportPtr defaultHttpTransport() {
  std::function<HttpTransportPtr()> f;
  {
    std::lock_guard lock(factoryMutex());
    // Copied so the factory runs unlocked and may itself register another.
    f = factorySlot();
  }
  return f ? f() : nullptr;
}

}  // namespace ov
