// The command-line tool's holdings file (CSV or a JSON array): it either
// reads or says why not, never anything else.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "holdings.hpp"
#include "options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ovfuzz::check;
  const std::string text(ovfuzz::text(data, size));
  try {
    const auto holdings = ovcli::parseHoldings(text, "holdings.csv");
    check(holdings.size() <= size);
  } catch (const ovcli::UsageError& e) {
    check(e.message.rfind("holdings.csv", 0) == 0);
  }
  return 0;
}
