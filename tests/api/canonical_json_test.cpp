/*
 * Pins the exact bytes of request texts by comparing canonical JSON, UTC timestamps and plain
 * numbers with literal strings. The first tests fix what the tree writer writes and what it
 * refuses. The last two then take that writer as the reference for the functions that write text
 * straight from strings, so a change to its output has to be made in both. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "api/canonical_json.hpp"

namespace ov {
namespace {

using nlohmann::json;
using namespace std::chrono;

TEST(CanonicalJson, GoldenTexts) {
  struct Case {
    const char* name;
    json value;
    std::string expected;
  };
  // Nlohmann reads a braced list as an object when each element is a pair that starts with a
  // string, so lists of objects go through json::array. JSON requires escapes for the quote, the
  // backslash and controls below 0x20, which is why DEL (0x7f) is expected raw.
  const std::vector<Case> cases = {
      {"eligibility body", json{{"securities", json::array({{{"quantity", "10"}, {"isin", "INF000X00001"}}})}},
       R"({"securities":[{"isin":"INF000X00001","quantity":"10"}]})"},
      {"keys ascending at every depth", json{{"b", 1}, {"a", {{"d", true}, {"c", nullptr}}}, {"A", false}},
       R"({"A":false,"a":{"c":null,"d":true},"b":1})"},
      {"sign-in payload order",
       json{{"Sso",
             {{"UserType", "Customer"}, {"Pan", "ABCDE1234F"}, {"MobileNumber", "9"}, {"LoanAmount", 250},
              {"ExternalPartnerId", "p"}, {"ExternalCustomerRef", "c"}, {"Embedded", true}, {"Email", "e"},
              {"Boid", "b"}}}},
       R"({"Sso":{"Boid":"b","Email":"e","Embedded":true,"ExternalCustomerRef":"c","ExternalPartnerId":"p","LoanAmount":250,"MobileNumber":"9","Pan":"ABCDE1234F","UserType":"Customer"}})"},
      {"slash kept", json{{"url", "https://a.example/x/y"}}, R"({"url":"https://a.example/x/y"})"},
      {"UTF-8 kept raw", json{{"t", "₹ 1,00,000 — é"}}, "{\"t\":\"₹ 1,00,000 — é\"}"},
      {"only required escapes", json{{"t", "q\"b\\n\nt\tc\x01 del\x7f"}},
       "{\"t\":\"q\\\"b\\\\n\\nt\\tc\\u0001 del\x7f\"}"},
      {"integers and negatives bare", json{{"n", -42}, {"u", 18446744073709551615ull}},
       R"({"n":-42,"u":18446744073709551615})"},
      {"empty containers", json{{"a", json::array()}, {"o", json::object()}}, R"({"a":[],"o":{}})"},
  };
  for (const auto& c : cases) {
    auto text = writeCanonicalJson(c.value);
    ASSERT_TRUE(text) << c.name;
    EXPECT_EQ(text.value(), c.expected) << c.name;
  }
}

// JSON has no text for NaN or infinity, and the library's own dump would put null in their place
// without an error. The writer must refuse them instead, also deep inside an array.
TEST(CanonicalJson, RefusesWhatItCannotWriteFaithfully) {
  const std::vector<std::pair<const char*, json>> cases = {
      {"invalid UTF-8", json{{"isin", std::string("INF\xff\xfe")}}},
      {"NaN", json{{"x", std::nan("")}}},
      {"infinity nested", json{{"a", json::array({1, HUGE_VAL})}}},
  };
  for (const auto& [name, value] : cases) {
    auto text = writeCanonicalJson(value);
    ASSERT_FALSE(text) << name;
    EXPECT_FALSE(text.error().isAPIError()) << name;
    EXPECT_FALSE(text.error().description().empty()) << name;
    // A sentence for people, never the JSON library's own text.
    EXPECT_EQ(text.error().description().find("json.exception"), std::string::npos) << name;
  }
  EXPECT_EQ(writeCanonicalJson(json{{"isin", std::string("INF\xff\xfe")}}).error().description(),
            "A text in the request is not valid UTF-8.");
}

TEST(CanonicalTimestamp, GoldenTexts) {
  auto at = [](int y, unsigned mo, unsigned d, int h, int mi, int s, int ms) {
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
  };
  // The last instant lies before the epoch: -1 ms must be floored to the day before, giving
  // 23:59:59.999. Division towards zero would leave day 0 and a negative time of day.
  const std::vector<std::pair<system_clock::time_point, std::string>> cases = {
      {at(2024, 3, 5, 7, 8, 9, 123), "2024-03-05T07:08:09.123Z"},
      {at(2024, 3, 5, 7, 8, 9, 0), "2024-03-05T07:08:09.000Z"},
      {at(2024, 2, 29, 23, 59, 59, 999), "2024-02-29T23:59:59.999Z"},
      // Sub-millisecond parts are cut, not rounded up into the next second.
      {at(2024, 12, 31, 23, 59, 59, 999) + microseconds{999}, "2024-12-31T23:59:59.999Z"},
      {system_clock::time_point{} - milliseconds{1}, "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& [instant, expected] : cases) EXPECT_EQ(canonicalTimestamp(instant), expected);
}

TEST(PlainNumberText, WholeNumbersWithoutFractionOtherwiseShortest) {
  // Whole numbers below 1e15 are written as plain digits; 1e15 itself already takes the shortest
  // form with an exponent. 0.1 + 0.2 needs all 17 digits to read back as the same double.
  const std::vector<std::pair<double, std::string>> cases = {
      {10.0, "10"}, {10.5, "10.5"}, {0.001, "0.001"}, {0.25, "0.25"}, {-3.0, "-3"},
      {999999999999999.0, "999999999999999"}, {0.1 + 0.2, "0.30000000000000004"}, {1e15, "1e+15"}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(plainNumberText(value), expected) << value;
}

// Texts written straight from typed values are the tree writer's texts, and
// refused where it refuses them.
TEST(CanonicalJson, StringsWrittenDirectlyMatchTheTreeWriter) {
  // The string with a NUL byte is given its length, or it would end at that byte. From "\xff" on
  // the texts are not UTF-8: overlong forms, a surrogate, a value past U+10FFFF and cut sequences.
  const std::string texts[] = {"", "INF000X00001", "a\"b\\c/d", std::string("\x00\x01\x1f\x7f", 4), "\b\f\n\r\t",
                               "\u20b9 \u00e9 \U0001F600", "\xc3\xa9", "\xef\xbf\xbf", "\xf4\x8f\xbf\xbf",
                               "\xff", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc3",
                               "ok\xe2\x82", "\xf0\x9f\x98"};
  for (const std::string& text : texts) {
    std::string direct;
    const bool written = appendCanonicalString(direct, text);
    auto tree = writeCanonicalJson(nlohmann::json(text));
    // The label is dumped with the replace handler because a plain dump throws on invalid UTF-8.
    EXPECT_EQ(written, static_cast<bool>(tree)) << nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    if (written && tree) {
      EXPECT_EQ(direct, tree.value());
    }
  }
}

TEST(CanonicalJson, SecuritiesBodyIsTheTreeWritersText) {
  const std::vector<std::pair<std::string, std::string>> securities = {
      {"INF000X00001", "120"}, {"INF\"0\\2", "0.5"}, {"\u20b9\t", "1e+15"}};
  nlohmann::json list = nlohmann::json::array();
  // Quantity goes in first, yet isin must come out first: keys are sorted, while the securities
  // keep the order given.
  for (const auto& [isin, quantity] : securities) list.push_back({{"quantity", quantity}, {"isin", isin}});
  auto direct = writeSecuritiesBody(securities);
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct.value(), writeCanonicalJson({{"securities", list}}).value());
  EXPECT_EQ(writeSecuritiesBody({}).value(), R"({"securities":[]})");
  auto refused = writeSecuritiesBody({{"INF\xff", "1"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().description(), "A text in the request is not valid UTF-8.");
}

}  // namespace
}  // namespace ov
