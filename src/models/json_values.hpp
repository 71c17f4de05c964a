#pragma once
// Lenient readers for untyped JSON values: they never fail and never throw,
// they fall back to a default. The records and the bridge read replies with them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ov {

// JSON from outside the library (lender replies, page messages), parsed only
// when it is at most `maxBytes` long and nests at most `maxDepth` arrays and
// objects; otherwise, and when it is not JSON, a discarded value. Nothing
// built from it can then make a copy, a writer or a destructor recurse deeper
// than that, whatever the sender wrote.
nlohmann::json parseOutsideJson(std::string_view text, std::size_t maxDepth, std::size_t maxBytes);

// Whether `text` nests arrays and objects deeper than `maxDepth` (brackets
// inside strings do not count). Linear, without recursion.
bool jsonNestsDeeperThan(std::string_view text, std::size_t maxDepth);

// A value's compact JSON text for people (messages, logs): at most `maxChars`
// bytes (cut at a character boundary and ended with "…"), and a value nested
// too deep to write safely stands as "[…]" or "{…}".
std::string boundedJsonText(const nlohmann::json& value, std::size_t maxChars);

// The member `key` of `object`, or null when `object` is not an object or has no such key.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key);

// Decimal integer text: optional single "+" or "-", then one or more ASCII
// digits, nothing else, within the signed 64-bit range.
std::optional<std::int64_t> parseDecimalInt64(std::string_view text);

// A number (fraction dropped toward zero, clamped to the 64-bit range, NaN -> 0)
// or a boolean (1/0). Absent for every other kind.
std::optional<std::int64_t> numberInt64(const nlohmann::json* value);

// Number or boolean as numberInt64, else decimal text, else 0. Missing (null
// pointer), null, arrays and objects give 0.
std::int64_t int64Value(const nlohmann::json* value);
inline std::int64_t int64Value(const nlohmann::json& value) { return int64Value(&value); }

// Number or boolean as numberInt64, else decimal text; absent when unreadable.
std::optional<std::int64_t> interestRate(const nlohmann::json* value);

// An array: one text per element (texts unchanged, other values in their
// compact JSON form, so 3 -> "3", true -> "true"). Anything else: empty.
std::vector<std::string> textList(const nlohmann::json* value);

// A text that is not blank after trimming, returned unchanged; else absent.
std::optional<std::string> nonBlankText(const nlohmann::json* value);

// A JSON boolean's value; false for everything else.
bool boolValue(const nlohmann::json* value);

// A JSON text taken unchanged; absent for everything else.
std::optional<std::string> stringValue(const nlohmann::json* value);

}  // namespace ov
