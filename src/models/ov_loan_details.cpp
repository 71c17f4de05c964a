/*
 * Reads a loan's status and amounts from one untyped JSON object and derives what is due now. The
 * constructor's initialiser list does all the reading through the lenient readers, so missing or
 * malformed members do not make it fail.
 */
#include "ovjourney/ov_loan_details.hpp"

#include <limits>

#include "models/json_values.hpp"

namespace ov {

// An unreadable amount becomes 0, while a blank text or an unreadable rate stays absent, so an
// unknown rate can be told from a rate of 0.
OvLoanDetails::OvLoanDetails(const nlohmann::json& json)
    : lan_(nonBlankText(member(json, "lan"))),
      currentStep_(nonBlankText(member(json, "currentStep"))),
      applicationStatus_(nonBlankText(member(json, "applicationStatus"))),
      sanctionedPaise_(int64Value(member(json, "sanctionedAmountPaise"))),
      disbursedPaise_(int64Value(member(json, "disbursedAmountPaise"))),
      pendingDisbursementPaise_(int64Value(member(json, "pendingDisbursementPaise"))),
      availablePaise_(int64Value(member(json, "remainingAmountPaise"))),
      drawingPowerPaise_(int64Value(member(json, "drawingPowerPaise"))),
      processingFeesPaise_(int64Value(member(json, "processingFeesPaise"))),
      interestRateBps_(interestRate(member(json, "interestRateBps"))),
      interestDuePaise_(int64Value(member(json, "interestDuePaise"))),
      interestAccruedNotDuePaise_(int64Value(member(json, "interestAccruedNotDuePaise"))),
      outstandingChargesPaise_(int64Value(member(json, "outstandingChargesPaise"))),
      currentMonthlyInterestPaise_(int64Value(member(json, "currentMonthlyInterestPaise"))) {}

std::int64_t OvLoanDetails::dueNowPaise() const {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(interestDuePaise_, outstandingChargesPaise_, &sum)) {
    // Overflow means both amounts have the same sign, so testing one picks the end to clamp to:
    // max + 1 gives max.
    return outstandingChargesPaise_ > 0 ? std::numeric_limits<std::int64_t>::max()
                                        : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

}  // namespace ov
