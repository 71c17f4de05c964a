/*
 * Formats an instant as a short time of day with ICU, falling back to the user's locale and time
 * zone where the caller passes none, and gives an empty string when ICU has no formatter.
 */
#include "text/time_text.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace ov {

std::string shortTimeOfDay(std::chrono::system_clock::time_point t, std::string_view locale,
                           std::string_view timeZone) {
  const icu::Locale loc = locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, loc));
  if (!format) return {};
  if (!timeZone.empty()) {
    // The formatter takes ownership of the zone, so it must not be deleted here.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
        icu::StringPiece(timeZone.data(), static_cast<int32_t>(timeZone.size())))));
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  icu::UnicodeString out;
  format->format(static_cast<UDate>(ms), out);
  std::string text;
  out.toUTF8String(text);
  return text;
}

}  // namespace ov
