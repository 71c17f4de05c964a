/*
 * Holds the sample portfolio and derives from it the total value, the card's holdings and the text
 * for units. Money stays in whole paise: each position is rounded by itself and the total adds the
 * rounded values.
 */
#include "portfolio.hpp"

#include <cmath>
#include <cstdio>

namespace acme {

// 85.5 units at 1543210 paise make 131944455 paise; halves round away from zero.
std::int64_t Position::valuePaise() const {
  return static_cast<std::int64_t>(std::llround(units * static_cast<double>(fund.navPaise)));
}

std::vector<Position> samplePortfolio() {
  // The development lender knows these ISINs; one is under lock-in and one is
  // not on its approved list, so not everything counts towards the limit.
  return {
      {{"Bluechip Equity Fund", "Large cap · Direct growth", "INF000X00001", 876543}, 120},
      {{"Flexi Cap Opportunities", "Flexi cap · Direct growth", "INF000X00002", 1543210}, 85.5},
      {{"Short Term Debt Fund", "Short duration · Direct growth", "INF000X00003", 321098}, 300},
      {{"Tax Saver ELSS", "ELSS · Direct growth", "INF000X00005", 987654}, 60},
      {{"Sector Leaders Fund", "Sectoral · Regular growth", "INF000X00006", 456789}, 40},
  };
}

std::vector<ov::OvHolding> holdingsOf(const std::vector<Position>& positions) {
  std::vector<ov::OvHolding> out;
  for (const auto& p : positions) {
    // A position at zero units is left out, so indexes in the result may not match those in
    // positions.
    if (p.units > 0) out.emplace_back(p.fund.isin, p.units);
  }
  return out;
}

std::int64_t totalValuePaise(const std::vector<Position>& positions) {
  std::int64_t total = 0;
  for (const auto& p : positions) total += p.valuePaise();
  return total;
}

// Rounds to three decimals, then strips: with a point as separator, 120 goes from "120.000" over
// "120." to "120".
std::string formatUnits(double units) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", units);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace acme
