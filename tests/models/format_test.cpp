/*
 * Checks the two display formatters by table, pairing a signed 64-bit input with the exact text
 * expected. formatINR takes paise and shows whole rupees; formatRate takes hundredths of a
 * percent.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "ovjourney/format.hpp"

namespace ov {
namespace {

struct InrCase {
  std::int64_t paise;
  const char* text;
};

TEST(FormatINR, RoundsHalfAwayFromZeroAndGroupsTheIndianWay) {
  // 250 paise is 2.5 rupees and gives ₹3, which rules out rounding half to even. A result of zero
  // carries no minus sign: -49 gives ₹0, -50 gives -₹1. The last three digits form one group and
  // the rest go in twos, so 123457 becomes 1,23,457.
  const InrCase cases[] = {
      {0, "₹0"},
      {49, "₹0"},
      {50, "₹1"},
      {150, "₹2"},
      {250, "₹3"},
      {-40, "₹0"},
      {-49, "₹0"},
      {-50, "-₹1"},
      {-150, "-₹2"},
      {99999, "₹1,000"},
      {123456, "₹1,235"},
      {12345678, "₹1,23,457"},
      {1000000000, "₹1,00,00,000"},
      {9999999999, "₹10,00,00,000"},
      {-123456, "-₹1,235"},
      // One more digit at a time: 3 to 8 digits of rupees.
      {99900, "₹999"},
      {1000000, "₹10,000"},
      {10000000, "₹1,00,000"},
      {100000000, "₹10,00,000"},
      {-10000000000, "-₹10,00,00,000"},
      // Beyond 2^53 paise the division is inexact; grouping still applies.
      {std::numeric_limits<std::int64_t>::max(), "₹92,23,37,20,36,85,47,760"},
      {std::numeric_limits<std::int64_t>::min(), "-₹92,23,37,20,36,85,47,760"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatINR(c.paise), c.text) << "paise " << c.paise;
  }
}

struct RateCase {
  std::int64_t bps;
  const char* text;
};

TEST(FormatRate, ShowsAtMostTheDecimalsThatMatter) {
  // Trailing zeros go but inner ones stay: 1050 gives 10.5 and 1005 gives 10.05.
  const RateCase cases[] = {
      {0, "0% p.a."},        {1, "0.01% p.a."},     {10, "0.1% p.a."},
      {999, "9.99% p.a."},   {1000, "10% p.a."},    {1025, "10.25% p.a."},
      {1050, "10.5% p.a."},  {1275, "12.75% p.a."}, {-150, "-1.5% p.a."},
      {-1, "-0.01% p.a."},   {-1000, "-10% p.a."},  {100000, "1000% p.a."},
      {1005, "10.05% p.a."}, {1100, "11% p.a."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatRate(c.bps), c.text) << "bps " << c.bps;
  }
}

}  // namespace
}  // namespace ov
