/*
 * Builds the eligibility reply and its per-security records from untyped JSON, then answers
 * counts, totals and lookups from those stored records. A missing or mistyped scalar falls back to
 * its default, but the securities list is taken whole or not at all, so an empty list may also
 * mean an unusable one.
 */
#include "ovjourney/ov_eligibility.hpp"

#include <algorithm>
#include <limits>

#include "models/json_values.hpp"

namespace ov {
namespace {

// Clamps to the 64-bit range instead of wrapping. Addition overflows only when both operands share
// a sign, so the sign of b tells which end was passed: max + 1 gives max, min + -1 gives min.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

}  // namespace

OvSecurityEligibility::OvSecurityEligibility(const nlohmann::json& json)
    : isin_(stringValue(member(json, "isin")).value_or(std::string())),
      eligible_(boolValue(member(json, "eligible"))),
      reasons_(shared(textList(member(json, "reasons")))),
      effectiveHaircutBps_(numberInt64(member(json, "effectiveHaircutBps"))),
      contributionPaise_(int64Value(member(json, "contributionPaise"))) {
  // Missing or null means the lender gave none; anything else is read leniently
  // and an unreadable value is a present 0.
  const nlohmann::json* market = member(json, "marketValuePaise");
  if (market != nullptr && !market->is_null()) marketValuePaise_ = int64Value(market);
}

OvEligibility::OvEligibility(const nlohmann::json& json)
    : portfolioEligible_(boolValue(member(json, "portfolioEligible"))),
      reasons_(textList(member(json, "reasons"))),
      borrowingPowerPaise_(int64Value(member(json, "borrowingPowerPaise"))) {
  const nlohmann::json* list = member(json, "securities");
  if (list == nullptr || !list->is_array()) return;
  // One element that is not an object makes the whole list unusable.
  if (!std::all_of(list->begin(), list->end(), [](const nlohmann::json& e) { return e.is_object(); })) {
    return;
  }
  securities_.reserve(list->size());
  for (const nlohmann::json& element : *list) securities_.emplace_back(element);
}

std::size_t OvEligibility::eligibleCount() const {
  return static_cast<std::size_t>(std::count_if(securities_.begin(), securities_.end(),
                                                [](const OvSecurityEligibility& s) { return s.eligible(); }));
}

std::int64_t OvEligibility::marketValuePaise() const {
  std::int64_t total = 0;
  // An absent market value counts as 0 here, so the total alone does not show that one was
  // missing.
  for (const auto& s : securities_) total = saturatingAdd(total, s.marketValuePaise().value_or(0));
  return total;
}

std::optional<OvSecurityEligibility> OvEligibility::security(std::string_view isin) const {
  for (const auto& s : securities_) {
    // Exact, case-sensitive match; with a duplicated ISIN the first record wins, and the caller
    // gets its own copy.
    if (s.isin() == isin) return s;
  }
  return std::nullopt;
}

}  // namespace ov
