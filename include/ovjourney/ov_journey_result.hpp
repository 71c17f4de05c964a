#pragma once
// How a journey ended: exactly one of completed, exited or failed.

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace ov {

// The failure codes a journey reports in `OvJourneyResult::Failed::code`.
namespace OvJourneyErrorCode {
// Fetching the sign-in link failed.
inline constexpr char linkFailed[] = "LINK_FAILED";
// The link obtained is not a sign-in link the journey accepts.
inline constexpr char invalidLink[] = "INVALID_LINK";
// Renewing a lapsed sign-in ran out of attempts.
inline constexpr char sessionExpired[] = "SESSION_EXPIRED";
// The journey page failed to load, or there was no screen to show it on.
inline constexpr char loadFailed[] = "LOAD_FAILED";
// A journey was launched before OvJourney::configure.
inline constexpr char notConfigured[] = "NOT_CONFIGURED";
}  // namespace OvJourneyErrorCode

// The same failures as an enum, for a switch in the host app.
enum class OvJourneyFailure { linkFailed, invalidLink, sessionExpired, loadFailed, notConfigured };

// The failure's code ("LINK_FAILED", ...).
const char* toCode(OvJourneyFailure failure);
// The failure a code names; absent for any other text.
std::optional<OvJourneyFailure> journeyFailure(std::string_view code);

class OvJourneyResult {
 public:
  // The journey reached the return link, or was closed after submission.
  // `status` is "pending" when the return URL carried none.
  struct Completed {
    std::string status;
    std::optional<std::string> lan;
    std::optional<std::string> applicationId;
    friend bool operator==(const Completed&, const Completed&) = default;
  };
  // The customer left; `lastStep` is the last step the journey knew of.
  struct Exited {
    std::optional<std::string> lastStep;
    friend bool operator==(const Exited&, const Exited&) = default;
  };
  // The journey cannot go on; `code` is an OvJourneyErrorCode, `message` is for the customer.
  struct Failed {
    std::string code;
    std::string message;
    // `code` as the enum; absent only for a code this library does not send.
    std::optional<OvJourneyFailure> failure() const { return journeyFailure(code); }
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  using Value = std::variant<Completed, Exited, Failed>;

  OvJourneyResult(Completed c) : value_(std::move(c)) {}  // NOLINT: implicit by design
  OvJourneyResult(Exited e) : value_(std::move(e)) {}     // NOLINT: implicit by design
  OvJourneyResult(Failed f) : value_(std::move(f)) {}     // NOLINT: implicit by design

  static OvJourneyResult completed(std::string status, std::optional<std::string> lan = std::nullopt,
                                   std::optional<std::string> applicationId = std::nullopt) {
    return Completed{std::move(status), std::move(lan), std::move(applicationId)};
  }
  static OvJourneyResult exited(std::optional<std::string> lastStep = std::nullopt) {
    return Exited{std::move(lastStep)};
  }
  static OvJourneyResult failed(std::string code, std::string message) {
    return Failed{std::move(code), std::move(message)};
  }
  static OvJourneyResult failed(OvJourneyFailure failure, std::string message) {
    return Failed{toCode(failure), std::move(message)};
  }

  const Value& value() const { return value_; }
  // The payload of the case, or null when the result is another case.
  const Completed* asCompleted() const { return std::get_if<Completed>(&value_); }
  const Exited* asExited() const { return std::get_if<Exited>(&value_); }
  const Failed* asFailed() const { return std::get_if<Failed>(&value_); }
  bool isCompleted() const { return asCompleted() != nullptr; }
  bool isExited() const { return asExited() != nullptr; }
  bool isFailed() const { return asFailed() != nullptr; }

  // Completed with the status exactly "live" (case-sensitive).
  bool isLive() const {
    const Completed* c = asCompleted();
    return c != nullptr && c->status == "live";
  }

  // For logs and test output, e.g. completed(status: live, lan: L1, applicationId: nil).
  std::string description() const;

  friend bool operator==(const OvJourneyResult&, const OvJourneyResult&) = default;
  // Writes description(); lets test frameworks print results.
  friend std::ostream& operator<<(std::ostream& out, const OvJourneyResult& result);

 private:
  Value value_;
};

}  // namespace ov
