#pragma once
// The observable state one journey controller shares with its overlay: the
// phase, the page-load progress and the text of the last failure.
//
// Every write, even of an equal value, first tells subscribers that the model
// is about to change and then stores the value. Observers therefore must not
// read the model inside the callback expecting the new value; they schedule a
// redraw (the GTK renderer does so on idle) and read the model then.
// Confined to the UI thread: no locking.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ov {

// Numbered 0..4 in this order.
enum class JourneyPhase : std::uint8_t { connecting, journey, reconnecting, completed, failed };

const char* toString(JourneyPhase phase);

class JourneyModel;

// Unsubscribes when destroyed or reset. Movable, not copyable. Safe to outlive
// the model.
class JourneyModelSubscription {
 public:
  JourneyModelSubscription() = default;
  JourneyModelSubscription(JourneyModelSubscription&& other) noexcept;
  JourneyModelSubscription& operator=(JourneyModelSubscription&& other) noexcept;
  JourneyModelSubscription(const JourneyModelSubscription&) = delete;
  JourneyModelSubscription& operator=(const JourneyModelSubscription&) = delete;
  ~JourneyModelSubscription();

  void reset();
  explicit operator bool() const { return !model_.expired(); }

 private:
  friend class JourneyModel;
  JourneyModelSubscription(std::weak_ptr<JourneyModel> model, std::uint64_t id)
      : model_(std::move(model)), id_(id) {}
  std::weak_ptr<JourneyModel> model_;
  std::uint64_t id_ = 0;
};

// Shared by the controller (the only writer) and the overlay (an observer).
// Always create with std::make_shared (subscriptions hold it weakly).
class JourneyModel : public std::enable_shared_from_this<JourneyModel> {
 public:
  using WillChange = std::function<void()>;

  JourneyModel() = default;
  JourneyModel(const JourneyModel&) = delete;
  JourneyModel& operator=(const JourneyModel&) = delete;

  JourneyPhase phase() const { return phase_; }
  double progress() const { return progress_; }
  const std::string& failMessage() const { return failMessage_; }

  void setPhase(JourneyPhase phase);
  void setProgress(double progress);
  void setFailMessage(std::string message);

  // `callback` runs before every write. The model must be owned by a
  // shared_ptr. A subscriber may unsubscribe (itself or others) or subscribe
  // from inside the callback; a subscriber added during a notification is
  // first called on the next write.
  [[nodiscard]] JourneyModelSubscription subscribe(WillChange callback);

 private:
  friend class JourneyModelSubscription;
  void unsubscribe(std::uint64_t id);
  void notifyWillChange();

  struct Subscriber {
    std::uint64_t id;
    std::shared_ptr<WillChange> callback;
  };

  JourneyPhase phase_ = JourneyPhase::connecting;
  double progress_ = 0.0;
  std::string failMessage_;
  std::vector<Subscriber> subscribers_;
  std::uint64_t nextId_ = 1;
};

using JourneyModelPtr = std::shared_ptr<JourneyModel>;

}  // namespace ov
