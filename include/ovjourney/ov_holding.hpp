#pragma once
// One mutual-fund holding. Usable as a key of hashed containers.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace ov {

class OvHolding {
 public:
  OvHolding(std::string isin, double quantity) : isin_(std::move(isin)), quantity_(quantity) {}

  const std::string& isin() const { return isin_; }
  // Units held; fractional units allowed.
  double quantity() const { return quantity_; }

  // Equal ISIN text (case-sensitive) and numerically equal quantities:
  // 0.0 equals -0.0, and NaN equals nothing (not even itself).
  friend bool operator==(const OvHolding& a, const OvHolding& b) {
    return a.isin_ == b.isin_ && a.quantity_ == b.quantity_;
  }

  // Combines the ISIN, then the quantity; 0.0 and -0.0 hash alike.
  std::size_t hashValue() const noexcept;

 private:
  std::string isin_;
  double quantity_;
};

}  // namespace ov

template <>
struct std::hash<ov::OvHolding> {
  std::size_t operator()(const ov::OvHolding& h) const noexcept { return h.hashValue(); }
};
