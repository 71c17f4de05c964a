#include <gtest/gtest.h>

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
