/*
 * Builds the JSON objects by calling the records' accessors one after another. Json is an ordered
 * type, so the order of the assignments is the order of the printed keys. The eligibility overload
 * calls the one for a single security to fill its array.
 */
#include "output.hpp"

namespace ovcli {

namespace {

// Keeps the key in the object when there is no value, so a reader can tell an unknown haircut
// (null) from a haircut of 0.
template <class T>
Json orNull(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace

Json toJson(const ov::OvSecurityEligibility& s) {
  Json j;
  j["isin"] = s.isin();
  j["eligible"] = s.eligible();
  j["reasons"] = s.reasons();
  j["effectiveHaircutBps"] = orNull(s.effectiveHaircutBps());
  j["marketValuePaise"] = orNull(s.marketValuePaise());
  j["contributionPaise"] = s.contributionPaise();
  return j;
}

Json toJson(const ov::OvEligibility& e) {
  Json j;
  j["portfolioEligible"] = e.portfolioEligible();
  j["reasons"] = e.reasons();
  j["borrowingPowerPaise"] = e.borrowingPowerPaise();
  // Starts as an explicit array, so a portfolio without securities prints [] and not null.
  Json securities = Json::array();
  for (const auto& s : e.securities()) securities.push_back(toJson(s));
  j["securities"] = std::move(securities);
  j["isEligible"] = e.isEligible();
  j["eligibleCount"] = e.eligibleCount();
  j["marketValuePaise"] = e.marketValuePaise();
  return j;
}

Json toJson(const ov::OvLoanDetails& l) {
  Json j;
  j["lan"] = orNull(l.lan());
  j["currentStep"] = orNull(l.currentStep());
  j["applicationStatus"] = orNull(l.applicationStatus());
  j["sanctionedPaise"] = l.sanctionedPaise();
  j["disbursedPaise"] = l.disbursedPaise();
  j["pendingDisbursementPaise"] = l.pendingDisbursementPaise();
  j["availablePaise"] = l.availablePaise();
  j["drawingPowerPaise"] = l.drawingPowerPaise();
  j["processingFeesPaise"] = l.processingFeesPaise();
  j["interestRateBps"] = orNull(l.interestRateBps());
  j["interestDuePaise"] = l.interestDuePaise();
  j["interestAccruedNotDuePaise"] = l.interestAccruedNotDuePaise();
  j["outstandingChargesPaise"] = l.outstandingChargesPaise();
  j["currentMonthlyInterestPaise"] = l.currentMonthlyInterestPaise();
  j["isLive"] = l.isLive();
  j["hasStarted"] = l.hasStarted();
  j["dueNowPaise"] = l.dueNowPaise();
  return j;
}

Json toJson(const ov::OvAPIError& e) {
  Json j;
  // An error's parts are plain fields, unlike the accessor methods of the records above.
  j["message"] = e.message;
  j["statusCode"] = orNull(e.statusCode);
  j["fieldErrors"] = orNull(e.fieldErrors);
  // Written as text through toString, so the output doesn't depend on the enum's numbering.
  j["kind"] = ov::toString(e.kind);
  return j;
}

}  // namespace ovcli
