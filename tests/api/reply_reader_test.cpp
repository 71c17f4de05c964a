// The one-pass reply readers against the tree readers they replace: the
// envelope judge (judgeReply) with the records' JSON constructors. Both must
// give the same record or the same error for every reply.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/ov_api_client.hpp"
#include "api/reply_reader.hpp"

namespace ov {
namespace {

using nlohmann::json;

// The tree readers, as the library read replies before.
Result<OvEligibility, OvAPIError> treeEligibility(int status, std::string_view body) {
  // judgeReply settles status, envelope and syntax first; its error is passed on untouched, and
  // the record's constructor sees nothing but the accepted data.
  auto judged = judgeReply(status, body);
  if (!judged) return judged.error();
  return OvEligibility(judged.value());
}
Result<OvLoanDetails, OvAPIError> treeLoanDetails(int status, std::string_view body) {
  auto judged = judgeReply(status, body);
  if (!judged) return judged.error();
  return OvLoanDetails(judged.value());
}
Result<SignInLinkData, OvAPIError> treeSignInLink(int status, std::string_view body) {
  auto judged = judgeReply(status, body);
  if (!judged) return judged.error();
  auto it = judged.value().find("redirectUrl");
  // A link that is absent or not a string is no error: the result is a record without one.
  if (it != judged.value().end() && it->is_string()) return SignInLinkData{it->get<std::string>()};
  return SignInLinkData{};
}

// Returns an AssertionResult, so a failed EXPECT_TRUE says which side read and which refused, or
// prints both errors, rather than just "false".
template <class T>
::testing::AssertionResult same(const Result<T, OvAPIError>& tree, const Result<T, OvAPIError>& direct) {
  if (static_cast<bool>(tree) != static_cast<bool>(direct)) {
    return ::testing::AssertionFailure() << "tree " << (tree ? "read a record" : "refused: " + tree.error().message)
                                         << ", one pass " << (direct ? "read a record" : "refused: " + direct.error().message);
  }
  if (tree) {
    if (!(tree.value() == direct.value())) return ::testing::AssertionFailure() << "the records differ";
    return ::testing::AssertionSuccess();
  }
  const auto& a = tree.error();
  const auto& b = direct.error();
  // The kind is compared separately so that the check does not depend on whether == on errors
  // covers it.
  if (!(a == b) || a.kind != b.kind) {
    auto describe = [](const OvAPIError& e) {
      std::string out = "\"" + e.message + "\" " + toString(e.kind) + " fieldErrors ";
      // An absent list and an empty one are different results, so the text tells them apart.
      if (!e.fieldErrors) return out + "absent";
      for (const auto& f : *e.fieldErrors) out += "[" + f + "]";
      return out;
    };
    return ::testing::AssertionFailure() << "errors differ: " << describe(a) << " / " << describe(b);
  }
  return ::testing::AssertionSuccess();
}

// Runs a body through all three readers under six statuses, 18 comparisons in all. A body written
// for one record thus also tests how the others treat foreign keys, and 0 stands beside the real
// HTTP codes as a status no server sends.
void expectSameEverywhere(const std::string& body) {
  for (int status : {200, 201, 400, 401, 503, 0}) {
    // The body is cut in the trace because some tests pass more than 100000 bytes.
    SCOPED_TRACE("status " + std::to_string(status) + ", body " + body.substr(0, 2000));
    EXPECT_TRUE(same(treeEligibility(status, body), readEligibilityReply(status, body)));
    EXPECT_TRUE(same(treeLoanDetails(status, body), readLoanDetailsReply(status, body)));
    EXPECT_TRUE(same(treeSignInLink(status, body), readSignInLinkReply(status, body)));
  }
}

// Puts data in as it is, without parsing, so a caller can also build an envelope around broken
// text.
std::string envelope(const std::string& data) { return R"({"isSuccess":true,"data":)" + data + "}"; }

// A reply that is not the lender's envelope is refused as unreadable, never
// read as an empty record.
TEST(ReplyReader, RepliesThatAreNotTheEnvelopeAreRefused) {
  const std::string dflt = "Orvik Samel request failed (HTTP 200).";
  // Keys of a record do not make up for a missing isSuccess, and text after a complete envelope
  // spoils it. "\xEF\xBB" is a byte order mark cut after two of its three bytes.
  const char* bodies[] = {
      R"([{"isSuccess":true,"data":{"portfolioEligible":true}}])",
      R"("isSuccess")",
      "42",
      "null",
      "{}",
      R"({"portfolioEligible":true,"borrowingPowerPaise":500})",
      R"({"lan":"L1","sanctionedAmountPaise":100})",
      R"({"isSuccess":true,"data":{}} trailing)",
      "\xEF\xBB",
      "",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    auto e = readEligibilityReply(200, body);
    auto l = readLoanDetailsReply(200, body);
    auto s = readSignInLinkReply(200, body);
    ASSERT_FALSE(e);
    ASSERT_FALSE(l);
    ASSERT_FALSE(s);
    for (const OvAPIError* error : {&e.error(), &l.error(), &s.error()}) {
      EXPECT_EQ(*error, OvAPIError(dflt, 200));
      EXPECT_EQ(error->kind, OvAPIError::Kind::server);
    }
  }
  // An envelope that says no stays the lender's refusal.
  auto refused = readEligibilityReply(200, R"({"isSuccess":false})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, OvAPIError::Kind::validation);
  // A byte order mark before the envelope is allowed.
  EXPECT_TRUE(readLoanDetailsReply(200, "\xEF\xBB\xBF" + envelope(R"({"lan":"L1"})")));
}

TEST(ReplyReader, ReadsTheRecordsAndTheLink) {
  auto e = readEligibilityReply(200, envelope(R"({
    "portfolioEligible": true, "reasons": ["ok", 7, 2.5, true, null], "borrowingPowerPaise": "+12345678",
    "securities": [
      {"isin": "INF001", "eligible": true, "effectiveHaircutBps": 5000.9, "marketValuePaise": 2000000,
       "contributionPaise": 1000000},
      {"isin": " INF002 ", "eligible": 1, "reasons": ["debt fund"], "effectiveHaircutBps": "2500",
       "marketValuePaise": "n/a", "contributionPaise": "0"},
      {"isin": "INF003", "marketValuePaise": null, "contributionPaise": 18446744073709551615}]})"));
  ASSERT_TRUE(e);
  // Reasons that are not strings become text: 7 gives "7", null gives "null". 5000.9 is cut to
  // 5000. Eligible needs a real true, so 1 reads as false. The haircut as text is absent, while
  // the amount "n/a" is 0 and a null market value is absent. 18446744073709551615 is clamped to
  // the largest signed 64-bit value.
  EXPECT_EQ(e.value(), OvEligibility(true, {"ok", "7", "2.5", "true", "null"}, 12345678,
                                     {OvSecurityEligibility("INF001", true, {}, 5000, 2000000, 1000000),
                                      OvSecurityEligibility(" INF002 ", false, {"debt fund"}, std::nullopt, 0, 0),
                                      OvSecurityEligibility("INF003", false, {}, std::nullopt, std::nullopt,
                                                            std::numeric_limits<std::int64_t>::max())}));

  auto l = readLoanDetailsReply(200, envelope(R"({"lan": " L 9 ", "currentStep": "\t", "interestRateBps": "10.5",
    "remainingAmountPaise": 2500, "availablePaise": 1, "sanctionedAmountPaise": -1e300})"));
  // Spaces around a text are kept, but a text of white space alone reads as absent.
  // remainingAmountPaise wins over availablePaise, giving 2500 and not 1, and -1e300 is clamped to
  // the smallest signed 64-bit value.
  ASSERT_TRUE(l);
  EXPECT_EQ(l->lan(), " L 9 ");
  EXPECT_FALSE(l->currentStep());
  EXPECT_FALSE(l->interestRateBps());
  EXPECT_EQ(l->availablePaise(), 2500);
  EXPECT_EQ(l->sanctionedPaise(), std::numeric_limits<std::int64_t>::min());

  auto s = readSignInLinkReply(201, envelope(R"({"redirectUrl": "https://a.example/sso?code=1"})"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->redirectUrl, "https://a.example/sso?code=1");
  // The last of repeated keys counts, as in a tree.
  auto twice = readSignInLinkReply(200, envelope(R"({"redirectUrl": "a", "redirectUrl": 5})"));
  // The later 5 replaces "a" although it is no string, so the link is absent; the reader must not
  // fall back to the earlier value.
  ASSERT_TRUE(twice);
  EXPECT_FALSE(twice->redirectUrl);
}

// Securities that give the same reasons share one list of them. Lists that
// differ in any text, or in length, are never shared, and every record reads
// as the tree reader reads it, also past the lists a reply keeps to compare.
TEST(ReplyReader, EqualReasonListsAreSharedAndNoOthers) {
  std::string securities = R"(
    {"isin": "A", "reasons": ["not listed", "debt fund"]},
    {"isin": "B", "reasons": ["not listed"]},
    {"isin": "C", "reasons": ["not listed", "debt fund"]},
    {"isin": "D", "reasons": ["not listed", "debt fund", "locked in"]},
    {"isin": "E", "reasons": ["not\u0020listed"]},
    {"isin": "F", "reasons": ["debt fund", "not listed"]},
    {"isin": "G", "reasons": ["7"]},
    {"isin": "H", "reasons": [7]},
    {"isin": "I", "reasons": []},
    {"isin": "J", "reasons": "not listed"})";
  // Twelve more distinct lists stand between the first security and the last, which repeats the
  // first one's reasons and must still share its list.
  for (int i = 0; i < 12; ++i) securities += R"(, {"isin": "K", "reasons": ["reason )" + std::to_string(i) + R"("]})";
  securities += R"(, {"isin": "L", "reasons": ["not listed", "debt fund"]})";
  const std::string body = envelope(R"({"securities": [)" + securities + "]}");
  auto e = readEligibilityReply(200, body);
  ASSERT_TRUE(e);
  EXPECT_TRUE(same(treeEligibility(200, body), e));
  const auto& s = e->securities();
  ASSERT_EQ(s.size(), 23u);
  // Gives the address of the list, so the comparisons below test whether two securities share one
  // object, not whether the texts are equal.
  auto list = [&](std::size_t i) { return &s[i].reasons(); };
  EXPECT_EQ(list(0), list(2));
  EXPECT_EQ(list(0), list(22));
  EXPECT_EQ(list(1), list(4));  // the same text, spelt with an escape
  // The second list is the start of the first, the fourth extends it, and the sixth has the same
  // texts in another order. A comparison that skipped length or order would join them.
  EXPECT_NE(list(0), list(1));
  EXPECT_NE(list(0), list(3));
  EXPECT_NE(list(0), list(5));
  // The text "7" and the number 7 give equal reasons. Contents alone are compared here, so the
  // test does not demand that these two share a list.
  EXPECT_EQ(s[6].reasons(), s[7].reasons());
  // An empty array and a plain string in place of an array both give no reasons.
  EXPECT_TRUE(s[8].reasons().empty());
  EXPECT_TRUE(s[9].reasons().empty());
  for (std::size_t i = 10; i < 22; ++i) EXPECT_EQ(s[i].reasons(), std::vector<std::string>{"reason " + std::to_string(i - 10)});
  // A copy reads the same, and so does a record made from its own list.
  const OvSecurityEligibility copy = s[0];
  EXPECT_EQ(copy, OvSecurityEligibility("A", false, {"not listed", "debt fund"}, std::nullopt, std::nullopt, 0));
  // Equality must look at the reasons' contents, since the two records are equal in everything
  // else.
  EXPECT_FALSE(copy == OvSecurityEligibility("A", false, {"not listed"}, std::nullopt, std::nullopt, 0));
}

// The cases of the records' own reader tests, each in an envelope.
TEST(ReplyReader, RecordReaderCasesReadAlike) {
  // The expected results are not written down; the tree readers supply them. Nested reasons such
  // as {"b": 2.50, "a": "x"} are a hard case: a tree has sorted the keys and lost the spelling
  // 2.50, while a one-pass reader still sees both as sent.
  const char* data[] = {
      "{}",
      R"({"portfolioEligible": true, "borrowingPowerPaise": 0.9})",
      R"({"portfolioEligible": "true", "borrowingPowerPaise": "12.5"})",
      R"({"securities": [{"isin": "A"}, {"isin": "B"}, "C"]})",
      R"({"securities": [{"isin": "A"}, null]})",
      R"({"securities": [[{"isin": "A"}]]})",
      R"({"securities": {"isin": "A"}})",
      R"({"securities": [{"effectiveHaircutBps": true, "marketValuePaise": false}]})",
      R"({"securities": [{"effectiveHaircutBps": [1], "marketValuePaise": []}]})",
      R"({"securities": [{"marketValuePaise": 9223372036854775807}, {"marketValuePaise": 9223372036854775807}]})",
      R"({"lan": "   "})", R"({"lan": "\t\u00a0"})", R"({"lan": 12345})", R"({"lan": "\n"})",
      R"({"interestRateBps": "+1050", "sanctionedAmountPaise": "1050"})",
      R"({"interestRateBps": "", "sanctionedAmountPaise": []})",
      R"({"interestDuePaise": -9223372036854775807, "outstandingChargesPaise": -10})",
      R"({"reasons": "single"})",
      R"({"reasons": [[1, {"b": 2.50, "a": "x"}], {"k": [true]}]})",
      R"({"securities": [{"reasons": [{"z": 1, "a": [0.1]}]}]})",
      // A security's members in forms other than the usual text, boolean and whole number.
      R"({"securities": [{"isin": 5, "eligible": "true", "contributionPaise": "500", "marketValuePaise": 1e3,
                          "effectiveHaircutBps": 9223372036854775808}]})",
      R"({"securities": [{"isin": null, "eligible": 1, "contributionPaise": -0, "marketValuePaise": null,
                          "effectiveHaircutBps": 2.9}, {"contributionPaise": 18446744073709551615, "isin": "\u0041"}]})",
      // Names near the records' own: with a colon, empty, spaced, longer; then
      // with escapes, which may spell a record's name.
      R"({"securities": [{"isin" : "A", "isin:": "B", "": "C", " isin": "D", "isinx": "E", "isi": "F"}]})",
      R"({"securities": [{"isin": "A", "is\u0069n"  :  "B"}, {"is\u0069n": "C", "isin": "D"}]})",
      R"({"securities": [{"isin": "A", "isin\"": "B", "\"isin": "C", "i\\sin": "D", "isin\\": "E"}]})",
      R"({"borrowingPowerPaise" :5, "borrowingPowerPaise\u0000": 6, "portfolioEligible"
          :
          true})",
  };
  for (const char* d : data) expectSameEverywhere(envelope(d));
}

