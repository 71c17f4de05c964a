/*
 * Trims UTF-8 text, changes its case and cuts off its first grapheme, using ICU. Trimming and the
 * blank test decode code points in place, while case mapping goes through UTF-16 and back, since
 * ICU's u_strToUpper and u_strToLower work on UTF-16. The root locale is used throughout, so
 * results do not depend on the process locale. Offsets and lengths are int32_t, so a text must be
 * shorter than 2 GiB.
 */
#include "text/text.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace ov {
namespace {

// Decodes the code point at `i`; advances `i`. Invalid sequences give a negative value.
UChar32 nextCodePoint(std::string_view s, int32_t& i) {
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  return c;
}

// On entry `i` is just past the code point, on return at its first byte. It must be above 0 on
// entry.
UChar32 previousCodePoint(std::string_view s, int32_t& i) {
  UChar32 c;
  U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, i, c);
  return c;
}

// The first call has no buffer and only measures the length. Ill-formed bytes become U+FFFD
// instead of failing the conversion.
std::u16string toUtf16(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  u_strFromUTF8WithSub(nullptr, 0, &needed, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
  std::u16string out(static_cast<std::size_t>(needed), u'\0');
  // Measuring leaves a buffer overflow error in `status`, and ICU functions do nothing when
  // entered with an error, so it must be reset.
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), needed, nullptr, text.data(), static_cast<int32_t>(text.size()),
                       0xFFFD, nullptr, &status);
  // The buffer has no room for a terminator; ICU reports that as a warning, which U_FAILURE does
  // not count.
  if (U_FAILURE(status)) return {};
  return out;
}

std::string toUtf8(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  u_strToUTF8WithSub(nullptr, 0, &needed, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                     nullptr, &status);
  std::string out(static_cast<std::size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), needed, nullptr, text.data(), static_cast<int32_t>(text.size()),
                     0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  return out;
}

using CaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::string mapCase(std::string_view text, CaseMap map) {
  if (text.empty()) return {};
  std::u16string src = toUtf16(text);
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: the same mapping whatever the process locale is.
  int32_t needed = map(nullptr, 0, src.data(), static_cast<int32_t>(src.size()), "", &status);
  // Sized from its own measuring call because mapping can change the length: "ß" becomes "SS", one
  // unit turning into two.
  std::u16string out(static_cast<std::size_t>(needed), u'\0');
  status = U_ZERO_ERROR;
  map(out.data(), needed, src.data(), static_cast<int32_t>(src.size()), "", &status);
  // On failure the text comes back with its case unchanged.
  if (U_FAILURE(status)) return toUtf8(src);
  return toUtf8(out);
}

}  // namespace

// The space separator category includes U+00A0 and U+3000 but no line breaks, so trim keeps a "\n"
// at either end and isBlank("\n") is false.
bool isTrimmedSpace(char32_t c) {
  return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string trim(std::string_view text) {
  int32_t begin = 0;
  const auto size = static_cast<int32_t>(text.size());
  while (begin < size) {
    // Decoding advances a copy, so `begin` stays in front of the first character to keep. An
    // ill-formed sequence counts as content and ends the trimming.
    int32_t next = begin;
    UChar32 c = nextCodePoint(text, next);
    if (c < 0 || !isTrimmedSpace(static_cast<char32_t>(c))) break;
    begin = next;
  }
  int32_t end = size;
  // Bounded by `begin`, not 0: for a text of spaces only, `begin` already equals `size` and the
  // result is empty.
  while (end > begin) {
    int32_t prev = end;
    UChar32 c = previousCodePoint(text, prev);
    if (c < 0 || !isTrimmedSpace(static_cast<char32_t>(c))) break;
    end = prev;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

// An empty text is blank; one with ill-formed bytes is not.
bool isBlank(std::string_view text) {
  int32_t i = 0;
  const auto size = static_cast<int32_t>(text.size());
  while (i < size) {
    UChar32 c = nextCodePoint(text, i);
    if (c < 0 || !isTrimmedSpace(static_cast<char32_t>(c))) return false;
  }
  return true;
}

namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// In the root locale an ASCII text changes case letter by letter, within ASCII:
// no ICU round trip is needed for it.
std::string asciiCase(std::string_view text, char from, char to) {
  std::string out(text);
  for (char& c : out) {
    // A letter keeps its distance from the start of the range: from 'a' to 'A', 'c' is 2 past 'a'
    // and becomes 'C'.
    if (c >= from && c <= static_cast<char>(from + 25)) c = static_cast<char>(c - from + to);
  }
  return out;
}

}  // namespace

std::string toUpper(std::string_view text) {
  return isAscii(text) ? asciiCase(text, 'a', 'A') : mapCase(text, u_strToUpper);
}

std::string toLower(std::string_view text) {
  return isAscii(text) ? asciiCase(text, 'A', 'a') : mapCase(text, u_strToLower);
}

std::string firstGrapheme(std::string_view text) {
  if (text.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
      ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status), &ubrk_close);
  std::unique_ptr<UText, decltype(&utext_close)> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
  if (U_FAILURE(status)) return std::string(text.substr(0, 1));
  ubrk_setUText(breaks.get(), utext.get(), &status);
  if (U_FAILURE(status)) return std::string(text.substr(0, 1));
  // Over a UTF-8 UText the boundaries are byte offsets.
  int32_t end = ubrk_following(breaks.get(), 0);
  if (end == UBRK_DONE || end <= 0 || static_cast<std::size_t>(end) > text.size()) {
    return std::string(text);
  }
  return std::string(text.substr(0, static_cast<std::size_t>(end)));
}

}  // namespace ov
