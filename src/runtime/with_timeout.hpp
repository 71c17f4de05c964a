#pragma once
// withTimeout: run an asynchronous operation against a timer. The first of the
// two to end decides the outcome; the operation is then asked to stop through
// its std::stop_token, and the caller is answered only once the operation has
// really ended. An operation that ignores the request therefore holds its
// caller until it ends, and its late result is discarded. The timer can only
// ever contribute the cancellation error.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "ovjourney/ov_error.hpp"
#include "ovjourney/platform/ui_executor.hpp"
#include "ovjourney/result.hpp"

namespace ov {

// Runs `task` once `delay` has passed; the handle cancels it. Time limits use
// this so that tests can drive them with a manual clock.
using Scheduler = std::function<TimerHandle(std::chrono::milliseconds, std::function<void()>)>;

// Timers on `executor` (its clock, its thread). The executor is held weakly:
// once it is gone, scheduled tasks never fire.
Scheduler schedulerOn(const std::shared_ptr<UiExecutor>& executor);

// The operation receives a stop token and a completion it must call once.
template <class T, class E = OvError>
using TimedOperation = std::function<void(std::stop_token, std::function<void(Result<T, E>)>)>;

// A time limit: any std::chrono duration converts to it (30s, 1500ms).
using TimeLimit = std::chrono::duration<double>;

// Converts a limit to the timer's whole milliseconds, rounding up so a limit
// never ends early. Non-positive or NaN limits give zero.
inline std::chrono::milliseconds timeoutDelay(TimeLimit limit) {
  const double seconds = limit.count();
  if (!(seconds > 0)) return std::chrono::milliseconds(0);
  const double ns = seconds * 1e9;
  if (ns >= 1.8e19) return std::chrono::milliseconds(INT64_MAX / 2);
  const auto whole = static_cast<std::uint64_t>(ns);
  return std::chrono::milliseconds(static_cast<std::int64_t>((whole + 999'999) / 1'000'000));
}

namespace detail {

template <class T, class E>
struct TimeoutState : std::enable_shared_from_this<TimeoutState<T, E>> {
  std::mutex mu;
  std::optional<Result<T, E>> outcome;
  bool opEnded = false;
  bool sleeperEnded = false;
  bool answered = false;
  TimerHandle sleeper;
  std::stop_source stop;
  std::function<void(Result<T, E>)> done;
  E expiryError;
  std::unique_ptr<std::stop_callback<std::function<void()>>> parentLink;

  explicit TimeoutState(E expiry) : expiryError(std::move(expiry)) {}

  void answerIfFinished(std::unique_lock<std::mutex>& lock) {
    if (!opEnded || !sleeperEnded || answered) return;
    answered = true;
    auto result = std::move(*outcome);
    auto callback = std::move(done);
    lock.unlock();
    callback(std::move(result));
  }

  // The timer ran out, or the sleeper was cancelled from outside: either way it
  // ends with the cancellation error, and the operation is asked to stop.
  void sleeperEnds() {
    std::unique_lock lock(mu);
    if (sleeperEnded) return;
    sleeperEnded = true;
    if (!outcome) outcome.emplace(expiryError);
    TimerHandle pending = std::move(sleeper);
    lock.unlock();
    pending.cancel();
    stop.request_stop();
    lock.lock();
    answerIfFinished(lock);
  }

  void operationEnds(Result<T, E> result) {
    std::unique_lock lock(mu);
    if (opEnded) return;  // a second completion from a faulty operation is ignored
    opEnded = true;
    if (!outcome) outcome.emplace(std::move(result));
    TimerHandle pending = std::move(sleeper);
    // A cancelled sleeper ends at once.
    sleeperEnded = true;
    lock.unlock();
    pending.cancel();
    lock.lock();
    answerIfFinished(lock);
  }
};

template <class E>
E defaultExpiryError() = delete;
template <>
inline OvError defaultExpiryError<OvError>() { return OvError::cancelled(); }

}  // namespace detail

// Runs `operation` within `limit`. `done` is called exactly once,
// on the thread where the later of operation and timer ended. `expiryError` is
// what a run out limit reports. A stop request on `parent` cancels both
// children, as if the limit had run out at that moment.
template <class T, class E = OvError>
void withTimeout(const Scheduler& scheduler, TimeLimit limit, TimedOperation<T, E> operation,
                 std::function<void(Result<T, E>)> done, E expiryError,
                 std::stop_token parent = {}) {
  auto state = std::make_shared<detail::TimeoutState<T, E>>(std::move(expiryError));
  state->done = std::move(done);
  std::weak_ptr<detail::TimeoutState<T, E>> weak = state;
  TimerHandle handle = scheduler(timeoutDelay(limit), [state] { state->sleeperEnds(); });
  {
    std::lock_guard lock(state->mu);
    if (!state->sleeperEnded) state->sleeper = std::move(handle);
  }
  if (parent.stop_possible()) {
    auto link = std::make_unique<std::stop_callback<std::function<void()>>>(
        parent, std::function<void()>([weak] {
          if (auto s = weak.lock()) s->sleeperEnds();
        }));
    std::lock_guard lock(state->mu);
    if (!state->answered) state->parentLink = std::move(link);
  }
  operation(state->stop.get_token(), [state](Result<T, E> r) { state->operationEnds(std::move(r)); });
}

template <class T>
void withTimeout(const Scheduler& scheduler, TimeLimit limit, TimedOperation<T, OvError> operation,
                 std::function<void(Result<T, OvError>)> done, std::stop_token parent = {}) {
  withTimeout<T, OvError>(scheduler, limit, std::move(operation), std::move(done),
                          detail::defaultExpiryError<OvError>(), std::move(parent));
}

}  // namespace ov