TEST(ReplyReader, FieldErrorsAndRefusalsReadAlike) {
  // Covers repeated keys, where the last one counts, also when it turns true into false or data
  // into null. The escaped names spell isSuccess, data and lan, so names have to be compared after
  // decoding. 18446744073709551616 is one more than an unsigned 64-bit integer holds.
  const char* bodies[] = {
      R"({"isSuccess":false,"message":"Check your PAN.","fieldErrors":[{"fieldName":"pan","errorMessage":"is invalid"}]})",
      R"({"fieldErrors":[{"errorMessage":"x"},{"fieldName":"y"},{"fieldName":7,"errorMessage":1.5},{"fieldName":"q","errorMessage":2.0}]})",
      R"({"fieldErrors":[]})",
      R"({"fieldErrors":[{"fieldName":"a","errorMessage":"b"},"c"]})",
      R"({"fieldErrors":{"fieldName":"a"}})",
      R"({"fieldErrors":[{"fieldName":[["a",{"b":null}]],"errorMessage":{"z":1,"a":2}}]})",
      R"({"fieldErrors":[{"fieldName":true,"errorMessage":null,"fieldName":18446744073709551616}]})",
      R"({"message":5,"message":"second"})",
      R"({"isSuccess":true,"isSuccess":false,"data":{"redirectUrl":"x"}})",
      R"({"isSuccess":1.0,"data":[1],"data":{"lan":"L"}})",
      R"({"isSuccess":1,"data":{"lan":"L"},"data":null})",
      R"({"is\u0053uccess":true,"\u0064ata":{"l\u0061n":"L"}})",
  };
  for (const char* body : bodies) expectSameEverywhere(body);
}

