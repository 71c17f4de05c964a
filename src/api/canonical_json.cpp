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

namespace {

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8SequenceLength(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = byte(0);
  auto tail = [&](std::size_t n, unsigned char lo, unsigned char hi) -> std::size_t {
    if (s.size() < n) return 0;
    if (byte(1) < lo || byte(1) > hi) return 0;
    for (std::size_t i = 2; i < n; ++i) {
      if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return n;
  };
  if (c >= 0xC2 && c <= 0xDF) return tail(2, 0x80, 0xBF);
  if (c == 0xE0) return tail(3, 0xA0, 0xBF);
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return tail(3, 0x80, 0xBF);
  if (c == 0xED) return tail(3, 0x80, 0x9F);
  if (c == 0xF0) return tail(4, 0x90, 0xBF);
  if (c >= 0xF1 && c <= 0xF3) return tail(4, 0x80, 0xBF);
  if (c == 0xF4) return tail(4, 0x80, 0x8F);
  return 0;
}

}  // namespace

bool appendCanonicalString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t n = utf8SequenceLength(text.substr(i));
      if (n == 0) return false;
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return true;
}

Result<std::string, OvError> writeSecuritiesBody(const std::vector<std::pair<std::string, std::string>>& securities) {
  std::string out;
  out.reserve(16 + securities.size() * 48);
  out += R"({"securities":[)";
  for (std::size_t i = 0; i < securities.size(); ++i) {
    if (i > 0) out += ',';
    out += R"({"isin":)";
    bool valid = appendCanonicalString(out, securities[i].first);
    out += R"(,"quantity":)";
    valid = appendCanonicalString(out, securities[i].second) && valid;
    if (!valid) return OvError::other("A text in the request is not valid UTF-8.");
    out += '}';
  }
  out += "]}";
  return out;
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
