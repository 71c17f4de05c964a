/*
 * Partner return links are parsed to a scheme, host and path, matched against visited URLs, and
 * read for query values, each from a table of cases. Parsing yields the normal form that matching
 * then compares, so a change to what the first table accepts or drops also changes which URLs
 * match. Reading a completion is separate: it takes the raw URL text and works even where there is
 * no scheme, as its relative URL shows.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ovjourney/return_link.hpp"

namespace ov {
namespace {

struct ParseCase {
  const char* text;
  // An empty optional means that parse must refuse the text.
  std::optional<ReturnLink> link;
};

TEST(ReturnLinkParse, NormalisesSchemeHostAndPath) {
  const ReturnLink loanDone{"yourapp", "loan-done", ""};
  const ParseCase cases[] = {
      {"yourapp://loan-done", loanDone},
      {"  yourapp://loan-done \t", loanDone},
      {"\u00a0\u3000yourapp://loan-done\u2003", loanDone},  // Unicode space separators
      {"YourApp://LOAN-Done", loanDone},
      {"yourapp://loan-done/", loanDone},
      {"yourapp://loan-done:8080?status=live#top", loanDone},
      {"yourapp://user:pw@loan-done", loanDone},
      {"yourapp:loan-done", ReturnLink{"yourapp", "", "loan-done"}},
      {"yourapp://host/done///", ReturnLink{"yourapp", "host", "/done"}},
      {"yourapp://host/", ReturnLink{"yourapp", "host", ""}},
      {"yourapp:///Done/", ReturnLink{"yourapp", "", "/Done"}},
      {"https://Partner.example/Loan/Return", ReturnLink{"https", "partner.example", "/Loan/Return"}},
      {"yourapp://%4C%6Fan-done/a%20b", ReturnLink{"yourapp", "loan-done", "/a b"}},
      {"com.partner.app+x://done", ReturnLink{"com.partner.app+x", "done", ""}},
      // Absent: no host and no path left, no scheme, not a URL, blocked schemes.
      {"yourapp://", std::nullopt},
      {"yourapp:///", std::nullopt},
      {"yourapp:", std::nullopt},
      {"yourapp://?status=live", std::nullopt},
      {"loan-done", std::nullopt},
      {"/loan-done", std::nullopt},
      {"//loan-done/x", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"yourapp://loan done", std::nullopt},
      {"\nyourapp://loan-done", std::nullopt},  // line breaks are not trimmed
      {"yourapp://loan-done\n", std::nullopt},
      {"about:blank", std::nullopt},
      {"ABOUT:blank", std::nullopt},
      {"data:text/html,hi", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"File://host/x", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"JavaScript://host/x", std::nullopt},
      {"vbscript:msgbox", std::nullopt},
      {"blob:https://a/b", std::nullopt},
      {"content://media/x", std::nullopt},
  };
  for (const auto& c : cases) {
    // The quotes make leading and trailing blanks visible in a failure message.
    EXPECT_EQ(ReturnLink::parse(c.text), c.link) << '"' << c.text << '"';
  }
}

TEST(ReturnLinkMatches, ComparesNormalFormsOnly) {
  // Dereferenced without a check, which relies on this text being accepted in the parse table
  // above.
  const ReturnLink link = *ReturnLink::parse("yourapp://loan-done");
  const struct {
    const char* url;
    bool matches;
  } cases[] = {
      {"yourapp://loan-done", true},
      {"yourapp://loan-done?status=live&lan=L1#frag", true},
      {"yourapp://LOAN-DONE/", true},
      {"YOURAPP://loan-done", true},
      {"yourapp://loan-done:99", true},
      {"yourapp://loan-done/extra", false},
      {"otherapp://loan-done", false},
      {"https://loan-done", false},
      {"yourapp:loan-done", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(link.matches(c.url), c.matches) << c.url;
  }
  // The port is no part of the normal form, so a link written with 8443 matches a URL with 9000
  // and one with no port.
  const ReturnLink web = *ReturnLink::parse("https://partner.example:8443/done");
  EXPECT_TRUE(web.matches("https://partner.example:9000/done/"));
  EXPECT_TRUE(web.matches("https://partner.example/done"));
  EXPECT_FALSE(web.matches("https://partner.example/Done"));  // the path keeps its case
  EXPECT_FALSE(web.matches("http://partner.example/done"));
}

TEST(ReturnLinkQuery, FirstItemOfTheNameDecides) {
  // The first "lan" has no value and the first "empty" has an empty one. Both must give nullopt
  // instead of falling through to the later "L2" and "late". "Status" differs from "status" by
  // case and so is a different name.
  const std::vector<QueryItem> items = {
      {"lan", std::nullopt}, {"lan", "L2"}, {"status", "live"}, {"Status", "x"}, {"empty", ""},
      {"empty", "late"},
  };
  EXPECT_EQ(ReturnLink::queryValue(items, "status"), "live");
  EXPECT_EQ(ReturnLink::queryValue(items, "lan"), std::nullopt);
  EXPECT_EQ(ReturnLink::queryValue(items, "empty"), std::nullopt);
  EXPECT_EQ(ReturnLink::queryValue(items, "STATUS"), std::nullopt);
  EXPECT_EQ(ReturnLink::queryValue(items, "missing"), std::nullopt);
  EXPECT_EQ(ReturnLink::queryValue({}, "status"), std::nullopt);
}

TEST(ReturnLinkCompletion, ReadsStatusAndLanFromTheQuery) {
  const struct {
    const char* url;
    // The status comes first, then the lan. A missing or empty status reads as "pending", a
    // missing or empty lan as nullopt.
    ReturnLink::Completion completion;
  } cases[] = {
      {"yourapp://loan-done", {"pending", std::nullopt}},
      {"yourapp://loan-done?", {"pending", std::nullopt}},
      {"yourapp://loan-done?status=", {"pending", std::nullopt}},
      {"yourapp://loan-done?status", {"pending", std::nullopt}},
      {"yourapp://loan-done?status=&status=live", {"pending", std::nullopt}},
      {"yourapp://loan-done?status=LIVE", {"LIVE", std::nullopt}},
      {"yourapp://loan-done?status=live&lan=LAN%20001", {"live", "LAN 001"}},
      {"yourapp://loan-done?lan=L1&status=a+b", {"a+b", "L1"}},
      {"yourapp://loan-done?lan=&status=live", {"live", std::nullopt}},
      {"yourapp://loan-done#status=live", {"pending", std::nullopt}},
      {"/relative?status=live", {"live", std::nullopt}},
      {"not a url?status=live", {"pending", std::nullopt}},
  };
  // Values are percent-decoded but keep their case and their "+": "LAN%20001" becomes "LAN 001"
  // and "a+b" stays. A status after "#" belongs to the fragment and is ignored. The spaces in "not
  // a url?status=live" make it no URL at all, so its status is not read either.
  for (const auto& c : cases) {
    EXPECT_EQ(ReturnLink::readCompletion(c.url), c.completion) << c.url;
  }
}

}  // namespace
}  // namespace ov