// Texts that a tree parser refuses are refused here too, wherever they sit,
// also inside values the records never look at.
TEST(ReplyReader, TextThatIsNotJsonReadsAlike) {
  // The envelope adds two levels of its own, so 62 brackets make a reply 64 levels deep and 63
  // make it 65. The pair tests both sides of that depth.
  const std::string deep63 = std::string(62, '[') + std::string(62, ']');
  const std::string deep64 = std::string(63, '[') + std::string(63, ']');
  // Some entries are valid JSON, such as -0, 1e-400, the oversized integers and the last one with
  // white space around it. Accepting too little is as much a difference as accepting too much.
  const char* bodies[] = {
      R"({"isSuccess":true,"data":{},"x":tru})",
      R"({"isSuccess":true,"data":{},"x":nul})",
      R"({"isSuccess":true,"data":{},"x":01})",
      R"({"isSuccess":true,"data":{},"x":1e400})",
      R"({"isSuccess":true,"data":{},"x":1e-400})",
      R"({"isSuccess":true,"data":{},"x":-0})",
      R"({"isSuccess":true,"data":{},"x":[1,]})",
      R"({"isSuccess":true,"data":{},"x":"\ud800"})",
      R"({"isSuccess":true,"data":{},"x":"\x"})",
      "{\"isSuccess\":true,\"data\":{},\"x\":\"a\tb\"}",
      "{\"isSuccess\":true,\"data\":{},\"x\":\"\xff\"}",
      R"({"isSuccess":true,"data":{"securities":[{"isin":"\x"}]}})",
      R"({"isSuccess":true,"data":{"securities":[{"is\xn":"A"}]}})",
      R"({"isSuccess":true,"data":{"x\ud800":1}})",
      R"({"isSuccess":true,"data":{"securities":[{"eligible":tru}]}})",
      R"({"isSuccess":true,"data":{"securities":[{"contributionPaise":1.}]}})",
      R"({"isSuccess":true,"data":{"securities":[{"marketValuePaise":-}]}})",
      R"({"isSuccess":true,"data":{"borrowingPowerPaise":18446744073709551616}})",
      R"({"isSuccess":true,"data":{"borrowingPowerPaise":-9223372036854775809}})",
      R"({"isSuccess":true,"data":{"borrowingPowerPaise":123456789012345678901234567890}})",
      R"({"isSuccess":true,"data":{}}{})",
      R"({"isSuccess":true,"data":{}}})",
      "\xEF\xBB\xBF\xEF\xBB\xBF{\"isSuccess\":true}",
      " \n\t{\"isSuccess\" : true , \"data\" : { } } \r\n",
  };
  for (const char* body : bodies) expectSameEverywhere(body);
  expectSameEverywhere(envelope(R"({"reasons":)" + deep63 + "}"));
  expectSameEverywhere(envelope(R"({"reasons":)" + deep64 + "}"));
  expectSameEverywhere(R"({"fieldErrors":[{"fieldName":)" + deep64 + "}]}");
  // A hundred thousand open brackets must end in an ordinary refusal; a reader that called itself
  // for each level could run out of stack.
  expectSameEverywhere(R"({"isSuccess":false,"x":)" + std::string(100000, '[') + "}");
}

