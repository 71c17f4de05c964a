/*
 * Keeps a list of callbacks and runs them before each of the three setters stores its value. A
 * subscription carries a weak reference to the model and an id; resetting or destroying it removes
 * the entry with that id. Callbacks run synchronously inside the setter.
 */
#include "models/journey_model.hpp"

#include <algorithm>
#include <utility>

namespace ov {

const char* toString(JourneyPhase phase) {
  switch (phase) {
    case JourneyPhase::connecting: return "connecting";
    case JourneyPhase::journey: return "journey";
    case JourneyPhase::reconnecting: return "reconnecting";
    case JourneyPhase::completed: return "completed";
    case JourneyPhase::failed: return "failed";
  }
  return "unknown";
}

// The source is left with id 0, which is never issued because ids start at 1, so its destructor
// removes nobody.
JourneyModelSubscription::JourneyModelSubscription(JourneyModelSubscription&& other) noexcept
    : model_(std::move(other.model_)), id_(std::exchange(other.id_, 0)) {
  other.model_.reset();
}

JourneyModelSubscription& JourneyModelSubscription::operator=(JourneyModelSubscription&& other) noexcept {
  if (this != &other) {
    // The entry held so far must be removed first; overwriting the id would leave its callback
    // registered with no handle to remove it.
    reset();
    model_ = std::move(other.model_);
    other.model_.reset();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

JourneyModelSubscription::~JourneyModelSubscription() { reset(); }

void JourneyModelSubscription::reset() {
  if (auto model = model_.lock()) model->unsubscribe(id_);
  model_.reset();
  id_ = 0;
}

void JourneyModel::setPhase(JourneyPhase phase) {
  notifyWillChange();
  phase_ = phase;
}

void JourneyModel::setProgress(double progress) {
  notifyWillChange();
  progress_ = progress;
}

void JourneyModel::setFailMessage(std::string message) {
  notifyWillChange();
  failMessage_ = std::move(message);
}

JourneyModelSubscription JourneyModel::subscribe(WillChange callback) {
  const auto id = nextId_++;
  // The callable is shared so that a snapshot keeps it alive when a callback unsubscribes itself
  // while running.
  subscribers_.push_back({id, std::make_shared<WillChange>(std::move(callback))});
  return JourneyModelSubscription(weak_from_this(), id);
}

void JourneyModel::unsubscribe(std::uint64_t id) {
  std::erase_if(subscribers_, [id](const Subscriber& s) { return s.id == id; });
}

void JourneyModel::notifyWillChange() {
  // Iterate over a snapshot so callbacks may (un)subscribe; skip anyone
  // removed meanwhile.
  const auto snapshot = subscribers_;
  for (const auto& s : snapshot) {
    // Checked against the current list before each call, since an earlier callback may have
    // removed this one.
    const bool live = std::any_of(subscribers_.begin(), subscribers_.end(),
                                  [&](const Subscriber& x) { return x.id == s.id; });
    if (live && s.callback && *s.callback) (*s.callback)();
  }
}

}  // namespace ov
