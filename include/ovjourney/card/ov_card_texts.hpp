#pragma once
// OvCardTexts: every text the eligibility card shows, shown exactly as held
// here (never looked up for translation). Every field can be read and
// assigned; `with` gives a changed copy:
//
//   auto texts = ov::OvCardTexts().with([](ov::OvCardTexts& t) { t.getLoanCta = "Borrow now"; });

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace ov {

struct OvCardTexts {
  // Badges: initial and error states, checking, eligible, not eligible.
  std::string initialBadge = "LOAN AGAINST HOLDINGS";
  std::string checkingBadge = "CHECKING";
  std::string eligibleBadge = "PRE-APPROVED";
  std::string notEligibleBadge = "NOT ELIGIBLE YET";
  // Top right of the card.
  std::string poweredBy = "with Orvik Samel";
  std::string title = "Borrow against your holdings";
  std::string subtitle = "Your investments stay invested. Pay interest only on what you use.";
  // Before the amount when eligible.
  std::string amountPrefix = "Up to";
  // The whole line under the amount, from the number of eligible securities
  // and the number of securities checked. The default gives
  // "3 of 5 holdings count towards your limit".
  std::function<std::string(std::size_t eligible, std::size_t total)> eligibleCount = defaultEligibleCount;
  std::string checking = "Checking your holdings\u2026";
  std::string notEligible = "None of your holdings can be pledged with Orvik Samel right now.";
  std::string error = "We couldn't check your limit right now.";
  // Button labels: initial state; eligible and not eligible; error state.
  std::string checkCta = "Check eligibility";
  std::string getLoanCta = "Get loan";
  std::string retryCta = "Try again";

  static std::string defaultEligibleCount(std::size_t eligible, std::size_t total);

  // A copy changed by `modify`, which is called once, before `with` returns,
  // and not kept. These texts are left as they are.
  template <class F>
  OvCardTexts with(F&& modify) const {
    OvCardTexts copy = *this;
    std::forward<F>(modify)(copy);
    return copy;
  }
};

}  // namespace ov