// Random replies made of the records' keys and awkward values, and texts cut
// or changed here and there.
class ReplyGenerator {
 public:
  // The same seed repeats the same replies with one build. Another standard library may map the
  // numbers differently, and the order in which operands of + draw from the generator is left to
  // the compiler.
  explicit ReplyGenerator(std::uint32_t seed) : rng_(seed) {}

  std::string reply() {
    std::string out;
    const int kind = pick(10);
    // One reply in ten is a bare value, which is usually no object at all.
    if (kind == 0) return value(0);
    out += '{';
    const int n = pick(5);
    bool first = true;
    // Puts a comma before each member but the first, so callers can leave out any member and the
    // text stays well formed.
    auto member = [&](const std::string& key, const std::string& v) {
      if (!first) out += ',';
      first = false;
      out += space() + "\"" + key + "\"" + space() + ":" + space() + v;
    };
    // pick(n) is zero once in n calls, so five objects in six get isSuccess and at least three
    // quarters of those say true. Without this weight most replies would be refused before a
    // record is read.
    if (pick(6)) member("isSuccess", pick(4) ? "true" : value(2));
    if (pick(6)) member("data", pick(5) ? data() : value(1));
    if (pick(3) == 0) member("message", pick(2) ? "\"No.\"" : value(2));
    if (pick(3) == 0) member("fieldErrors", fieldErrors());
    // These come after the known members and may repeat one in escaped spelling, which tests that
    // the later value counts.
    for (int i = 0; i < n; ++i) member(key(), value(1));
    out += '}';
    return out;
  }

