#pragma once
// Times of day as the user reads them (ICU underneath).

#include <chrono>
#include <string>
#include <string_view>

namespace ov {

// The time of day of `t` (no date) in the short time style of `locale` (an
// ICU locale id such as "en_IN"; empty: the user's locale) and `timeZone` (an
// IANA id such as "Asia/Kolkata"; empty: the user's time zone).
std::string shortTimeOfDay(std::chrono::system_clock::time_point t, std::string_view locale = {},
                           std::string_view timeZone = {});

}  // namespace ov
