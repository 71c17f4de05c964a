// The sign-in link test: the link the lender hands back is loaded into the
// web view only when it is a sign-in link of the configured lender's kind.

#include <cstddef>
#include <cstdint>
#include <string>

#include "facade/facade_state.hpp"
#include "fuzz_check.hpp"
#include "ovjourney/ov_environment.hpp"
#include "text/text.hpp"

namespace {
const ov::OvEnvironment kEnvironments[] = {ov::OvEnvironment::uat(), *ov::OvEnvironment::local("127.0.0.1:8080")};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ovfuzz::check;
  const auto link = ovfuzz::text(data, size);
  for (const auto& environment : kEnvironments) {
    auto url = ov::facade::signInURL(link, environment);
    if (!url) continue;
    const std::string scheme = ov::toLower(url->scheme().value_or(""));
    check(scheme == "https" || (scheme == "http" && environment.allowsHTTP()));
    check(url->host() && !url->host()->empty());
    check(url->path() == "/sso");
    // What is loaded is the link as given, spaces around it aside.
    check(url->text() == ov::trim(link));
    (void)url->origin();
  }
  return 0;
}
