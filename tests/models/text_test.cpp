#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>

#include "text/text.hpp"

namespace ov {
namespace {

struct Case {
  const char* in;
  const char* out;
};

TEST(TextTrim, RemovesSpaceSeparatorsAndTabButNotLineBreaks) {
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"  a b  ", "a b"},
      {"\ta\t", "a"},
      {"\u00a0\u2000\u2003\u202f\u205f\u3000x\u1680", "x"},  // all of category Zs
      {"\na\n", "\na\n"},
      {" \r\n ", "\r\n"},
      {"\u2028a\u2029", "\u2028a\u2029"},
      {"\v\fa", "\v\fa"},                // vertical tab and form feed are not Zs
      {"\u200ba\u200b", "\u200ba\u200b"},  // zero-width space is a format character
      {" \t\u3000 ", ""},
      {" \xff ", "\xff"},  // invalid UTF-8 in the middle is kept as bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.in), c.out) << '"' << c.in << '"';
    EXPECT_EQ(isBlank(c.in), std::string(c.out).empty()) << '"' << c.in << '"';
  }
}

TEST(TextCase, FullUnicodeMappingIndependentOfLocale) {
  const Case upper[] = {
      {"straße", "STRASSE"}, {"ﬁ", "FI"}, {"abc", "ABC"}, {"ǆ", "Ǆ"}, {"istanbul", "ISTANBUL"},
      {"₹1,000 p.a.", "₹1,000 P.A."}, {"", ""},
  };
  for (const auto& c : upper) EXPECT_EQ(toUpper(c.in), c.out) << c.in;
  const Case lower[] = {
      {"HTTPS", "https"}, {"ÀÉÎ", "àéî"}, {"ΣΑΣ", "σας"}, {"İ", "i\u0307"}, {"I", "i"}, {"", ""},
  };
  for (const auto& c : lower) EXPECT_EQ(toLower(c.in), c.out) << c.in;
  EXPECT_EQ(toUpper("a\xffz"), "A\uFFFDZ");
}

// ASCII texts take a short way round ICU; every ASCII character must still map
// as ICU maps it, and a text mixing ASCII with more must map as a whole.
TEST(TextCase, AsciiMapsAsIcuDoes) {
  std::string all;
  for (int c = 0; c < 0x80; ++c) {
    const std::string one(1, static_cast<char>(c));
    EXPECT_EQ(toUpper(one), std::string(1, static_cast<char>(u_toupper(c)))) << c;
    EXPECT_EQ(toLower(one), std::string(1, static_cast<char>(u_tolower(c)))) << c;
    all += one;
  }
  EXPECT_EQ(toLower(toUpper(all)), toLower(all));
  EXPECT_EQ(toUpper("ine123a01ß"), "INE123A01SS");
}

TEST(TextGrapheme, TakesTheWholeFirstCluster) {
  const Case cases[] = {
      {"", ""},
      {"Orvik", "O"},
      {"e\u0301tude", "e\u0301"},                          // letter with combining accent
      {"🇮🇳 India", "🇮🇳"},                                  // flag: two regional indicators
      {"👩🏽‍💻dev", "👩🏽‍💻"},                                    // emoji with modifier and joiner
      {"\r\nx", "\r\n"},
      {"₹", "₹"},
  };
  for (const auto& c : cases) EXPECT_EQ(firstGrapheme(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace ov
