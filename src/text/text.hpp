#pragma once
// Unicode text rules shared by the library (ICU underneath). All texts are UTF-8.

#include <string>
#include <string_view>

namespace ov {

// True for the characters trimmed as whitespace: general category Zs (space
// separators, e.g. U+0020, U+00A0, U+3000) and the horizontal tab. Line breaks
// (LF, CR, U+2028...) are not whitespace here.
bool isTrimmedSpace(char32_t c);

// Removes whitespace as above from both ends. Bytes in between, including
// invalid UTF-8, are kept unchanged.
std::string trim(std::string_view text);

// True when trim(text) is empty.
bool isBlank(std::string_view text);

// Full, locale-independent case mapping: "ß" upper-cases to "SS", "İ"
// lower-cases to "i̇". Invalid UTF-8 sequences become U+FFFD.
std::string toUpper(std::string_view text);
std::string toLower(std::string_view text);

// The first extended grapheme cluster ("" for empty text): a flag, an emoji
// with modifiers or a letter with combining marks stays whole.
std::string firstGrapheme(std::string_view text);

}  // namespace ov
