// The sandbox lender on its own, driven by a plain HTTP client: what it
// accepts, what it refuses and with which answer, and what its fault modes put
// on the wire. The library's side is covered in api_loopback_test.cpp.

#include <gtest/gtest.h>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ovjourney_sandbox/sandbox.hpp"
#include "ovjourney_sandbox/signing.hpp"

namespace {

using nlohmann::json;
using ovsandbox::Endpoint;
using ovsandbox::Fault;
using ovsandbox::Sandbox;
using namespace std::chrono_literals;

// 2024-03-05T07:08:09.123Z
const std::chrono::system_clock::time_point kNow =
    std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 7h + 8min + 9s + 123ms;
// The text form of kNow. The two must change together, or the rows that are minutes and seconds
// away from the sandbox's clock no longer sit where their names say.
constexpr const char* kTimestamp = "2024-03-05T07:08:09.123Z";
constexpr const char* kClient = "client-a";
// Differs from run to run, so expected signatures have to be computed from it and cannot be
// written into a test as literals.
const std::string kSecret = "test-secret-" + ovsandbox::randomHex(8);

// Runs a sandbox on a clock the test controls and talks to it through signed HTTP requests. Tests
// set up state directly on `sandbox` and look at the result through post(), with data() unwrapping
// the successful replies.
struct SandboxFixture : ::testing::Test {
  // The sandbox reads this through a callback, so advancing it ages codes and signed requests
  // without any waiting.
  std::chrono::system_clock::time_point now = kNow;
  std::unique_ptr<Sandbox> sandbox;
  std::unique_ptr<httplib::Client> http;
  // Counts the timestamps made by post(). It is not reset by restart(), so no two automatic
  // timestamps in a test are equal.
  int posted = 0;

  void SetUp() override { ASSERT_TRUE(restart()); }

  // A fresh sandbox in place of the running one.
  bool restart(std::optional<std::string> stateFile = std::nullopt) {
    // The new Sandbox is constructed before the assignment destroys the old one, so the old one is
    // stopped explicitly first.
    if (sandbox) sandbox->stop();
    Sandbox::Options o;
    o.now = [this] { return now; };
    o.threads = 4;
    o.stateFile = std::move(stateFile);
    sandbox = std::make_unique<Sandbox>(o);
    // Clients belong to the instance, so each new sandbox has to be told the key again before it
    // can accept a signature.
    sandbox->addClient(kClient, kSecret);
    // On failure the new instance stays in `sandbox`, so that the caller can read startError()
    // from it; `http` is left as it was and should not be used.
    if (!sandbox->start()) return false;
    // The address is read after a successful start, and the HTTP client is rebuilt to match the
    // new instance.
    http = std::make_unique<httplib::Client>(sandbox->baseUrl());
    return true;
  }

  // Asks over HTTP as a partner would, so it sees what the sandbox serves. A customer without a
  // loan or application comes back as an empty object.
  json loanOf(const ovsandbox::CustomerKey& c) {
    return data(post(Endpoint::CustomerDetails,
                     json{{"externalPartnerId", c.partnerId}, {"externalCustomerId", c.customerRef}}.dump()));
  }

  // Signed afresh for each call unless a timestamp is given: the sandbox
  // accepts a signed request once.
  httplib::Result post(Endpoint e, const std::string& body, std::optional<std::string> timestamp = std::nullopt,
                       std::optional<std::string> signature = std::nullopt, const std::string& client = kClient) {
    // Counts up from kNow, not from `now`: the first call is stamped 07:08:09.124, the next .125.
    // A test that has moved `now` by more than five minutes must pass its own timestamp, or the
    // request is refused as stale.
    if (!timestamp) timestamp = ovsandbox::timestampText(kNow + std::chrono::milliseconds(++posted));
    if (!signature) {
      // The signed path has no "/core" prefix, although the URL posted to below does. The
      // signature is made with kSecret whichever client is named.
      signature = ovsandbox::hmacSha256Hex(kSecret, ovsandbox::signingText("POST", ovsandbox::endpointPath(e),
                                                                           *timestamp, body));
    }
    httplib::Headers h{{"X-Client-Id", client}, {"X-Timestamp", *timestamp}, {"X-Signature", *signature}};
    return http->Post((std::string("/core") + ovsandbox::endpointPath(e)).c_str(), h, body, "application/json");
  }

