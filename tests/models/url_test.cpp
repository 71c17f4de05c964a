/*
 * URL references are split into components, refused when malformed, reduced to an origin, and
 * compared for equality. Splitting decodes percent escapes in host, path and query, yet the object
 * also keeps the text it was given, and equality rests on that text. Letter case survives parsing
 * and is lowered only when the origin is built.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "text/url.hpp"

namespace ov {
namespace {

using Items = std::optional<std::vector<QueryItem>>;
using Text = std::optional<std::string>;

struct UrlCase {
  const char* text;
  Text scheme;
  Text host;
  std::optional<std::uint16_t> port;
  std::string path;
  // Nullopt means there was no "?", an empty vector that nothing followed it. An item without "="
  // has no value, while "k=" has an empty one.
  Items items;
  Text fragment;
};

TEST(UrlParse, SplitsComponentsAsWritten) {
  // The query is split before it is decoded. In "n%61me=v%26w+x&=e&&k=" the escaped "&" therefore
  // stays inside the first value, giving name = "v&w+x". Next come an item with an empty name and
  // value "e", then k with an empty value; the gap in "&&" yields no item.
  const UrlCase cases[] = {
      {"https://Lender.Example:8443/sso?code=abc&x#top", "https", "Lender.Example", 8443, "/sso",
       Items{{{"code", "abc"}, {"x", std::nullopt}}}, "top"},
      {"HTTP://h", "HTTP", "h", std::nullopt, "", std::nullopt, std::nullopt},
      {"http://h:/p", "http", "h", std::nullopt, "/p", std::nullopt, std::nullopt},
      {"yourapp://", "yourapp", "", std::nullopt, "", std::nullopt, std::nullopt},
      {"file:///etc/x", "file", "", std::nullopt, "/etc/x", std::nullopt, std::nullopt},
      {"yourapp:loan-done", "yourapp", std::nullopt, std::nullopt, "loan-done", std::nullopt, std::nullopt},
      {"about:blank", "about", std::nullopt, std::nullopt, "blank", std::nullopt, std::nullopt},
      {"/loan-process/kyc?a=1", std::nullopt, std::nullopt, std::nullopt, "/loan-process/kyc",
       Items{{{"a", "1"}}}, std::nullopt},
      {"//cdn.example/x", std::nullopt, "cdn.example", std::nullopt, "/x", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt, "", std::nullopt, std::nullopt},
      {"http://[::1]:8080/p", "http", "[::1]", 8080, "/p", std::nullopt, std::nullopt},
      {"http://127.0.0.1/", "http", "127.0.0.1", std::nullopt, "/", std::nullopt, std::nullopt},
      {"http://u:p@h/", "http", "h", std::nullopt, "/", std::nullopt, std::nullopt},
      // Percent-decoding of host, path and query; "+" stays.
      {"http://%41b.example/a%2Fb%20c?n%61me=v%26w+x&=e&&k=", "http", "Ab.example", std::nullopt, "/a/b c",
       Items{{{"name", "v&w+x"}, {"", "e"}, {"k", ""}}}, std::nullopt},
      {"http://h/p?", "http", "h", std::nullopt, "/p", Items{std::vector<QueryItem>{}}, std::nullopt},
      {"http://h/p?a=b=c#", "http", "h", std::nullopt, "/p", Items{{{"a", "b=c"}}}, ""},
      {"http://h/p#f?x=1", "http", "h", std::nullopt, "/p", std::nullopt, "f?x=1"},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.text);
    // A refused text must end the test here, because the lines below dereference the result.
    ASSERT_TRUE(url.has_value()) << c.text;
    EXPECT_EQ(url->scheme(), c.scheme) << c.text;
    EXPECT_EQ(url->host(), c.host) << c.text;
    EXPECT_EQ(url->port(), c.port) << c.text;
    EXPECT_EQ(url->path(), c.path) << c.text;
    EXPECT_EQ(url->queryItems(), c.items) << c.text;
    EXPECT_EQ(url->fragment(), c.fragment) << c.text;
    EXPECT_EQ(url->text(), c.text);
  }
}

TEST(UrlParse, RefusesTextThatIsNoUrlReference) {
  const std::string nul("http://h/\0x", 11);
  // Among the refusals are a port above 65535, a port with a letter, a cut-off escape, an unclosed
  // IPv6 bracket and a scheme that starts with a digit.
  const char* bad[] = {
      "http://h/a b",   " http://h/",      "http://h/\n",    "http://h/%zz", "http://h/%4",
      "http://[::1/",   "http://h:99999/", "http://h:8x/",   "1http://h/",   "http://h/<script>",
      "http://h/\"q\"", "ht tp://h",
  };
  for (const char* text : bad) {
    EXPECT_FALSE(Url::parse(text).has_value()) << '"' << text << '"';
  }
  EXPECT_FALSE(Url::parse(nul).has_value());
}

TEST(UrlParse, UserinfoIsKeptApartFromTheHost) {
  // What stands before "@" looks like a host but is user info; the host is what follows it.
  const auto url = Url::parse("https://lender.example@evil.example/sso?code=1");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->host(), "evil.example");
  EXPECT_EQ(url->user(), "lender.example");
}

TEST(UrlOrigin, JoinsLowerCasedSchemeHostAndWrittenPort) {
  const struct {
    const char* text;
    // Empty when the scheme is missing or the host is missing or empty. A written port is kept
    // even if it is the scheme's default, as with 80 for http.
    const char* origin;
  } cases[] = {
      {"HTTPS://Lender.Example/sso", "https://lender.example"},
      {"http://127.0.0.1:8080/x?y", "http://127.0.0.1:8080"},
      {"http://[::1]:80/", "http://[::1]:80"},
      {"yourapp:loan-done", ""},
      {"yourapp:///x", ""},
      {"/relative", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Url::parse(c.text)->origin(), c.origin) << c.text;
  }
}

TEST(UrlEquality, ComparesTheText) {
  EXPECT_EQ(*Url::parse("http://h/p"), *Url::parse("http://h/p"));
  // The two differ only in the case of the scheme, which is enough to make them unequal although
  // their origins would be the same.
  EXPECT_FALSE(*Url::parse("http://h/p") == *Url::parse("HTTP://h/p"));
}

}  // namespace
}  // namespace ov
