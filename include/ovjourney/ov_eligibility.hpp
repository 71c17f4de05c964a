#pragma once
// The lender's answer to an eligibility check: the portfolio verdict and one
// verdict per security. Built from the reply's JSON object by readers that
// never fail: every key is optional and a value of the wrong kind falls back
// to a default.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ov {

class OvSecurityEligibility {
 public:
  // The reasons, read only: records that give the same reasons may share one list.
  using Reasons = std::shared_ptr<const std::vector<std::string>>;

  OvSecurityEligibility(std::string isin, bool eligible, std::vector<std::string> reasons,
                        std::optional<std::int64_t> effectiveHaircutBps,
                        std::optional<std::int64_t> marketValuePaise, std::int64_t contributionPaise)
      : OvSecurityEligibility(Sharing{}, std::move(isin), eligible, shared(std::move(reasons)), effectiveHaircutBps,
                              marketValuePaise, contributionPaise) {}
  // The same, sharing a list of reasons other records also give (none when null).
  static OvSecurityEligibility sharingReasons(std::string isin, bool eligible, Reasons reasons,
                                              std::optional<std::int64_t> effectiveHaircutBps,
                                              std::optional<std::int64_t> marketValuePaise,
                                              std::int64_t contributionPaise) {
    return OvSecurityEligibility(Sharing{}, std::move(isin), eligible, std::move(reasons), effectiveHaircutBps,
                                 marketValuePaise, contributionPaise);
  }

  // Reads "isin", "eligible", "reasons", "effectiveHaircutBps" (numbers only),
  // "marketValuePaise" (absent only when missing or null) and "contributionPaise".
  // Anything that is not a JSON object reads as an empty object. Never throws.
  explicit OvSecurityEligibility(const nlohmann::json& json);

  const std::string& isin() const { return isin_; }
  bool eligible() const { return eligible_; }
  const std::vector<std::string>& reasons() const { return reasons_ ? *reasons_ : none(); }
  const std::optional<std::int64_t>& effectiveHaircutBps() const { return effectiveHaircutBps_; }
  const std::optional<std::int64_t>& marketValuePaise() const { return marketValuePaise_; }
  std::int64_t contributionPaise() const { return contributionPaise_; }

  // Equal when every field reads the same, whether or not the reasons are shared.
  friend bool operator==(const OvSecurityEligibility& a, const OvSecurityEligibility& b) {
    return a.isin_ == b.isin_ && a.eligible_ == b.eligible_ &&
           (a.reasons_ == b.reasons_ || a.reasons() == b.reasons()) &&
           a.effectiveHaircutBps_ == b.effectiveHaircutBps_ && a.marketValuePaise_ == b.marketValuePaise_ &&
           a.contributionPaise_ == b.contributionPaise_;
  }

 private:
  struct Sharing {};
  OvSecurityEligibility(Sharing, std::string isin, bool eligible, Reasons reasons,
                        std::optional<std::int64_t> effectiveHaircutBps, std::optional<std::int64_t> marketValuePaise,
                        std::int64_t contributionPaise)
      : isin_(std::move(isin)),
        eligible_(eligible),
        reasons_(reasons && !reasons->empty() ? std::move(reasons) : nullptr),
        effectiveHaircutBps_(effectiveHaircutBps),
        marketValuePaise_(marketValuePaise),
        contributionPaise_(contributionPaise) {}

  static const std::vector<std::string>& none() {
    static const std::vector<std::string> empty;
    return empty;
  }
  static Reasons shared(std::vector<std::string> reasons) {
    if (reasons.empty()) return nullptr;
    return std::make_shared<const std::vector<std::string>>(std::move(reasons));
  }

  std::string isin_;
  bool eligible_ = false;
  Reasons reasons_;  // null when there are none
  std::optional<std::int64_t> effectiveHaircutBps_;
  std::optional<std::int64_t> marketValuePaise_;
  std::int64_t contributionPaise_ = 0;
};

class OvEligibility {
 public:
  OvEligibility(bool portfolioEligible, std::vector<std::string> reasons,
                std::int64_t borrowingPowerPaise, std::vector<OvSecurityEligibility> securities)
      : portfolioEligible_(portfolioEligible),
        reasons_(std::move(reasons)),
        borrowingPowerPaise_(borrowingPowerPaise),
        securities_(std::move(securities)) {}

  // Reads "portfolioEligible", "reasons", "borrowingPowerPaise" and "securities".
  // "securities" is kept only when it is an array of objects; a single
  // non-object element drops the whole list. Anything that is not a JSON object
  // reads as an empty object. Never throws.
  explicit OvEligibility(const nlohmann::json& json);

  bool portfolioEligible() const { return portfolioEligible_; }
  const std::vector<std::string>& reasons() const { return reasons_; }
  std::int64_t borrowingPowerPaise() const { return borrowingPowerPaise_; }
  const std::vector<OvSecurityEligibility>& securities() const { return securities_; }

  // The lender says yes and there is something to borrow (> 0 paise).
  bool isEligible() const { return portfolioEligible_ && borrowingPowerPaise_ > 0; }
  // Securities whose own verdict is eligible.
  std::size_t eligibleCount() const;
  // Sum of the securities' market values, absent ones counting as 0. Saturates
  // at the 64-bit limits instead of overflowing.
  std::int64_t marketValuePaise() const;
  double borrowingPowerRupees() const { return static_cast<double>(borrowingPowerPaise_) / 100.0; }
  // First security, in list order, whose ISIN equals `isin` exactly.
  std::optional<OvSecurityEligibility> security(std::string_view isin) const;

  friend bool operator==(const OvEligibility&, const OvEligibility&) = default;

 private:
  bool portfolioEligible_ = false;
  std::vector<std::string> reasons_;
  std::int64_t borrowingPowerPaise_ = 0;
  std::vector<OvSecurityEligibility> securities_;
};

}  // namespace ov