  // The same text damaged in one place.
  std::string damage(std::string text) {
    // pick needs at least 1, so an empty text has no place to damage.
    if (text.empty()) return text;
    // A byte position, not a character, so the damage can split a UTF-8 sequence or an escape.
    const std::size_t at = static_cast<std::size_t>(pick(static_cast<int>(text.size())));
    switch (pick(5)) {
      case 0: text.resize(at); break;
      // The literal holds 19 characters, so pick(19) reaches the last one but not the closing NUL.
      // The damaged text may still be valid JSON, for instance when the change falls inside a
      // string.
      case 1: text[at] = "{}[],:\"\\ 0-eE.tfn\x01\xff"[pick(19)]; break;
      case 2: text.erase(at, 1); break;
      case 3: text.insert(at, pick(2) ? "," : "\xEF\xBB\xBF"); break;
      default: text += pick(2) ? " x" : "}"; break;
    }
    return text;
  }

 private:
  // Gives 0 to n - 1, each equally likely; n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // Three times in four nothing, otherwise one of the four characters JSON allows as white space.
  std::string space() { return pick(4) ? "" : std::string(" \n\t\r").substr(static_cast<std::size_t>(pick(4)), 1); }

  // Names of all the records are mixed, so an object often holds keys that belong elsewhere, and
  // repeats are not prevented. The doubled backslash puts the escape itself into the reply, for
  // the reader to decode.
  std::string key() {
    static const char* keys[] = {"portfolioEligible", "reasons", "borrowingPowerPaise", "securities", "isin",
                                 "eligible", "effectiveHaircutBps", "marketValuePaise", "contributionPaise", "lan",
                                 "currentStep", "applicationStatus", "sanctionedAmountPaise", "remainingAmountPaise",
                                 "interestRateBps", "interestDuePaise", "outstandingChargesPaise", "redirectUrl",
                                 "availablePaise", "x", "is\\u0053uccess", "l\\u0061n", "fieldName", "errorMessage"};
    return keys[pick(static_cast<int>(std::size(keys)))];
  }

