#pragma once
// The money and rate texts the screens show. Locale-independent: ASCII digits,
// "." as decimal separator, "," as group separator. Safe from any thread.

#include <cstdint>
#include <string>

namespace ov {

// Whole rupees with Indian grouping and the rupee sign, rounded half away from
// zero: 12345678 -> "₹1,23,457", -50 -> "-₹1", -40 -> "₹0".
std::string formatINR(std::int64_t paise);

// An annual rate: 1000 -> "10% p.a.", 1050 -> "10.5% p.a.", 1025 -> "10.25% p.a.".
std::string formatRate(std::int64_t bps);

}  // namespace ov
