#pragma once
// The library's one error type for API and configuration failures. `message`
// is a sentence for the end user; `kind` tells the host app what went wrong
// without reading the sentence.

#include <optional>
#include <string>
#include <vector>

namespace ov {

struct OvAPIError {
  enum class Kind {
    unknown,        // none of the below (also what a host's own error carries unless it says)
    configuration,  // the library is not configured, or configure was given bad values
    invalidInput,   // the call's own input was refused before anything was sent
    network,        // the lender could not be reached, or the exchange broke off
    timeout,        // the lender did not answer in time
    cancelled,      // the caller stopped the request
    authorisation,  // signing failed, or the lender refused the signature or the client (401, 403)
    validation,     // the lender refused the request's content (other 4xx, or a refusal envelope)
    server,         // the lender failed (5xx), or its reply is not one the library can read
  };

  std::string message;
  std::optional<int> statusCode;
  std::optional<std::vector<std::string>> fieldErrors;
  Kind kind = Kind::unknown;

  OvAPIError() = default;
  explicit OvAPIError(std::string msg, std::optional<int> status = std::nullopt,
                      std::optional<std::vector<std::string>> fields = std::nullopt, Kind k = Kind::unknown)
      : message(std::move(msg)), statusCode(status), fieldErrors(std::move(fields)), kind(k) {}
  OvAPIError(Kind k, std::string msg) : message(std::move(msg)), kind(k) {}

  // The localized description is the message.
  const std::string& errorDescription() const { return message; }

  // Equal when they tell the user the same thing (message, status and field
  // errors); compare `kind` on its own where it matters.
  friend bool operator==(const OvAPIError& a, const OvAPIError& b) {
    return a.message == b.message && a.statusCode == b.statusCode && a.fieldErrors == b.fieldErrors;
  }
};

// "network", "timeout", ...: the kind's name as written above.
const char* toString(OvAPIError::Kind kind);

}  // namespace ov
