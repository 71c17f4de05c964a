#pragma once
// The library's one error type for API and configuration failures. `message`
// is a sentence for the end user.

#include <optional>
#include <string>
#include <vector>

namespace ov {

struct OvAPIError {
  std::string message;
  std::optional<int> statusCode;
  std::optional<std::vector<std::string>> fieldErrors;

  OvAPIError() = default;
  explicit OvAPIError(std::string msg, std::optional<int> status = std::nullopt,
                      std::optional<std::vector<std::string>> fields = std::nullopt)
      : message(std::move(msg)), statusCode(status), fieldErrors(std::move(fields)) {}

  // The localized description is the message.
  const std::string& errorDescription() const { return message; }

  friend bool operator==(const OvAPIError&, const OvAPIError&) = default;
};

}  // namespace ov
