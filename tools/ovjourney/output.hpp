#pragma once
// The JSON objects the command-line tool prints: every field of a record
// under its own name (absent optionals as null) plus the derived values.

#include <nlohmann/json.hpp>

#include "ovjourney/ov_api_error.hpp"
#include "ovjourney/ov_eligibility.hpp"
#include "ovjourney/ov_loan_details.hpp"

namespace ovcli {

using Json = nlohmann::ordered_json;

Json toJson(const ov::OvEligibility& e);
Json toJson(const ov::OvSecurityEligibility& s);
Json toJson(const ov::OvLoanDetails& l);
// {"message", "statusCode" or null, "fieldErrors" or null}
Json toJson(const ov::OvAPIError& e);

}  // namespace ovcli
