#include "ovjourney/ov_holding.hpp"

namespace ov {

std::size_t OvHolding::hashValue() const noexcept {
  std::size_t seed = std::hash<std::string>{}(isin_);
  // -0.0 == 0.0, so both must hash alike.
  double q = quantity_ == 0.0 ? 0.0 : quantity_;
  std::size_t h = std::hash<double>{}(q);
  seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}

}  // namespace ov
