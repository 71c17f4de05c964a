#pragma once
// The scrolling content of the loan details screen once a loan has been
// fetched: title, the application's or the account's state, the amounts that
// matter (what can still be withdrawn, how much of the limit is used,
// interest, charges, drawing power) and when the figures were fetched.

#include <chrono>
#include <optional>
#include <string>

#include "ovjourney/ov_loan_details.hpp"
#include "ovjourney/ui/view.hpp"

namespace ov {

struct LoanBody {
  OvLoanDetails loan;
  // When `loan` was fetched; absent: no "Updated at" line.
  std::optional<std::chrono::system_clock::time_point> updatedAt;
  // The failure of the last refresh, shown as a warning above the figures.
  std::optional<std::string> staleError;

  ui::View body() const;
};

// How much of the limit is drawn, 0 to 1: 0 when nothing is sanctioned.
double loanUsage(std::int64_t disbursedPaise, std::int64_t sanctionedPaise);

}  // namespace ov
