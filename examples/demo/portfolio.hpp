#pragma once
// Acme Invest's own record of what its customer holds. The app knows the
// funds' names and latest NAVs; the library only ever sees ISIN and units.

#include <cstdint>
#include <string>
#include <vector>

#include <ovjourney/ov_holding.hpp>

namespace acme {

struct Fund {
  std::string name;
  std::string category;
  std::string isin;
  std::int64_t navPaise;  // latest price of one unit
};

struct Position {
  Fund fund;
  double units;
  std::int64_t valuePaise() const;
};

// The signed-in customer's sample portfolio.
std::vector<Position> samplePortfolio();

// What the eligibility card is given: ISIN and units of every position held.
std::vector<ov::OvHolding> holdingsOf(const std::vector<Position>& positions);

std::int64_t totalValuePaise(const std::vector<Position>& positions);

// "120", "45.5", "12.375": units as a person writes them.
std::string formatUnits(double units);

}  // namespace acme
