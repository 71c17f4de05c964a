#include "ovjourney/format.hpp"

#include <charconv>
#include <cmath>

namespace ov {

std::string formatINR(std::int64_t paise) {
  // std::round rounds halves away from zero; |paise| / 100 always fits back into 64 bits.
  const auto rupees = static_cast<std::int64_t>(std::round(static_cast<double>(paise) / 100.0));
  const std::uint64_t magnitude =
      rupees < 0 ? 0 - static_cast<std::uint64_t>(rupees) : static_cast<std::uint64_t>(rupees);
  const std::string digits = std::to_string(magnitude);

  std::string grouped;
  if (digits.size() < 4) {
    grouped = digits;
  } else {
    // Lakh/crore grouping: the last three digits, then pairs.
    const std::size_t head = digits.size() - 3;
    const std::size_t first = head % 2 == 0 ? 2 : 1;
    grouped = digits.substr(0, first);
    for (std::size_t i = first; i < head; i += 2) grouped += "," + digits.substr(i, 2);
    grouped += "," + digits.substr(head);
  }
  return (rupees < 0 ? "-" : "") + std::string("\u20B9") + grouped;
}

std::string formatRate(std::int64_t bps) {
  const double percent = static_cast<double>(bps) / 100.0;
  const bool whole = percent == std::round(percent);
  // to_chars, unlike printf, ignores the process locale's decimal separator.
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, percent, std::chars_format::fixed,
                                 whole ? 0 : 2);
  std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("0");
  if (text.find('.') != std::string::npos && text.back() == '0') text.pop_back();
  return text + "% p.a.";
}

}  // namespace ov
