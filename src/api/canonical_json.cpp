#include "api/canonical_json.hpp"

#include <cmath>
#include <cstdio>

namespace ov {

namespace {

// JSON has no literal for these; writing them as null would sign a body that
// says something else than the caller asked for.
bool hasNonFiniteNumber(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::number_float:
      return !std::isfinite(v.get<double>());
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
      for (const auto& item : v) {
        if (hasNonFiniteNumber(item)) return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace

Result<std::string, OvError> writeCanonicalJson(const nlohmann::json& value) {
  if (hasNonFiniteNumber(value)) return OvError::other("Invalid number value (NaN or infinity) in JSON write.");
  try {
    // nlohmann::json keeps object members in a std::map: ascending byte order.
    // It never escapes "/", and with ensure_ascii off it writes UTF-8 as is,
    // escaping only quotes, backslashes and control characters.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::type_error& e) {
    // 316: a text is not valid UTF-8 (the only type error the writer raises).
    // The library's own sentence, not the JSON library's, reaches the user.
    if (e.id == 316) return OvError::other("A text in the request is not valid UTF-8.");
    return OvError::other("The request could not be written as JSON.");
  } catch (const nlohmann::json::exception&) {
    return OvError::other("The request could not be written as JSON.");
  }
}

std::string canonicalTimestamp(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  const auto ms = floor<milliseconds>(instant);
  const auto day = floor<days>(ms);
  const year_month_day ymd{day};
  const hh_mm_ss<milliseconds> tod{ms - day};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()),
                static_cast<int>(tod.seconds().count()), static_cast<int>(tod.subseconds().count()));
  return buf;
}

}  // namespace ov

#include <charconv>

namespace ov {

std::string plainNumberText(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

}  // namespace ov