  std::string number() {
    static const char* numbers[] = {"0", "-0", "1", "-1", "12.9", "-12.9", "1e2", "1E-2", "2.5e+3", "0.1",
                                    "9223372036854775807", "9223372036854775808", "-9223372036854775808",
                                    "-9223372036854775809", "18446744073709551615", "18446744073709551616",
                                    "1e15", "999999999999999.5", "1e300", "-1e300", "1e-400", "1.0", "3.0",
                                    "123456789012345678901234567890", "5e-324", "1.7976931348623157e308"};
    // One number in three is random between -2147483648 and 2147483647; the others come from the
    // table, which gathers the edges of the 64-bit ranges and of double.
    if (pick(3) == 0) return std::to_string(static_cast<long long>(rng_()) - (1ll << 31));
    return numbers[pick(static_cast<int>(std::size(numbers)))];
  }

  // The entries are finished JSON, quotes and escapes included, so they can be put into a reply
  // without further escaping.
  std::string text() {
    static const char* texts[] = {"\"\"", "\"  \"", "\"\\t\"", "\"\\n\"", "\"\\u00a0\"", "\"\\u2003x\"",
                                  "\"INF000X00001\"", "\" L 9 \"", "\"500\"", "\"+500\"", "\"-12\"", "\"12.5\"",
                                  "\" 5\"", "\"n/a\"", "\"\\\"q\\\"\"", "\"\\ud83d\\ude00\"", "\"\xe2\x82\xb9\"",
                                  "\"9223372036854775808\"", "\"-9223372036854775808\"", "\"a\\/b\""};
    return texts[pick(static_cast<int>(std::size(texts)))];
  }

