#pragma once
// The failure of an asynchronous operation that the host app supplies (the
// signer) or that the library bounds in time: either the library's own
// OvAPIError, passed on unchanged, or another error described by text. A
// cancellation (for example a time limit running out) is another error with
// its own flag.

#include <string>
#include <utility>
#include <variant>

#include "ovjourney/ov_api_error.hpp"

namespace ov {

class OvError {
 public:
  OvError(OvAPIError error) : v_(std::move(error)) {}  // NOLINT: implicit by design

  // Any failure that is not an OvAPIError; `description` is for logs and users.
  static OvError other(std::string description) { return OvError(Other{std::move(description), false}); }
  // The error an operation reports when it stops because it was cancelled.
  static OvError cancelled() { return OvError(Other{"The operation was cancelled.", true}); }

  bool isAPIError() const { return v_.index() == 0; }
  const OvAPIError* apiError() const { return std::get_if<OvAPIError>(&v_); }
  bool isCancellation() const {
    auto* o = std::get_if<Other>(&v_);
    return o != nullptr && o->cancelled;
  }
  // The API error's message, or the other error's description.
  const std::string& description() const {
    if (auto* a = apiError()) return a->message;
    return std::get<Other>(v_).description;
  }

  friend bool operator==(const OvError&, const OvError&) = default;

 private:
  struct Other {
    std::string description;
    bool cancelled = false;
    friend bool operator==(const Other&, const Other&) = default;
  };
  explicit OvError(Other o) : v_(std::move(o)) {}
  std::variant<OvAPIError, Other> v_;
};

}  // namespace ov