  // Unwraps a successful envelope. Its checks are EXPECTs, so the test goes on after a failure:
  // with no reply it returns JSON null, and with a wrong status it still parses the body. A body
  // that is not JSON throws, which fails the test.
  static json data(const httplib::Result& r) {
    EXPECT_TRUE(r);
    if (!r) return nullptr;
    EXPECT_EQ(r->status, 200) << r->body;
    auto env = json::parse(r->body);
    EXPECT_EQ(env["isSuccess"], true);
    return env["data"];
  }
};

TEST(Signing, KnownHmacVector) {
  // RFC 4231 test case 2.
  EXPECT_EQ(ovsandbox::hmacSha256Hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // Pins the layout both sides must agree on: method, path, timestamp and body joined by single
  // newlines, with none at the end.
  EXPECT_EQ(ovsandbox::signingText("POST", "/p", "t", "{}"), "POST\n/p\nt\n{}");
}

TEST_F(SandboxFixture, RefusesRequestsThatAreNotAuthentic) {
  const std::string body = R"({"externalCustomerId":"cust-live","externalPartnerId":"ovdemo"})";
  const std::string good = ovsandbox::hmacSha256Hex(
      kSecret, ovsandbox::signingText("POST", "/api/v1/customer/details", kTimestamp, body));
  std::string changed = good;
  // Swaps one digit for a different one, whatever it was, so the result keeps its length and stays
  // lower-case hex. Only the value can be the reason for refusal.
  changed[10] = changed[10] == 'a' ? 'b' : 'a';
  struct Case {
    const char* name;
    std::string timestamp;
    // Absent means the loop signs the row correctly for its own timestamp and body, so a refusal
    // must come from the timestamp. An empty string is different: it is sent as it stands.
    std::optional<std::string> signature;
    std::string client;
    std::string sentBody;  // differs from the signed body when tampered with
    int status;
    std::string message;
  };
  // The clock stands at 07:08:09.123, so 07:03:08.123 is 301 s behind and 07:13:08.123 is 299 s
  // ahead, either side of the five-minute window. Since a signed request is accepted once, a new
  // row that expects 200 needs a timestamp or body not already accepted here.
  const Case cases[] = {
      {"valid", kTimestamp, good, kClient, body, 200, ""},
      {"unknown client", kTimestamp, good, "client-b", body, 401, "Unknown client."},
      {"changed signature", kTimestamp, changed, kClient, body, 401, "Request signature is not valid."},
      {"body changed after signing", kTimestamp, good, kClient,
       R"({"externalCustomerId":"cust-livE","externalPartnerId":"ovdemo"})", 401, "Request signature is not valid."},
      {"upper-case hex", kTimestamp,
       [&] { std::string s = good; for (auto& c : s) c = static_cast<char>(std::toupper(c)); return s; }(), kClient,
       body, 401, "Request signature is not valid."},
      {"empty signature", kTimestamp, std::string(), kClient, body, 401, "Request signature is not valid."},
      {"timestamp 5 min 1 s old", "2024-03-05T07:03:08.123Z", std::nullopt, kClient, body, 401,
       "Request timestamp is too far from the server's clock."},
      {"timestamp 4 min 59 s ahead", "2024-03-05T07:13:08.123Z", std::nullopt, kClient, body, 200, ""},
      {"timestamp without milliseconds", "2024-03-05T07:08:09Z", std::nullopt, kClient, body, 401,
       "Request timestamp is missing or malformed."},
      // Beyond the range of a nanosecond clock in both directions.
      {"timestamp in the year 2305", "2305-03-05T07:08:09.123Z", std::nullopt, kClient, body, 401,
       "Request timestamp is too far from the server's clock."},
      {"timestamp in the year 0001", "0001-01-01T00:00:00.000Z", std::nullopt, kClient, body, 401,
       "Request timestamp is too far from the server's clock."},
      {"timestamp in the year 9999", "9999-12-31T23:59:60.999Z", std::nullopt, kClient, body, 401,
       "Request timestamp is too far from the server's clock."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> sig = c.signature;
    if (!sig) {
      sig = ovsandbox::hmacSha256Hex(
          kSecret, ovsandbox::signingText("POST", "/api/v1/customer/details", c.timestamp, c.sentBody));
    }
    auto r = post(Endpoint::CustomerDetails, c.sentBody, c.timestamp, sig, c.client);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    if (c.status != 200) {
      // Compares the whole object, so an extra key in a refusal fails too.
      EXPECT_EQ(json::parse(r->body), (json{{"isSuccess", false}, {"message", c.message}}));
    }
  }
}

TEST_F(SandboxFixture, EligibilityValuesHoldingsFromItsCatalogue) {
  auto d = data(post(Endpoint::Eligibility,
                     R"({"securities":[{"isin":"INF000X00001","quantity":"10"},)"
                     R"({"isin":"INF000X00005","quantity":"2"},{"isin":"INX999","quantity":"1.5"}]})"));
  // 10 units at 8,765.43 rupees with a 50% haircut.
  EXPECT_EQ(d["borrowingPowerPaise"], 4382715);
  EXPECT_EQ(d["portfolioEligible"], true);
  EXPECT_EQ(d["reasons"], json::array());
  ASSERT_EQ(d["securities"].size(), 3u);
  // 10 units at 876,543 paise make 8,765,430; a haircut of 5000 basis points leaves half,
  // 4,382,715. That equals the total above, so the other two holdings add nothing.
  EXPECT_EQ(d["securities"][0]["marketValuePaise"], 8765430);
  EXPECT_EQ(d["securities"][0]["effectiveHaircutBps"], 5000);
  EXPECT_EQ(d["securities"][0]["contributionPaise"], 4382715);
  EXPECT_EQ(d["securities"][1]["eligible"], false);
  EXPECT_EQ(d["securities"][1]["reasons"], json::array({"Units are under lock-in."}));
  // A locked-in holding is still valued, 2 units at 987,654 paise, but it has no haircut and does
  // not count towards the total.
  EXPECT_EQ(d["securities"][1]["marketValuePaise"], 1975308);
  EXPECT_FALSE(d["securities"][1].contains("effectiveHaircutBps"));
  EXPECT_EQ(d["securities"][2]["isin"], "INX999");
  // An ISIN outside the catalogue does not fail the request: it stays in its place in the list,
  // without a price and with a contribution of 0.
  EXPECT_TRUE(d["securities"][2]["marketValuePaise"].is_null());
  EXPECT_EQ(d["securities"][2]["contributionPaise"], 0);

  // One liquid-fund unit is worth too little for a loan.
  auto small = data(post(Endpoint::Eligibility, R"({"securities":[{"isin":"INF000X00004","quantity":"1"}]})"));
  EXPECT_EQ(small["borrowingPowerPaise"], 211110);
  // The borrowing power is still reported when it is too small; eligibility and the single reason
  // carry the refusal.
  EXPECT_EQ(small["portfolioEligible"], false);
  EXPECT_EQ(small["reasons"].size(), 1u);
}

TEST_F(SandboxFixture, RefusesMalformedRequestBodiesWithFieldErrors) {
  struct Case {
    Endpoint endpoint;
    std::string body;
    json fieldErrors;
  };
  // The first row has two faults in one security and expects both, so checking must not stop at
  // the first. The PAN in the second has the right shape but is in lower case, and its error names
  // the field without the enclosing "Sso".
  const Case cases[] = {
      {Endpoint::Eligibility, R"({"securities":[{"isin":"","quantity":"0"}]})",
       json::parse(R"([{"fieldName":"securities[0].isin","errorMessage":"is required"},)"
                   R"({"fieldName":"securities[0].quantity","errorMessage":"must be a positive number"}])")},
      {Endpoint::SignIn,
       R"({"Sso":{"Embedded":true,"ExternalCustomerRef":"c","ExternalPartnerId":"p","Pan":"abcde1234f","UserType":"Customer"}})",
       json::parse(R"([{"fieldName":"Pan","errorMessage":"must be a valid PAN"}])")},
      {Endpoint::CustomerDetails, R"({"externalPartnerId":"ovdemo"})",
       json::parse(R"([{"fieldName":"externalCustomerId","errorMessage":"is required"}])")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // post() signs each body correctly, so the 400 comes from the content and not from
    // authentication.
    auto r = post(c.endpoint, c.body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    auto env = json::parse(r->body);
    EXPECT_EQ(env["isSuccess"], false);
    EXPECT_TRUE(env["message"].is_string());
    // Array comparison depends on order: the isin error has to come before the quantity error.
    EXPECT_EQ(env["fieldErrors"], c.fieldErrors);
  }
}

TEST_F(SandboxFixture, SignInCodesAreGoodOnceAndExpire) {
  auto d = data(post(Endpoint::SignIn,
                     R"({"Sso":{"Embedded":true,"ExternalCustomerRef":"cust-new","ExternalPartnerId":"ovdemo",)"
                     R"("LoanAmount":250,"UserType":"Customer"}})"));
  const std::string link = d["redirectUrl"];
  const std::string prefix = sandbox->baseUrl() + "/sso?code=";
  // rfind with position 0 tests for a prefix. It must hold before the code is cut out by length
  // below.
  ASSERT_EQ(link.rfind(prefix, 0), 0u) << link;
  const std::string code = link.substr(prefix.size());

  auto grant = sandbox->consumeCode(code);
  ASSERT_TRUE(grant);
  EXPECT_EQ(grant->partnerId, "ovdemo");
  EXPECT_EQ(grant->customerRef, "cust-new");
  EXPECT_EQ(grant->loanAmountRupees, 250);
  EXPECT_FALSE(sandbox->consumeCode(code)) << "a code signs in once only";

  // Issued before the clock moves and never consumed, so its age of 301 s is the only reason to
  // refuse it.
  const std::string late = sandbox->issueCode({"ovdemo", "cust-new", std::nullopt, json::object(), kClient});
  now += 301s;
  EXPECT_FALSE(sandbox->consumeCode(late));
  EXPECT_FALSE(sandbox->consumeCode("not-a-code"));
}

TEST_F(SandboxFixture, CustomerDetailsByPartnerIds) {
  auto live = data(post(Endpoint::CustomerDetails, R"({"externalCustomerId":"cust-live","externalPartnerId":"ovdemo"})"));
  EXPECT_EQ(live["lan"], "OVL0000123456");
  auto applying =
      data(post(Endpoint::CustomerDetails, R"({"externalCustomerId":"cust-applying","externalPartnerId":"ovdemo"})"));
  // An application in progress has a current step but no loan account number yet.
  EXPECT_FALSE(applying.contains("lan"));
  EXPECT_EQ(applying["currentStep"], "set-limit");
  // Same reference under another partner is another customer.
  auto other = data(post(Endpoint::CustomerDetails, R"({"externalCustomerId":"cust-live","externalPartnerId":"other"})"));
  // An unknown customer is a successful answer with empty data, not an error; data() has already
  // checked for status 200.
  EXPECT_EQ(other, json::object());
}

TEST_F(SandboxFixture, AStateFileKeepsBookedLoansAcrossRestarts) {
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char tmpl[] = "/tmp/ovj-state-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  const std::string state = (dir / "state.json").string();
  const ovsandbox::CustomerKey first{"p1", "c1"}, second{"p1", "c2"};

  ASSERT_TRUE(restart(state)) << sandbox->startError();  // no file yet: nothing booked
  EXPECT_EQ(loanOf(first), json::object());
  const Sandbox::Booking booked = sandbox->bookLoan(first, 12'345'600);
  struct stat st{};
  // The file has to exist as soon as bookLoan() returns, without a stop or a flush by the caller.
  ASSERT_EQ(::stat(state.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(restart(state)) << sandbox->startError();
  const json kept = loanOf(first);
  EXPECT_EQ(kept["lan"], booked.loanAccountNumber);
  EXPECT_EQ(kept["sanctionedAmountPaise"], 12'345'600);
  // The built-in sample loans are served alongside the ones restored from the file.
  EXPECT_EQ(loanOf(ovsandbox::kLiveLoanCustomer)["lan"], "OVL0000123456");
  // Numbering goes on where the last run left it.
  EXPECT_NE(sandbox->bookLoan(second, 100).loanAccountNumber, booked.loanAccountNumber);

  // Without the state file the bookings are gone again.
  ASSERT_TRUE(restart());
  EXPECT_EQ(loanOf(first), json::object());

  // Text that is not JSON, JSON with a number where a loan should be, and 5 MiB of blanks. Each
  // must stop the start with an error, not be taken as an empty state.
  for (const std::string& content : {std::string("not json"), std::string(R"({"bookings":1,"loans":[1]})"),
                                     std::string(5u << 20, ' ')}) {
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before restart() reads it.
    std::ofstream(state, std::ios::trunc) << content;
    EXPECT_FALSE(restart(state)) << content.substr(0, 40);
    // Read from the instance that failed to start, which restart() leaves in place; the message
    // must name the file.
    EXPECT_NE(sandbox->startError().find(state), std::string::npos) << sandbox->startError();
  }
  std::filesystem::remove_all(dir);
}

TEST_F(SandboxFixture, SampleLoansCoverEveryBranchOfTheLoanScreen) {
  auto fetch = [&](const ovsandbox::CustomerKey& c) {
    return data(post(Endpoint::CustomerDetails, json{{"externalPartnerId", c.partnerId},
                                                     {"externalCustomerId", c.customerRef}}
                                                    .dump()));
  };
  // Adding or removing a sample loan means changing this count, and the new sample needs a check
  // of its own below.
  EXPECT_EQ(ovsandbox::sampleLoans().size(), 7u);
  for (const auto& s : ovsandbox::sampleLoans()) EXPECT_NE(fetch(s.customer), json::object()) << s.description;
  EXPECT_EQ(fetch(ovsandbox::kUndrawnCustomer)["disbursedAmountPaise"], 0);
  EXPECT_EQ(fetch(ovsandbox::kDisbursingCustomer)["pendingDisbursementPaise"], 7500000);
  EXPECT_EQ(fetch(ovsandbox::kNoDrawingPowerCustomer)["drawingPowerPaise"], 0);
  EXPECT_FALSE(fetch(ovsandbox::kNoRateCustomer).contains("interestRateBps"));
  const json review = fetch(ovsandbox::kReviewCustomer);
  // With neither an account number nor a step, this customer differs both from a live loan and
  // from an application in progress, yet its data is not empty.
  EXPECT_FALSE(review.contains("lan"));
  EXPECT_FALSE(review.contains("currentStep"));
}

TEST_F(SandboxFixture, AFaultCanLetTheFirstRequestsThroughAndApplyAFewTimes) {
  const std::string body = R"({"externalCustomerId":"cust-live","externalPartnerId":"ovdemo"})";
  sandbox->setFault(Endpoint::CustomerDetails, Fault::refreshFailsOnce());
  std::vector<int> statuses;
  for (int i = 0; i < 4; ++i) {
    auto r = post(Endpoint::CustomerDetails, body);
    ASSERT_TRUE(r);
    statuses.push_back(r->status);
  }
  // One request passes, one fails, and the fault is then used up.
  EXPECT_EQ(statuses, (std::vector<int>{200, 503, 200, 200}));
  // Setting a fault starts its count again; other endpoints are not counted.
  Fault f = Fault::envelopeError(500, "Down.");
  // Two requests pass and the failures then continue, as this fault has no limit set here. The
  // earlier requests went to another endpoint and do not use up the two.
  f.passFirst = 2;
  sandbox->setFault(f);
  auto eligibility = [&] {
    return post(Endpoint::Eligibility, R"({"securities":[{"isin":"INF000X00001","quantity":"10"}]})")->status;
  };
  EXPECT_EQ(eligibility(), 200);
  EXPECT_EQ(eligibility(), 200);
  EXPECT_EQ(eligibility(), 500);
  EXPECT_EQ(eligibility(), 500);
}

TEST_F(SandboxFixture, FaultsReplaceTheAnswerPerEndpointOrForAll) {
  const std::string body = R"({"externalCustomerId":"cust-live","externalPartnerId":"ovdemo"})";
  struct Case {
    const char* name;
    Fault fault;
    int status;
    std::string body;
  };
  // Expected bodies are compared as text. The JSON library sorts object keys, which is why
  // "errorMessage" comes before "fieldName" and "fieldErrors" before "isSuccess".
  const Case cases[] = {
      {"envelope error", Fault::envelopeError(503, "Down for maintenance."), 503,
       R"({"isSuccess":false,"message":"Down for maintenance."})"},
      {"not JSON", Fault::notJson(), 200, "OK, but not JSON"},
      {"refusal", Fault::refused(400, "Bad.", {{"pan", "is wrong"}}), 400,
       R"({"fieldErrors":[{"errorMessage":"is wrong","fieldName":"pan"}],"isSuccess":false,"message":"Bad."})"},
      {"raw", Fault::raw(201, R"({"isSuccess":true})"), 201, R"({"isSuccess":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the fault left by the previous row, so nothing has to be cleared between rows.
    sandbox->setFault(Endpoint::CustomerDetails, c.fault);
    auto r = post(Endpoint::CustomerDetails, body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.body);
    // Only the faulted endpoint misbehaves.
    auto other = post(Endpoint::Eligibility, R"({"securities":[{"isin":"INF000X00001","quantity":"1"}]})");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);
  }

  auto html = Fault::htmlError(502);
  sandbox->setFault(Endpoint::CustomerDetails, html);
  auto r = post(Endpoint::CustomerDetails, body);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 502);
  // With exceptions turned off, parse() returns a discarded value for text that is not JSON.
  EXPECT_TRUE(json::parse(r->body, nullptr, false).is_discarded());

  sandbox->clearFaults();
  sandbox->setFault(Fault::dropConnection());
  EXPECT_FALSE(post(Endpoint::SignIn, "{}")) << "the reply must break off";
  // The request was received and counted although no usable reply came back. Its empty object is
  // no valid sign-in, but the fault takes the place of the answer.
  EXPECT_EQ(sandbox->requestCount(Endpoint::SignIn), 1u);
  sandbox->clearFaults();
  EXPECT_EQ(post(Endpoint::CustomerDetails, body)->status, 200);
}

TEST_F(SandboxFixture, RecordsTheLastRequestVerbatim) {
  const std::string body = "{\"externalCustomerId\":\"a/b \\u00e9\",\"externalPartnerId\":\"ovdemo\"}";
  // The timestamp is given explicitly so that the recorded header can be compared with a known
  // value.
  post(Endpoint::CustomerDetails, body, kTimestamp);
  auto last = sandbox->lastRequest();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->method, "POST");
  // The recorded path is the one requested, with the "/core" that the signed text leaves out.
  EXPECT_EQ(last->path, "/core/api/v1/customer/details");
  EXPECT_EQ(last->body, body);
  // Sent as X-Timestamp and looked up in lower case: the name's case must not matter.
  EXPECT_EQ(last->header("x-timestamp"), kTimestamp);
}

}  // namespace
