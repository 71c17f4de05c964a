#pragma once
// The canonical text of request bodies, which is also the text signed:
// compact, object keys in ascending byte order, "/" unescaped, non-ASCII text
// as raw UTF-8, only the escapes JSON requires. And the canonical timestamp.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ovjourney/ov_error.hpp"
#include "ovjourney/result.hpp"

namespace ov {

// Fails (with the writer's own error, not an OvAPIError) for text that is not
// valid UTF-8 and for numbers that JSON cannot carry (NaN, infinities),
// rather than altering what gets signed.
Result<std::string, OvError> writeCanonicalJson(const nlohmann::json& value);

// Appends `text` as a JSON string in the canonical form above; false (and
// `out` partly written) when it is not valid UTF-8. For bodies written
// straight from typed values, without a tree.
bool appendCanonicalString(std::string& out, std::string_view text);

// {"securities":[{"isin":...,"quantity":...},...]} from (ISIN, quantity text)
// pairs, in canonical form; fails like writeCanonicalJson for text that is not UTF-8.
Result<std::string, OvError> writeSecuritiesBody(const std::vector<std::pair<std::string, std::string>>& securities);

// "2024-03-05T07:08:09.123Z": UTC, exactly three fraction digits (truncated).
std::string canonicalTimestamp(std::chrono::system_clock::time_point instant);

}  // namespace ov

namespace ov {

// A number as plain text: a whole number below 10^15 in magnitude as integer
// digits ("10", not "10.0"); anything else in the shortest form that reads back
// as the same double ("10.5", "0.001", "1e+15").
std::string plainNumberText(double value);

}  // namespace ov
