// Feeds arbitrary bytes to everything that reads untrusted input in the
// records layer: replies from the lender (JSON) and URLs from the web journey.
// Crashes, sanitizer reports, exceptions and broken invariants are findings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "models/json_values.hpp"
#include "ovjourney/format.hpp"
#include "ovjourney/ov_eligibility.hpp"
#include "ovjourney/ov_loan_details.hpp"
#include "ovjourney/return_link.hpp"
#include "text/text.hpp"
#include "text/url.hpp"

namespace {

// Traps instead of using assert, so a broken rule still stops the run when NDEBUG is defined.
void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The same parsed value, whatever its JSON type, goes to both record constructors. Nothing here
// catches, so an exception from any reader ends the run.
void readJson(std::string_view text) {
  // allow_exceptions = false: malformed text gives a discarded value.
  const nlohmann::json reply = nlohmann::json::parse(text, nullptr, false);
  if (reply.is_discarded()) return;

  const ov::OvEligibility eligibility(reply);
  check(eligibility.eligibleCount() <= eligibility.securities().size());
  check(!eligibility.isEligible() || eligibility.borrowingPowerPaise() > 0);
  (void)eligibility.marketValuePaise();
  for (const auto& security : eligibility.securities()) {
    // Only the ISIN is compared: if two entries share one, the lookup may return the other entry.
    auto found = eligibility.security(security.isin());
    check(found.has_value() && found->isin() == security.isin());
  }
  (void)ov::formatINR(eligibility.borrowingPowerPaise());

  const ov::OvLoanDetails loan(reply);
  check(!loan.isLive() || loan.hasStarted());
  // A lan is either absent or has visible text; a blank one must not get through.
  if (loan.lan()) check(!ov::isBlank(*loan.lan()));
  (void)loan.dueNowPaise();
  if (loan.interestRateBps()) (void)ov::formatRate(*loan.interestRateBps());

  // The readers also get single values and arrays of values.
  if (reply.is_array()) {
    (void)ov::textList(&reply);
    for (const auto& element : reply) {
      (void)ov::OvSecurityEligibility(element);
      (void)ov::int64Value(element);
      (void)ov::interestRate(&element);
      (void)ov::nonBlankText(&element);
    }
  }
}

// Each parser gets the raw text on its own, so input one rejects still reaches the rest.
void readUrl(std::string_view text) {
  if (auto url = ov::Url::parse(text)) {
    // Holds only if parsing keeps the input byte for byte, with no trimming or case changes.
    check(url->text() == text);
    (void)url->origin();
  }
  if (auto link = ov::ReturnLink::parse(text)) {
    check(!link->scheme.empty());
    check(link->host.empty() || link->host == ov::toLower(link->host));
    check(!link->host.empty() || !link->path.empty());
    // A path of just "/" would fail here, so it has to be stored as empty, and the check above
    // then requires a host.
    check(link->path.empty() || link->path.back() != '/');
    for (auto blocked : ov::ReturnLink::blockedSchemes) check(link->scheme != blocked);
    check(link->matches(text));
  }
  // Runs on unparseable text too, and must still give a non-empty status.
  auto completion = ov::ReturnLink::readCompletion(text);
  check(!completion.status.empty());
  check(!completion.lan || !completion.lan->empty());

  const std::string trimmed = ov::trim(text);
  check(trimmed.size() <= text.size());
  // Trimming twice must change nothing more.
  check(ov::trim(trimmed) == trimmed);
  const std::string first = ov::firstGrapheme(text);
  check(text.empty() == first.empty());
  (void)ov::toUpper(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  readJson(text);
  readUrl(text);
  return 0;
}
