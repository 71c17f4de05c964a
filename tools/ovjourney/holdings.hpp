#pragma once
// Reads the holdings given to `ovjourney eligibility --holdings FILE`.

#include <string>
#include <vector>

#include "ovjourney/ov_holding.hpp"

namespace ovcli {

// Either CSV lines "isin,quantity" (blank lines, "#" comments and an
// "isin,quantity" header line are skipped) or a JSON array of
// {"isin": text, "quantity": number or numeric text}. Throws UsageError,
// naming the file and line or element, when the content cannot be read.
std::vector<ov::OvHolding> parseHoldings(const std::string& text, const std::string& fileName);
std::vector<ov::OvHolding> readHoldingsFile(const std::string& fileName);

}  // namespace ovcli