  std::string value(int depth) {
    // Beyond depth 5 the draw stops at 4, which leaves scalars alone and so ends the recursion.
    // Callers pass a higher starting depth to keep nested values small.
    const int k = depth > 5 ? pick(5) : pick(8);
    switch (k) {
      case 0: return number();
      case 1: return text();
      case 2: return pick(2) ? "true" : "false";
      case 3: return "null";
      case 4: return number();
      case 5: {
        std::string out = "[";
        for (int i = 0, n = pick(4); i < n; ++i) out += (i ? "," : "") + space() + value(depth + 1);
        return out + "]";
      }
      default: {
        std::string out = "{";
        // The std::string is needed because two plain literals cannot be added; in the array case
        // above, space() already supplies a string.
        for (int i = 0, n = pick(4); i < n; ++i) out += std::string(i ? "," : "") + "\"" + key() + "\":" + value(depth + 1);
        return out + "}";
      }
    }
  }

  std::string security() {
    std::string out = "{";
    for (int i = 0, n = pick(7); i < n; ++i) out += std::string(i ? "," : "") + "\"" + key() + "\":" + value(3);
    return out + "}";
  }

  std::string data() {
    std::string out = "{";
    for (int i = 0, n = pick(8); i < n; ++i) {
      const std::string k = key();
      std::string v;
      // Two times in three securities is a proper array. Otherwise the last branch gives it any
      // value, so wrong types are tested under this name too.
      if (k == "securities" && pick(3)) {
        v = "[";
        // About one element in eight is an arbitrary value instead of a security, to see that both
        // readers treat a stray element alike.
        for (int j = 0, m = pick(5); j < m; ++j) v += (j ? "," : "") + (pick(8) ? security() : value(3));
        v += "]";
      } else if (k == "reasons" && pick(2)) {
        v = "[";
        for (int j = 0, m = pick(4); j < m; ++j) v += (j ? "," : "") + (pick(4) ? text() : value(4));
        v += "]";
      } else {
        v = value(2);
      }
      out += std::string(i ? "," : "") + "\"" + k + "\":" + space() + v;
    }
    return out + "}";
  }

  std::string fieldErrors() {
    // One time in five the whole member is an arbitrary value; inside a proper list, one entry in
    // eight is.
    if (pick(5) == 0) return value(1);
    std::string out = "[";
    for (int i = 0, n = pick(4); i < n; ++i) {
      if (pick(8) == 0) {
        out += (i ? "," : "") + value(2);
        continue;
      }
      out += std::string(i ? "," : "") + "{\"fieldName\":" + (pick(3) ? text() : value(3)) +
             ",\"errorMessage\":" + (pick(3) ? text() : value(3)) + "}";
    }
    return out + "]";
  }

  // All draws come from this one state, so adding or removing a draw anywhere changes every reply
  // after it.
  std::mt19937 rng_;
};

TEST(ReplyReader, GeneratedRepliesReadAlike) {
  ReplyGenerator generate(20261216);
  int refusedByBoth = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string body = generate.reply();
    // Damages every third reply, 1000 of the 3000.
    if (i % 3 == 1) body = generate.damage(std::move(body));
    expectSameEverywhere(body);
    if (!judgeReply(200, body)) ++refusedByBoth;
    // Stops at the first reply that differs, so the log shows that one and not thousands.
    if (HasFailure()) break;
  }
  // The set holds both kinds: replies read into records and replies refused.
  EXPECT_GT(refusedByBoth, 300);
  // If nearly all replies were refused, or nearly none, the comparisons above would prove little.
  // The bounds, a tenth from either end of 3000, catch a generator that has drifted that far.
  EXPECT_LT(refusedByBoth, 2700);
}

// Seed inputs kept for the fuzz targets, when there are any.
TEST(ReplyReader, FuzzCorpusReadsAlike) {
  namespace fs = std::filesystem;
  const fs::path corpus = fs::path(OVJ_SOURCE_DIR) / "fuzz" / "corpus";
  // A source tree without the corpus is no failure; the test reports itself as skipped.
  if (!fs::exists(corpus)) GTEST_SKIP() << "no fuzz corpus in " << corpus;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    // Binary mode keeps line ends and other bytes as they are in the file.
    std::ifstream in(entry.path(), std::ios::binary);
    // The parentheses around the first iterator keep the line from being parsed as a function
    // declaration.
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().string());
    expectSameEverywhere(body);
    // An input may be a whole reply or just the data of one, so each is also read inside an
    // envelope.
    expectSameEverywhere(envelope(body));
  }
}

}  // namespace
}  // namespace ov
