#pragma once
// Camera and microphone authorisation as the device keeps it.

#include <functional>
#include <memory>

namespace ov {

enum class MediaType { video, audio };

enum class MediaAuthorizationStatus {
  notDetermined,  // never asked: requestAccess shows the system prompt
  restricted,     // blocked by policy; the user cannot change it here
  denied,         // the user refused
  authorized,
};

class MediaAccess {
 public:
  virtual ~MediaAccess() = default;

  virtual MediaAuthorizationStatus authorizationStatus(MediaType type) const = 0;
  // Asks the user (when the system allows it) and reports whether access is
  // granted. `done` is called exactly once, on the UI thread.
  virtual void requestAccess(MediaType type, std::function<void(bool granted)> done) = 0;
};

using MediaAccessPtr = std::shared_ptr<MediaAccess>;

}  // namespace ov
