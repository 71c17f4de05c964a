/*
 * Runs the facade's requests against scripted replies and compares the exact request sent and the
 * exact result or error returned. A test sets up a harness, which installs a manual executor in
 * the shared OvJourney, configures it with the scripted transport and scripts a reply; await then
 * runs UI tasks until the completion arrives, and the recorded request is read back. The sign-in
 * link check at the end needs no harness, as it takes its environment as an argument.
 */
#include <cmath>

#include "facade/facade_harness.hpp"
#include "facade/facade_state.hpp"
#include "ovjourney/log.hpp"

namespace ov {
namespace {

using nlohmann::json;
using testing::FacadeHarness;
using testing::ScriptedTransport;

const char* kOk = R"({"isSuccess":true,"data":{}})";

// The signature is captured by value, so the signer stays usable after this function has returned.
OvSigner fixedSigner(std::string signature = "sig") {
  return [signature](const OvSignRequest&, std::stop_token, auto done) { done(signature); };
}

// The base constructor installs the manual executor before configure runs here. The configuration
// lives in the shared OvJourney and is not undone by the destructor, which takes away just the
// executor, so a test that needs certain settings must build its own.
struct Configured : FacadeHarness {
  explicit Configured(const OvEnvironment& env = OvEnvironment::uat(), std::string clientId = "client-1",
                      OvSigner signer = fixedSigner()) {
    auto r = OvJourney::configure(env, "Acme Invest", std::move(clientId), "acme://loan-done", std::move(signer),
                                  false, transport);
    EXPECT_TRUE(r);
  }
  HttpRequest lastRequest() const {
    auto all = transport->requests();
    EXPECT_FALSE(all.empty());
    return all.empty() ? HttpRequest{} : all.back();
  }
  // Compares names with exact case and returns the first match. The marker tells an absent header
  // from one sent empty.
  std::string header(const HttpRequest& r, const std::string& name) const {
    for (const auto& [k, v] : r.headers)
      if (k == name) return v;
    return "<missing>";
  }
};

// The refused calls pass dev and debug true, which differ from the starting uat and false, so the
// checks after them would show a refused call that had changed part of the configuration.
TEST(Configure, ChecksReturnUrlFirstThenClientIdAndKeepsTheEarlierConfiguration) {
  Configured h(OvEnvironment::uat(), " \t client-1\u00a0 ");
  const std::string urlMessage =
      "returnURL must be the app return URL registered with Orvik Samel, e.g. \"yourapp://loan-done\".";
  struct Case {
    std::string clientId, returnURL, message;
  };
  const std::string controlMessage = "clientId must not contain line breaks or other control characters.";
  // The first row is wrong in both fields and must report the URL. An id of a space, a tab and
  // U+3000 counts as empty, but a line break is not trimmed, so "\nid-2" is refused for its
  // control character. The explicit length 4 keeps the NUL and the x after it, which a plain
  // literal would cut off.
  for (const auto& c : std::vector<Case>{{"", "not a url", urlMessage},
                                          {"id", "", urlMessage},
                                          {" \t\u3000", "acme://done", "clientId must not be empty."},
                                          {"\nid-2", "acme://done", controlMessage},
                                          {"id\r\nX-Other: 1", "acme://done", controlMessage},
                                          {std::string("id\0x", 4), "acme://done", controlMessage},
                                          {"id\x7f", "acme://done", controlMessage}}) {
    auto r = OvJourney::configure(OvEnvironment::dev(), "Other", c.clientId, c.returnURL, fixedSigner(), true,
                                  h.transport);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), OvAPIError(c.message));
  }
  // Without a partner name or a signer nothing later could work.
  for (const std::string& name : {std::string(), std::string(" \t")}) {
    auto r = OvJourney::configure(OvEnvironment::dev(), name, "id", "acme://done", fixedSigner(), true, h.transport);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), OvAPIError("partnerName must not be empty."));
  }
  auto noSigner = OvJourney::configure(OvEnvironment::dev(), "Other", "id", "acme://done", OvSigner(), true, h.transport);
  ASSERT_FALSE(noSigner);
  EXPECT_EQ(noSigner.error(), OvAPIError("signer must be set."));
  EXPECT_EQ(OvJourney::environment(), OvEnvironment::uat());
  EXPECT_EQ(OvJourney::partnerName(), "Acme Invest");
  EXPECT_FALSE(OvJourney::debug());

  // The client id is sent trimmed of spaces, tabs and no-break spaces.
  h.transport->script(ScriptedTransport::json(200, kOk));
  ASSERT_TRUE(h.await<OvLoanDetails>([](auto c) { OvJourney::fetchLoanDetails(OvCustomer("p", "c"), c); }));
  EXPECT_EQ(h.header(h.lastRequest(), "X-Client-Id"), "client-1");
}

