/*
 * Checks the lenient readers that turn one JSON value into a number, text, list or flag. The value
 * readers take a pointer, and null stands for a missing key, which matches what member returns
 * when it finds nothing. Input of the wrong kind gives a fallback such as 0, false, an empty list
 * or nullopt, and does not throw. The tables hold raw JSON text that is parsed first, so a quoted
 * entry is a JSON string and an unquoted one is a number, boolean or other kind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "models/json_values.hpp"

namespace ov {
namespace {

using nlohmann::json;
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

// Both readers see the same input and differ only in the fallback: where interestRate gives
// nullopt, int64Value gives 0, so its caller cannot tell an unreadable value from a real zero.
struct NumberCase {
  const char* jsonText;            // the value as it appears in a reply
  std::int64_t int64;              // int64Value
  std::optional<std::int64_t> rate;  // interestRate
};

TEST(LenientNumbers, ReadNumbersBooleansAndStrictDecimalText) {
  // JSON numbers lose their fraction toward zero, so -12.9 gives -12. Text is stricter: one
  // optional sign and then ASCII digits to the end, so "12.5" is refused whole and not cut to 12.
  // Range differs too: one past the maximum is refused as text, while a JSON number that is too
  // large is clamped to the limit.
  const NumberCase cases[] = {
      {"500", 500, 500},
      {"-500", -500, -500},
      {"500.75", 500, 500},
      {"12.9", 12, 12},
      {"-12.9", -12, -12},
      {"1050.9", 1050, 1050},
      {"true", 1, 1},
      {"false", 0, 0},
      {R"("500")", 500, 500},
      {R"("+500")", 500, 500},
      {R"("-500")", -500, -500},
      {R"("007")", 7, 7},
      {R"("12.5")", 0, std::nullopt},
      {R"(" 500")", 0, std::nullopt},
      {R"("500 ")", 0, std::nullopt},
      {R"("")", 0, std::nullopt},
      {R"("+")", 0, std::nullopt},
      {R"("-")", 0, std::nullopt},
      {R"("+-5")", 0, std::nullopt},
      {R"("--5")", 0, std::nullopt},
      {R"("1e3")", 0, std::nullopt},
      {R"("1,000")", 0, std::nullopt},
      {R"("0x10")", 0, std::nullopt},
      {R"("n/a")", 0, std::nullopt},
      {R"("٣")", 0, std::nullopt},  // non-ASCII digits are not digits here
      {R"("9223372036854775807")", kMax, kMax},
      {R"("-9223372036854775808")", kMin, kMin},
      {R"("9223372036854775808")", 0, std::nullopt},
      {R"("-9223372036854775809")", 0, std::nullopt},
      {R"("99999999999999999999999")", 0, std::nullopt},
      // Numbers outside the range saturate instead of wrapping.
      {"18446744073709551615", kMax, kMax},
      {"1e300", kMax, kMax},
      {"-1e300", kMin, kMin},
      {"null", 0, std::nullopt},
      {"[500]", 0, std::nullopt},
      {R"({"v":500})", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const json value = json::parse(c.jsonText);
    EXPECT_EQ(int64Value(&value), c.int64) << c.jsonText;
    EXPECT_EQ(interestRate(&value), c.rate) << c.jsonText;
  }
  EXPECT_EQ(int64Value(nullptr), 0);
  EXPECT_EQ(interestRate(nullptr), std::nullopt);
}

TEST(LenientNumbers, NumberOnlyReaderRefusesText) {
  // Built from a C++ string, so this is JSON text and not the number 2500. The refusal concerns
  // text only; a boolean still reads as 1 or 0.
  const json text = "2500";
  const json number = 2500;
  const json flag = true;
  EXPECT_EQ(numberInt64(&text), std::nullopt);
  EXPECT_EQ(numberInt64(&number), 2500);
  EXPECT_EQ(numberInt64(&flag), 1);
}

struct TextListCase {
  const char* jsonText;
  std::vector<std::string> texts;
};

TEST(LenientTextList, TakesArraysOnlyAndWritesOtherElementsAsText) {
  // A string element is copied untouched, spaces included. A whole-valued 3.0 is written as 3, and
  // nested arrays or objects become compact JSON. A lone string is not wrapped into a list of one;
  // it gives an empty list.
  const TextListCase cases[] = {
      {R"(["low liquidity", 3])", {"low liquidity", "3"}},
      {R"(["  kept as is  "])", {"  kept as is  "}},
      {R"([-7, 3.0, 2.5, 12345678901234])", {"-7", "3", "2.5", "12345678901234"}},
      {R"([true, null])", {"true", "null"}},
      {R"([[1, "a"], {"k": 1}])", {R"([1,"a"])", R"({"k":1})"}},
      {R"([])", {}},
      {R"("a single reason")", {}},
      {R"({"0": "a"})", {}},
      {"null", {}},
      {"42", {}},
  };
  for (const auto& c : cases) {
    const json value = json::parse(c.jsonText);
    EXPECT_EQ(textList(&value), c.texts) << c.jsonText;
  }
  EXPECT_TRUE(textList(nullptr).empty());
}

TEST(LenientTextList, DeeplyNestedElementDoesNotExhaustTheStack) {
  json list = json::array();
  list.push_back("first");
  list.push_back(json::array());
  json* inner = &list.back();
  // Nests 200000 arrays, each holding the next, so code that recursed once per level would risk
  // running out of stack. The last element is added to list only after this loop, because growing
  // list can move its elements and leave inner dangling.
  for (int i = 0; i < 200000; ++i) {
    inner->push_back(json::array());
    inner = &inner->back();
  }
  list.push_back(1);
  const auto texts = textList(&list);
  // The size and the two neighbours show that the deep element takes up one place; its own text is
  // left open.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "first");
  EXPECT_EQ(texts[2], "1");
}

struct NonBlankCase {
  const char* jsonText;
  std::optional<std::string> text;
};

TEST(LenientNonBlankText, KeepsTheWholeTextWhenSomethingIsLeftAfterTrimming) {
  // Trimming only decides whether anything is left; the text returned is the original, so "  LAN
  // 001  " keeps its outer spaces. Since line breaks are not trimmed, " \r\n " counts as non-blank
  // and comes back whole.
  const NonBlankCase cases[] = {
      {R"("LAN001")", "LAN001"},
      {R"("  LAN 001  ")", "  LAN 001  "},
      {R"("   ")", std::nullopt},
      {R"("")", std::nullopt},
      {R"("\t \u00a0\u2003\u3000")", std::nullopt},  // tab and Unicode space separators
      {R"("\n")", "\n"},                             // a line break is not whitespace here
      {R"(" \r\n ")", " \r\n "},
      {R"("\u2028")", "\u2028"},
      {"5", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {R"(["x"])", std::nullopt},
  };
  for (const auto& c : cases) {
    const json value = json::parse(c.jsonText);
    EXPECT_EQ(nonBlankText(&value), c.text) << c.jsonText;
  }
  EXPECT_EQ(nonBlankText(nullptr), std::nullopt);
}

TEST(LenientMembers, MemberLooksOnlyIntoObjects) {
  const json object = {{"a", 1}, {"n", nullptr}};
  ASSERT_NE(member(object, "a"), nullptr);
  EXPECT_EQ(*member(object, "a"), 1);
  ASSERT_NE(member(object, "n"), nullptr);  // present null differs from missing
  EXPECT_TRUE(member(object, "n")->is_null());
  EXPECT_EQ(member(object, "b"), nullptr);
  // An array is not searched by index, even when the key looks like one.
  EXPECT_EQ(member(json::array({1}), "0"), nullptr);
  EXPECT_EQ(member(json("a"), "a"), nullptr);
}

TEST(LenientBooleans, OnlyJsonBooleansCount) {
  // Stricter than the number readers, which turn true into 1: here neither the number 1 nor the
  // text "true" counts as true.
  const char* falsy[] = {"false", "1", "0", R"("true")", "null", "[true]", "{}"};
  for (const char* text : falsy) {
    const json value = json::parse(text);
    EXPECT_FALSE(boolValue(&value)) << text;
  }
  const json yes = true;
  EXPECT_TRUE(boolValue(&yes));
  EXPECT_FALSE(boolValue(nullptr));
}

}  // namespace
}  // namespace ov
