// The lender's reply as the library reads it: the judge turns status and body
// into the "data" object or an error, then the records read the data. The
// first byte picks the status, the rest is the body.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "api/ov_api_client.hpp"
#include "fuzz_check.hpp"
#include "ovjourney/format.hpp"
#include "ovjourney/ov_eligibility.hpp"
#include "ovjourney/ov_loan_details.hpp"
#include "text/text.hpp"

namespace {

using ovfuzz::check;

constexpr std::array<int, 16> kStatuses = {200, 201, 204, 299, 0, 100, 301, 400, 401, 403, 404, 422, 429, 500, 502, 503};

void readRecords(const nlohmann::json& data) {
  const ov::OvEligibility eligibility(data);
  check(eligibility.eligibleCount() <= eligibility.securities().size());
  check(!eligibility.isEligible() || eligibility.borrowingPowerPaise() > 0);
  (void)eligibility.marketValuePaise();
  (void)ov::formatINR(eligibility.borrowingPowerPaise());
  for (const auto& security : eligibility.securities()) {
    auto found = eligibility.security(security.isin());
    check(found.has_value() && found->isin() == security.isin());
  }
  if (auto it = data.find("securities"); it != data.end() && it->is_array()) {
    for (const auto& element : *it) (void)ov::OvSecurityEligibility(element);
  }

  const ov::OvLoanDetails loan(data);
  check(!loan.isLive() || loan.hasStarted());
  if (loan.lan()) check(!ov::isBlank(*loan.lan()));
  (void)loan.dueNowPaise();
  if (loan.interestRateBps()) (void)ov::formatRate(*loan.interestRateBps());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int status = kStatuses[data[0] % kStatuses.size()];
  const auto body = ovfuzz::text(data + 1, size - 1);
  auto judged = ov::judgeReply(status, body);
  if (judged) {
    check(status >= 200 && status <= 299);
    check(judged.value().is_object());
    readRecords(judged.value());
    return 0;
  }
  const ov::OvAPIError& error = judged.error();
  // The envelope's own "message" is taken as it is, also when it is empty;
  // the default message never is.
  if (error.message.empty()) {
    const auto envelope = nlohmann::json::parse(body, nullptr, false);
    check(envelope.is_object() && envelope.value("message", nlohmann::json()) == "");
  }
  check(error.statusCode == status);
  check(error.kind != ov::OvAPIError::Kind::unknown);
  if (error.fieldErrors) {
    for (const auto& line : *error.fieldErrors) check(line.size() <= 64 * 1024 + size);
  }
  return 0;
}
