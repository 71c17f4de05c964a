/*
 * Turns JSON text into plain C++ values and back into bounded text. Incoming text passes a size
 * limit and a nesting scan before it is parsed; member then yields a pointer to a field, and the
 * typed readers accept that pointer, null meaning absent. The integer readers share numberInt64
 * for JSON numbers and parseDecimalInt64 for strings, and differ in what they give when neither
 * fits.
 */
#include "models/json_values.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "text/text.hpp"

namespace ov {
namespace {

using Json = nlohmann::json;
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

// Values nested deeper than this are not written out as text: the writer
// recurses, and a hostile reply must not be able to exhaust the stack.
constexpr std::size_t kMaxTextDepth = 64;

// Walks with its own stack instead of recursing, so the check itself cannot exhaust the call
// stack. The value counts as level 1 and scalars add no level: with limit 1, [5] passes and [[5]]
// does not.
bool nestedDeeperThan(const Json& value, std::size_t limit) {
  std::vector<std::pair<const Json*, std::size_t>> stack{{&value, 1}};
  while (!stack.empty()) {
    auto [v, depth] = stack.back();
    stack.pop_back();
    if (!v->is_structured()) continue;
    if (depth > limit) return true;
    for (const Json& child : *v) stack.emplace_back(&child, depth + 1);
  }
  return false;
}

std::string textForm(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get_ref<const std::string&>();
    case Json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float: {
      // A whole number reads as its digits (3.0 -> "3"), like the integer it denotes.
      double d = value.get<double>();
      // The 1e15 bound keeps the cast well inside 64 bits; larger, fractional and non-finite
      // values go to the JSON writer.
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) {
        return std::to_string(static_cast<std::int64_t>(d));
      }
      return value.dump();
    }
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::array:
    case Json::value_t::object:
      if (nestedDeeperThan(value, kMaxTextDepth)) return value.is_array() ? "[…]" : "{…}";
      // The replace handler substitutes invalid UTF-8, where the default one would throw.
      return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    default:
      return "null";
  }
}

// Cuts `text` to at most `maxChars` bytes without splitting a UTF-8
// sequence, marking the cut with "…".
std::string cut(std::string text, std::size_t maxChars) {
  if (text.size() <= maxChars) return text;
  const std::string ellipsis = "\u2026";
  // Room is kept for the three-byte ellipsis, then the cut moves back to the start of a character.
  // With maxChars 10, keep starts at 7; if bytes 6 to 8 form one character, it drops to 6.
  std::size_t keep = maxChars > ellipsis.size() ? maxChars - ellipsis.size() : 0;
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  text.resize(keep);
  return text + ellipsis;
}

}  // namespace

// Counts open brackets in the raw text without building anything. Brackets inside strings are
// skipped, so "[[[" as a string value adds no depth.
bool jsonNestsDeeperThan(std::string_view text, std::size_t maxDepth) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      // The character after a backslash is consumed here, so an escaped quote does not end the
      // string.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > maxDepth) return true;
        break;
      case ']':
      case '}':
        // Stray closers are ignored, since the unsigned depth would wrap below zero; reporting bad
        // syntax is left to the parser.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return false;
}

// Text over a limit and text that fails to parse both give a discarded value, on which member
// returns null.
Json parseOutsideJson(std::string_view text, std::size_t maxDepth, std::size_t maxBytes) {
  if (text.size() > maxBytes || jsonNestsDeeperThan(text, maxDepth)) return Json(Json::value_t::discarded);
  return Json::parse(text, nullptr, /*allow_exceptions=*/false);
}

// Unlike textForm, a string keeps its JSON quotes here.
std::string boundedJsonText(const Json& value, std::size_t maxChars) {
  if (value.is_structured() && nestedDeeperThan(value, kMaxTextDepth)) return value.is_array() ? "[…]" : "{…}";
  return cut(value.dump(-1, ' ', false, Json::error_handler_t::replace), maxChars);
}

// The pointer refers into the object and is valid only while that object is alive and unmodified.
// A field holding JSON null gives a non-null pointer.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::int64_t> parseDecimalInt64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate toward the sign so that the most negative value parses too.
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    if (negative) {
      // Tests before multiplying, so nothing overflows. At -922337203685477580 a further 8 gives
      // exactly the minimum, while a 9 makes the bound -922337203685477579 and is refused.
      if (value < (kMin + digit) / 10) return std::nullopt;
      value = value * 10 - digit;
    } else {
      if (value > (kMax - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
  }
  return value;
}

std::optional<std::int64_t> numberInt64(const Json* value) {
  if (value == nullptr) return std::nullopt;
  switch (value->type()) {
    case Json::value_t::boolean:
      return value->get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
      return value->get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      std::uint64_t u = value->get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
    }
    case Json::value_t::number_float: {
      // Truncate toward zero; out-of-range values saturate rather than invoke
      // undefined behaviour in the conversion.
      double d = std::trunc(value->get<double>());
      if (std::isnan(d)) return 0;
      // The limit is 2^63, one above the largest result, because that maximum has no exact double;
      // the minimum has one, so the next test is strict.
      if (d >= 9223372036854775808.0) return kMax;
      if (d < -9223372036854775808.0) return kMin;
      return static_cast<std::int64_t>(d);
    }
    default:
      return std::nullopt;
  }
}

std::int64_t int64Value(const Json* value) {
  if (auto n = numberInt64(value)) return *n;
  if (value != nullptr && value->is_string()) {
    return parseDecimalInt64(value->get_ref<const std::string&>()).value_or(0);
  }
  return 0;
}

// Keeps a missing or unreadable rate distinct from a rate of 0.
std::optional<std::int64_t> interestRate(const Json* value) {
  if (auto n = numberInt64(value)) return n;
  if (value != nullptr && value->is_string()) {
    return parseDecimalInt64(value->get_ref<const std::string&>());
  }
  return std::nullopt;
}

std::vector<std::string> textList(const Json* value) {
  std::vector<std::string> out;
  if (value == nullptr || !value->is_array()) return out;
  out.reserve(value->size());
  // Elements that are not strings are converted, not dropped, so positions match the source array.
  for (const Json& element : *value) out.push_back(textForm(element));
  return out;
}

std::optional<std::string> nonBlankText(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  if (isBlank(text)) return std::nullopt;
  return text;
}

// Strict: the number 1 and the string "true" both read as false.
bool boolValue(const Json* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

// An empty string is returned as a value, not as absent.
std::optional<std::string> stringValue(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get_ref<const std::string&>();
}

}  // namespace ov
