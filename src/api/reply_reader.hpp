#pragma once
// Replies read straight into records: the envelope is judged and its "data"
// object read into the caller's record in one pass over the text, without
// building a tree. The rules are judgeReply's and the records' own readers'
// (numbers as text or number, absent against null, the clamps), value for
// value; replies the one-pass reader does not take on (values nested inside
// reasons or field errors) are read by those readers instead.

#include <optional>
#include <string>
#include <string_view>

#include "ovjourney/ov_api_error.hpp"
#include "ovjourney/ov_eligibility.hpp"
#include "ovjourney/ov_loan_details.hpp"
#include "ovjourney/result.hpp"

namespace ov {

// The "data" object's "redirectUrl" when it is a string (empty texts
// included); absent for every other value.
struct SignInLinkData {
  std::optional<std::string> redirectUrl;
  friend bool operator==(const SignInLinkData&, const SignInLinkData&) = default;
};

Result<OvEligibility, OvAPIError> readEligibilityReply(int status, std::string_view body);
Result<OvLoanDetails, OvAPIError> readLoanDetailsReply(int status, std::string_view body);
Result<SignInLinkData, OvAPIError> readSignInLinkReply(int status, std::string_view body);

}  // namespace ov
