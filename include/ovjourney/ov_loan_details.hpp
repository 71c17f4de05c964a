#pragma once
// The state of a customer's loan application and loan account as the lender
// reports it. Built from the reply's JSON object by a reader that never fails.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ov {

class OvLoanDetails {
 public:
  // Every field empty/zero: what an empty JSON object reads as.
  OvLoanDetails() = default;

  // Reads the lender's keys: "lan", "currentStep", "applicationStatus" (texts
  // that are not blank, kept unchanged), "sanctionedAmountPaise",
  // "disbursedAmountPaise", "pendingDisbursementPaise", "remainingAmountPaise"
  // (-> availablePaise), "drawingPowerPaise", "processingFeesPaise",
  // "interestRateBps" (absent when unreadable), "interestDuePaise",
  // "interestAccruedNotDuePaise", "outstandingChargesPaise",
  // "currentMonthlyInterestPaise". Anything that is not a JSON object reads as
  // an empty object. Never throws.
  explicit OvLoanDetails(const nlohmann::json& json);

  // Loan account number; present once the loan is live.
  const std::optional<std::string>& lan() const { return lan_; }
  const std::optional<std::string>& currentStep() const { return currentStep_; }
  const std::optional<std::string>& applicationStatus() const { return applicationStatus_; }
  std::int64_t sanctionedPaise() const { return sanctionedPaise_; }
  std::int64_t disbursedPaise() const { return disbursedPaise_; }
  std::int64_t pendingDisbursementPaise() const { return pendingDisbursementPaise_; }
  // Still available to draw (the lender's "remaining" amount).
  std::int64_t availablePaise() const { return availablePaise_; }
  std::int64_t drawingPowerPaise() const { return drawingPowerPaise_; }
  std::int64_t processingFeesPaise() const { return processingFeesPaise_; }
  // Interest rate per year.
  const std::optional<std::int64_t>& interestRateBps() const { return interestRateBps_; }
  std::int64_t interestDuePaise() const { return interestDuePaise_; }
  std::int64_t interestAccruedNotDuePaise() const { return interestAccruedNotDuePaise_; }
  std::int64_t outstandingChargesPaise() const { return outstandingChargesPaise_; }
  std::int64_t currentMonthlyInterestPaise() const { return currentMonthlyInterestPaise_; }

  // A loan account number exists.
  bool isLive() const { return lan_.has_value() && !lan_->empty(); }
  // The customer is on some step, or the loan is already live.
  bool hasStarted() const { return currentStep_.has_value() || isLive(); }
  // Interest due plus outstanding charges; saturates at the 64-bit limits.
  std::int64_t dueNowPaise() const;

  friend bool operator==(const OvLoanDetails&, const OvLoanDetails&) = default;

 private:
  std::optional<std::string> lan_;
  std::optional<std::string> currentStep_;
  std::optional<std::string> applicationStatus_;
  std::int64_t sanctionedPaise_ = 0;
  std::int64_t disbursedPaise_ = 0;
  std::int64_t pendingDisbursementPaise_ = 0;
  std::int64_t availablePaise_ = 0;
  std::int64_t drawingPowerPaise_ = 0;
  std::int64_t processingFeesPaise_ = 0;
  std::optional<std::int64_t> interestRateBps_;
  std::int64_t interestDuePaise_ = 0;
  std::int64_t interestAccruedNotDuePaise_ = 0;
  std::int64_t outstandingChargesPaise_ = 0;
  std::int64_t currentMonthlyInterestPaise_ = 0;
};

}  // namespace ov