TEST(Configure, ReconfigurationReplacesEverything) {
  Configured h;
  auto local = OvEnvironment::local("127.0.0.1:9");
  ASSERT_TRUE(local);
  ASSERT_TRUE(OvJourney::configure(*local, " Other ", "id-2", "acme://done", fixedSigner(), true, h.transport));
  EXPECT_EQ(OvJourney::environment(), *local);
  // Unlike the client id, the partner name keeps its outer spaces, though one of nothing but
  // blanks is refused.
  EXPECT_EQ(OvJourney::partnerName(), " Other ");
  EXPECT_TRUE(OvJourney::debug());
  EXPECT_TRUE(OvJourney::isConfigured());
  ASSERT_TRUE(h.await<OvLoanDetails>([](auto c) { OvJourney::fetchLoanDetails(OvCustomer("p", "c"), c); }));
  auto r = h.lastRequest();
  EXPECT_EQ(r.url, "http://127.0.0.1:9/core/api/v1/customer/details");
  EXPECT_EQ(h.header(r, "X-Client-Id"), "id-2");
}

TEST(CheckEligibility, BodyFromHoldings) {
  std::vector<OvHolding> many;
  std::string manyExpected;
  for (int i = 0; i < 250; ++i) {
    many.emplace_back("INF" + std::to_string(i), 1);
    // The comma goes before each entry but the first, and entries stop at INF199, which makes this
    // the exact list expected when 250 holdings are cut to 200.
    if (i < 200) manyExpected += std::string(i ? "," : "") + R"({"isin":"INF)" + std::to_string(i) + R"(","quantity":"1"})";
  }
  // Ten zero holdings come before 200 good ones, 210 in all. Dropping first leaves 200 to send;
  // cutting to 200 first would leave the ten zeros and 190 good ones, and the body would end at
  // INF189.
  std::vector<OvHolding> zerosFirst(10, OvHolding("INFZ", 0));
  zerosFirst.insert(zerosFirst.end(), many.begin(), many.begin() + 200);

  struct Case {
    const char* name;
    std::vector<OvHolding> holdings;
    std::string securities;
  };
  // Quantities travel as strings in short form: 10.0 becomes "10" and 10.5 stays "10.5". Trimming
  // an ISIN takes off spaces and tabs, while the line break in "inf2\n" is kept and sent escaped.
  const std::vector<Case> cases = {
      {"trim and upper-case, keep line breaks",
       {OvHolding(" \tinf000x00001 ", 10.0), OvHolding("inf2\n", 10.5)},
       R"({"isin":"INF000X00001","quantity":"10"},{"isin":"INF2\n","quantity":"10.5"})"},
      {"drop blank, zero, negative, NaN; keep duplicates in order",
       {OvHolding("  ", 5), OvHolding("A", 0), OvHolding("B", -1), OvHolding("C", std::nan("")), OvHolding("D", 0.001),
        OvHolding("D", 0.001)},
       R"({"isin":"D","quantity":"0.001"},{"isin":"D","quantity":"0.001"})"},
      {"first 200 only", many, manyExpected},
      {"dropped before the limit", zerosFirst, manyExpected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Configured h;
    h.transport->script(ScriptedTransport::json(
        200, R"({"isSuccess":true,"data":{"portfolioEligible":true,"borrowingPowerPaise":12345}})"));
    auto r = h.await<OvEligibility>([&](auto done) { OvJourney::checkEligibility(c.holdings, done); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value(), OvEligibility(json{{"portfolioEligible", true}, {"borrowingPowerPaise", 12345}}));
    auto sent = h.lastRequest();
    EXPECT_EQ(sent.url, "https://uat-api.orviksamel.in/core/api/v1/eligibility");
    EXPECT_EQ(sent.body, R"({"securities":[)" + c.securities + "]}");
  }
}

// An empty list and one emptied by dropping a blank ISIN and a zero quantity end alike, in an
// error with no request.
TEST(CheckEligibility, NothingLeftToCheckSendsNothing) {
  Configured h;
  for (const auto& holdings : std::vector<std::vector<OvHolding>>{{}, {OvHolding(" ", 1), OvHolding("X", 0)}}) {
    auto r = h.await<OvEligibility>([&](auto done) { OvJourney::checkEligibility(holdings, done); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), OvAPIError("No holdings to check."));
  }
  EXPECT_TRUE(h.transport->requests().empty());
}

TEST(SignInLink, PayloadFromCustomerAndAmount) {
  struct Case {
    const char* name;
    OvCustomer customer;
    std::optional<double> amount;
    std::string body;
  };
  // The two external identifiers go out as given, spaces included, while the optional fields are
  // trimmed and left out when blank. The amount loses its fraction, so 250.9 is sent as 250 and
  // 1.0 as 1, but 0.5 has no whole unit left and is omitted, as are NaN and infinity. Bodies are
  // compared as text, so the alphabetical key order matters too.
  const std::vector<Case> cases = {
      {"minimal", OvCustomer("P1", "C1"), std::nullopt,
       R"({"Sso":{"Embedded":true,"ExternalCustomerRef":"C1","ExternalPartnerId":"P1","UserType":"Customer"}})"},
      {"every field, trimmed; PAN upper-cased, email case kept",
       OvCustomer(" P1 ", " C1 ", " 98765 ", " Ann@Example.COM ", " abcde1234f\t", " 1204 "), 250.9,
       R"({"Sso":{"Boid":"1204","Email":"Ann@Example.COM","Embedded":true,"ExternalCustomerRef":" C1 ","ExternalPartnerId":" P1 ","LoanAmount":250,"MobileNumber":"98765","Pan":"ABCDE1234F","UserType":"Customer"}})"},
      {"blank fields and a small amount left out", OvCustomer("P", "C", "  ", "", "\t", std::nullopt), 0.5,
       R"({"Sso":{"Embedded":true,"ExternalCustomerRef":"C","ExternalPartnerId":"P","UserType":"Customer"}})"},
      {"amount of exactly one", OvCustomer("P", "C"), 1.0,
       R"({"Sso":{"Embedded":true,"ExternalCustomerRef":"C","ExternalPartnerId":"P","LoanAmount":1,"UserType":"Customer"}})"},
      {"NaN and infinite amounts left out", OvCustomer("P", "C"), std::nan(""),
       R"({"Sso":{"Embedded":true,"ExternalCustomerRef":"C","ExternalPartnerId":"P","UserType":"Customer"}})"},
      {"infinite amount left out", OvCustomer("P", "C"), HUGE_VAL,
       R"({"Sso":{"Embedded":true,"ExternalCustomerRef":"C","ExternalPartnerId":"P","UserType":"Customer"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Configured h;
    h.transport->script(ScriptedTransport::json(200, R"({"isSuccess":true,"data":{"redirectUrl":" https://x/sso?code=1 "}})"));
    auto r = h.await<std::string>([&](auto done) { OvJourney::signInLink(c.customer, c.amount, done); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value(), " https://x/sso?code=1 ") << "the link is returned exactly as received";
    EXPECT_EQ(h.lastRequest().url, "https://uat-api.orviksamel.in/core/api/v1/auth/sso/initiate");
    EXPECT_EQ(h.lastRequest().body, c.body);
  }
}

// A missing, empty, null or numeric redirectUrl gives the same error although the reply itself
// says success, so a caller that gets a value has a non-empty string.
TEST(SignInLink, ReplyWithoutAUsableLink) {
  for (std::string data : {R"({})", R"({"redirectUrl":""})", R"({"redirectUrl":null})", R"({"redirectUrl":7})"}) {
    SCOPED_TRACE(data);
    Configured h;
    h.transport->script(ScriptedTransport::json(200, R"({"isSuccess":true,"data":)" + data + "}"));
    auto r = h.await<std::string>([&](auto done) { OvJourney::signInLink(OvCustomer("P", "C"), std::nullopt, done); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), OvAPIError("Orvik Samel did not return a sign-in link."));
  }
}

// The optional customer fields are filled in to show that they stay out of this body, and the
// identifiers keep their spaces.
TEST(FetchLoanDetails, SendsTheTwoIdentifiersUnchangedAndReadsTheReply) {
  Configured h;
  h.transport->script(ScriptedTransport::json(200, R"({"isSuccess":true,"data":{"lan":"LAN1","sanctionedAmountPaise":500}})"));
  auto r = h.await<OvLoanDetails>([](auto done) {
    OvJourney::fetchLoanDetails(OvCustomer(" P1 ", " C1 ", "m", "e", "pan", "boid"), done);
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value(), OvLoanDetails(json{{"lan", "LAN1"}, {"sanctionedAmountPaise", 500}}));
  EXPECT_EQ(h.lastRequest().body, R"({"externalCustomerId":" C1 ","externalPartnerId":" P1 "})");
}

TEST(FacadeErrors, SignerAndLenderErrorsReachTheCallerUnchanged) {
  const OvAPIError own("Please sign in to Acme again.", 401, std::vector<std::string>{"session: expired"});
  {
    Configured h(OvEnvironment::uat(), "id", [own](const OvSignRequest&, std::stop_token, auto done) { done(OvError(own)); });
    auto r = h.await<OvEligibility>([](auto done) { OvJourney::checkEligibility({OvHolding("A", 1)}, done); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), own);
    // Signing comes before sending, so a signer that fails keeps the request from leaving.
    EXPECT_TRUE(h.transport->requests().empty());
  }
  {
    Configured h;
    h.transport->script(ScriptedTransport::json(
        400, R"({"isSuccess":false,"message":"Bad PAN","fieldErrors":[{"fieldName":"pan","errorMessage":"invalid"}]})"));
    auto r = h.await<std::string>([](auto done) { OvJourney::signInLink(OvCustomer("P", "C"), std::nullopt, done); });
    ASSERT_FALSE(r);
    // A field error is flattened to its name, a colon and its message, and the HTTP status is
    // carried along.
    EXPECT_EQ(r.error(), OvAPIError("Bad PAN", 400, std::vector<std::string>{"pan: invalid"}));
  }
  {
    Configured h;
    h.transport->script(ScriptedTransport::failure());
    auto r = h.await<OvLoanDetails>([](auto done) { OvJourney::fetchLoanDetails(OvCustomer("P", "C"), done); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), OvAPIError("Couldn't reach Orvik Samel. Check your connection and try again."));
  }
}

// In debug mode a lender's refusal is logged with its path, status and the
// lender's words, and never with the signature; without debug, nothing.
TEST(FacadeErrors, RefusalsAreLoggedInDebugModeWithoutTheSignature) {
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "debug" : "quiet");
    std::vector<std::string> lines;
    setLogHandler([&](LogLevel, std::string_view line) { lines.emplace_back(line); });
    // The plain harness is used because Configured fixes debug to false.
    FacadeHarness h;
    ASSERT_TRUE(OvJourney::configure(OvEnvironment::uat(), "Acme", "client-1", "acme://loan-done",
                                     fixedSigner("SECRET-SIGNATURE"), debug, h.transport));
    h.transport->script(ScriptedTransport::json(401, R"({"isSuccess":false,"message":"Invalid signature."})"));
    auto r = h.await<OvLoanDetails>([](auto done) { OvJourney::fetchLoanDetails(OvCustomer("P", "C"), done); });
    // The handler refers to `lines`, so it is taken off before the checks: a failed ASSERT below
    // returns at once and would leave it pointing at a destroyed vector.
    setLogHandler(nullptr);
    ASSERT_FALSE(r);
    if (!debug) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("/api/v1/customer/details refused: 401"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Invalid signature."), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("SECRET-SIGNATURE"), std::string::npos) << lines[0];
  }
}

TEST(FacadeErrors, AStopRequestCancelsTheLinkRequest) {
  Configured h;
  // Replies are held so that the request is still open when the stop arrives, which makes the stop
  // the thing that ends it.
  h.transport->holdReplies(true);
  std::stop_source stop;
  auto r = h.await<std::string>([&](auto done) {
    // This function is called directly because it takes a stop token. The stop comes last in the
    // lambda, and await requires the completion to arrive after the lambda returns, so a cancelled
    // request must also answer through the executor.
    facade::signInLink(OvCustomer("P", "C"), std::nullopt, stop.get_token(), done);
    // Stop once the request has reached the transport (on a background thread).
    h.ui->runUntil([&] { return !h.transport->requests().empty(); });
    stop.request_stop();
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), OvAPIError("Couldn't reach Orvik Samel. Check your connection and try again."));
}

TEST(SignInURL, AcceptsOnlyProperSignInLinks) {
  auto local = *OvEnvironment::local("127.0.0.1:8080");
  const auto& prod = OvEnvironment::prod();
  struct Case {
    std::string link;
    bool prodAccepts, localAccepts;
  };
  // The path must be exactly /sso, in lower case and without a trailing slash, and the first code
  // must have a value: "code=&code=abc" fails although the later one is filled. A port, a fragment
  // and other parameters do no harm, and the scheme may be in capitals. The plain http link passes
  // for the local environment but not for prod. Outer spaces, tabs and no-break spaces are
  // trimmed, while a trailing line break is refused.
  const std::vector<Case> cases = {
      {"https://journey.example/sso?code=abc", true, true},
      {" \thttps://journey.example/sso?code=abc\u00a0", true, true},
      {"HTTPS://journey.example/sso?code=abc", true, true},
      {"https://journey.example:8443/sso?x=1&code=abc#frag", true, true},
      {"http://127.0.0.1:8080/sso?code=abc", false, true},
      {"ftp://journey.example/sso?code=abc", false, false},
      {"https:///sso?code=abc", false, false},
      {"/sso?code=abc", false, false},
      {"https://journey.example/sso/?code=abc", false, false},
      {"https://journey.example/SSO?code=abc", false, false},
      {"https://journey.example/sso/next?code=abc", false, false},
      {"https://journey.example/sso", false, false},
      {"https://journey.example/sso?code=", false, false},
      {"https://journey.example/sso?code&x=1", false, false},
      {"https://journey.example/sso?code=&code=abc", false, false},
      {"https://journey.example/sso?Code=abc", false, false},
      {"https://journey.example/sso?code=abc\n", false, false},
      {"not a url at all", false, false},
  };
  for (const auto& c : cases) {
    auto p = OvJourney::signInURL(c.link, prod);
    auto l = OvJourney::signInURL(c.link, local);
    EXPECT_EQ(p.has_value(), c.prodAccepts) << c.link;
    EXPECT_EQ(l.has_value(), c.localAccepts) << c.link;
  }
  // An accepted link comes back trimmed, unlike the one signInLink hands over, which keeps its
  // spaces.
  EXPECT_EQ(OvJourney::signInURL("  https://j.example/sso?code=1 ", prod), "https://j.example/sso?code=1");
}

}  // namespace
}  // namespace ov
