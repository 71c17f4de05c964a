// The example signing service between the library (ov::HttpSigner over
// libcurl) and the sandbox lender, all over loopback: it signs, byte for byte,
// what the signed-in customer may ask for, and refuses the rest before
// anything reaches the lender.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ovjourney/client.hpp"
#include "ovjourney/http_signer.hpp"
#include "ovjourney/testing/manual_executor.hpp"
#include "ovjourney_sandbox/sandbox.hpp"
#include "ovjourney_sandbox/signing.hpp"
#include "signing_backend.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ov::HttpSigner;
using ov::OvAPIError;
using ov::OvCustomer;

constexpr const char* kClientId = "acme-invest";
constexpr const char* kToken = "tok-asha";  // signed in as ovdemo/cust-live
constexpr const char* kAuthorise = "Couldn't authorise the request. Check your connection and try again.";
const OvCustomer kAsha("ovdemo", "cust-live");

class SigningBackend : public ::testing::Test {
 protected:
  const std::string secret = ovsandbox::randomHex(32);
  ovsandbox::Sandbox lender;
  std::optional<signing_backend::Server> backend;
  std::shared_ptr<ov::ManualExecutor> ui = ov::ManualExecutor::create();
  std::shared_ptr<ov::Client> client = ov::Client::create();
  std::mutex mu;
  std::string session = kToken;  // what the app sends as its own session
  std::vector<std::string> logged;

  void SetUp() override {
    lender.addClient(kClientId, secret);
    ASSERT_TRUE(lender.start()) << lender.startError();
    startBackend(120);
  }

  void TearDown() override {
    client->setUiExecutor(nullptr);
    if (backend) backend->stop();
    lender.stop();
  }

  void startBackend(std::size_t perMinute) {
    if (backend) backend->stop();
    signing_backend::Options options;
    options.secret = secret;
    options.sessions = {{kToken, {"ovdemo", "cust-live"}}, {"tok-other", {"ovdemo", "cust-undrawn"}}};
    options.requestsPerMinute = perMinute;
    options.log = [this](const std::string& line) {
      std::lock_guard lock(mu);
      logged.push_back(line);
    };
    backend.emplace(std::move(options));
    ASSERT_TRUE(backend->start()) << backend->startError();
    configure(backend->url());
  }

  void configure(const std::string& signerUrl) {
    HttpSigner::Options options;
    options.url = signerUrl;
    options.addSession = [this](ov::HttpHeaders& h) {
      std::lock_guard lock(mu);
      if (!session.empty()) h.emplace_back("Authorization", "Bearer " + session);
    };
    auto signer = HttpSigner::create(std::move(options));
    ASSERT_TRUE(signer) << signer.error().message;
    client->setUiExecutor(ui);
    auto env = ov::OvEnvironment::local("127.0.0.1:" + std::to_string(lender.port()));
    ASSERT_TRUE(env);
    auto configured = client->configure(*env, "Acme Invest", kClientId, "acmeinvest://loan-done", signer.value(), false);
    ASSERT_TRUE(configured) << configured.error().message;
  }

  void signInAs(const std::string& token) {
    std::lock_guard lock(mu);
    session = token;
  }

  // Runs one call of the library and gives its error, or nothing on success.
  template <class T>
  std::optional<OvAPIError> call(const std::function<void(ov::Completion<T>)>& start) {
    int calls = 0;
    std::optional<OvAPIError> error;
    start([&](ov::Result<T> r) {
      ++calls;
      if (!r) error = r.error();
    });
    EXPECT_TRUE(ui->runUntil([&] { return calls > 0; })) << "no completion";
    ui->runUntilIdle();
    EXPECT_EQ(calls, 1);
    return error;
  }
  std::optional<OvAPIError> loanDetails(const OvCustomer& c) {
    return call<ov::OvLoanDetails>([&](auto done) { client->fetchLoanDetails(c, done); });
  }
  std::optional<OvAPIError> signInLink(const OvCustomer& c) {
    return call<std::string>([&](auto done) { client->signInLink(c, 250000, done); });
  }
  std::optional<OvAPIError> eligibility() {
    return call<ov::OvEligibility>(
        [&](auto done) { client->checkEligibility({{"INF000X00001", 120}, {"INF000X00003", 300}}, done); });
  }

  // One request to the service as any HTTP client could send it.
  httplib::Result post(const std::string& body, std::optional<std::string> authorization = std::string("Bearer ") + kToken) {
    httplib::Client http("127.0.0.1", backend->port());
    httplib::Headers headers;
    if (authorization) headers.emplace("Authorization", *authorization);
    return http.Post("/sign", headers, body, "application/json");
  }
};

std::string stamp(std::chrono::system_clock::duration offset = {}) {
  return ovsandbox::timestampText(std::chrono::system_clock::now() + offset);
}

json fields(const std::string& path, const std::string& body, std::string timestamp = stamp(),
            std::string method = "POST") {
  return {{"method", method}, {"path", path}, {"timestamp", timestamp}, {"body", body}};
}

const std::string kOwnLoan = R"({"externalCustomerId":"cust-live","externalPartnerId":"ovdemo"})";

TEST_F(SigningBackend, TheLibrarysRequestsForAnotherCustomerOrWithoutASessionNeverReachTheLender) {
  struct Case {
    const char* what;
    std::string token;
    std::function<std::optional<OvAPIError>()> run;
    const char* message;
  };
  const std::vector<Case> cases{
      {"another customer's loan", kToken, [&] { return loanDetails(OvCustomer("ovdemo", "cust-undrawn")); },
       HttpSigner::requestRefusedMessage()},
      {"another partner's customer's loan", kToken, [&] { return loanDetails(OvCustomer("acme", "cust-live")); },
       HttpSigner::requestRefusedMessage()},
      {"another customer's sign-in link", kToken, [&] { return signInLink(OvCustomer("ovdemo", "cust-undrawn")); },
       HttpSigner::requestRefusedMessage()},
      {"another partner's sign-in link", kToken, [&] { return signInLink(OvCustomer("acme", "cust-live")); },
       HttpSigner::requestRefusedMessage()},
      {"someone else signed in asks for Asha's loan", "tok-other", [&] { return loanDetails(kAsha); },
       HttpSigner::requestRefusedMessage()},
      {"no session", "", [&] { return eligibility(); }, HttpSigner::sessionRefusedMessage()},
      {"an unknown session", "tok-forged", [&] { return loanDetails(kAsha); }, HttpSigner::sessionRefusedMessage()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    signInAs(c.token);
    const auto error = c.run();
    if (!error) {
      ADD_FAILURE() << "the call succeeded";
      continue;
    }
    EXPECT_EQ(error->kind, OvAPIError::Kind::authorisation);
    EXPECT_EQ(error->message, c.message);
  }
  EXPECT_EQ(lender.requestCount(), 0u);
  EXPECT_EQ(backend->signedCount(), 0u);
}

TEST_F(SigningBackend, RefusesWhatTheLibraryNeverAsksFor) {
  const std::string sso =
      R"({"Sso":{"Embedded":true,"ExternalCustomerRef":"cust-live","ExternalPartnerId":"ovdemo","UserType":"Customer"}})";
  struct Case {
    const char* what;
    std::string request;
    std::optional<std::string> authorization;
    int status;
  };
  const std::string bearer = std::string("Bearer ") + kToken;
  const std::vector<Case> cases{
      {"GET", fields("/api/v1/customer/details", kOwnLoan, stamp(), "GET").dump(), bearer, 403},
      {"lower-case post", fields("/api/v1/customer/details", kOwnLoan, stamp(), "post").dump(), bearer, 403},
      {"another path", fields("/api/v1/customer/update", kOwnLoan).dump(), bearer, 403},
      {"the path with the API base", fields("/core/api/v1/customer/details", kOwnLoan).dump(), bearer, 403},
      {"six minutes old", fields("/api/v1/customer/details", kOwnLoan, stamp(-6min)).dump(), bearer, 403},
      {"six minutes ahead", fields("/api/v1/customer/details", kOwnLoan, stamp(6min)).dump(), bearer, 403},
      {"a timestamp of another form", fields("/api/v1/customer/details", kOwnLoan, "2024-03-05 07:08:09").dump(), bearer, 400},
      {"a key given twice",
       fields("/api/v1/customer/details",
              R"({"externalCustomerId":"cust-undrawn","externalCustomerId":"cust-live","externalPartnerId":"ovdemo"})")
           .dump(),
       bearer, 400},
      {"a body with spaces", fields("/api/v1/customer/details", R"({"externalCustomerId": "cust-live","externalPartnerId":"ovdemo"})").dump(), bearer, 400},
      {"a loan body with more", fields("/api/v1/customer/details", R"({"externalCustomerId":"cust-live","externalPartnerId":"ovdemo","x":1})").dump(), bearer, 400},
      {"a sign-in body with more", fields("/api/v1/auth/sso/initiate", R"({"Sso":{"ExternalCustomerRef":"cust-live","ExternalPartnerId":"ovdemo","UserType":"Customer","Z":1}})").dump(), bearer, 400},
      {"a sign-in for staff", fields("/api/v1/auth/sso/initiate", R"({"Sso":{"ExternalCustomerRef":"cust-live","ExternalPartnerId":"ovdemo","UserType":"Admin"}})").dump(), bearer, 400},
      {"an eligibility body naming a customer", fields("/api/v1/eligibility", R"({"externalCustomerId":"cust-undrawn","securities":[]})").dump(), bearer, 400},
      {"no body field", json{{"method", "POST"}, {"path", "/api/v1/eligibility"}, {"timestamp", stamp()}}.dump(), bearer, 400},
      {"not JSON", "method=POST", bearer, 400},
      {"no session", fields("/api/v1/auth/sso/initiate", sso).dump(), std::nullopt, 401},
      {"an unknown session", fields("/api/v1/auth/sso/initiate", sso).dump(), std::string("Bearer tok-forged"), 401},
      {"the token without Bearer", fields("/api/v1/auth/sso/initiate", sso).dump(), std::string(kToken), 401},
      // Within bounds, so the checks above are not refusing everything.
      {"four minutes old", fields("/api/v1/customer/details", kOwnLoan, stamp(-4min)).dump(), bearer, 200},
      {"four minutes ahead", fields("/api/v1/auth/sso/initiate", sso, stamp(4min)).dump(), bearer, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = post(c.request, c.authorization);
    if (!r) {
      ADD_FAILURE() << "no answer";
      continue;
    }
    EXPECT_EQ(r->status, c.status) << r->body;
    const json answer = json::parse(r->body);
    EXPECT_EQ(answer.size(), 1u);
    EXPECT_TRUE(answer.contains(c.status == 200 ? "signature" : "error")) << r->body;
  }
  EXPECT_EQ(lender.requestCount(), 0u);
  // The log names who asked for what, never a token, the secret or a body.
  std::lock_guard lock(mu);
  ASSERT_EQ(logged.size(), cases.size());
  for (const auto& line : logged) {
    EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    EXPECT_EQ(line.find("tok-forged"), std::string::npos) << line;
    EXPECT_EQ(line.find(secret), std::string::npos) << line;
    EXPECT_EQ(line.find("cust-undrawn"), std::string::npos) << line;
    EXPECT_EQ(line.find("Admin"), std::string::npos) << line;
  }
}

TEST_F(SigningBackend, SignsExactlyTheFourFieldsAndTheLenderAcceptsWhatItSigned) {
  // Straight to the service: escapes, "/" and non-ASCII text, signed as sent.
  const std::string body = json{{"Sso",
                                 {{"UserType", "Customer"},
                                  {"ExternalPartnerId", "ovdemo"},
                                  {"ExternalCustomerRef", "cust-live"},
                                  {"Email", "asha/rao+ovj@例え.example"},
                                  {"Boid", "tab\there \"quoted\""},
                                  {"Embedded", true},
                                  {"LoanAmount", 250000}}}}
                               .dump();
  const std::string timestamp = stamp();
  const auto r = post(fields("/api/v1/auth/sso/initiate", body, timestamp).dump());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(json::parse(r->body).at("signature"),
            ovsandbox::hmacSha256Hex(secret, ovsandbox::signingText("POST", "/api/v1/auth/sso/initiate", timestamp, body)));

  // Through the library: each of the three requests, accepted by the lender.
  EXPECT_FALSE(eligibility());
  EXPECT_FALSE(signInLink(kAsha));
  EXPECT_FALSE(loanDetails(kAsha));
  EXPECT_EQ(lender.requestCount(), 3u);
  EXPECT_EQ(backend->signedCount(), 4u);
  const auto last = lender.lastRequest();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->header("X-Signature"),
            ovsandbox::hmacSha256Hex(secret, ovsandbox::signingText("POST", "/api/v1/customer/details",
                                                                    last->header("X-Timestamp").value_or(""), last->body)));
}

TEST_F(SigningBackend, ASessionPastItsRateIsRefusedUntilTheMinuteIsOver) {
  startBackend(2);
  EXPECT_FALSE(loanDetails(kAsha));
  EXPECT_FALSE(loanDetails(kAsha));
  const auto third = loanDetails(kAsha);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->kind, OvAPIError::Kind::authorisation);
  EXPECT_EQ(third->message, HttpSigner::tooManyRequestsMessage());
  EXPECT_EQ(lender.requestCount(), 2u);
  // Guessed sessions are held to a rate too.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(post("{}", std::string("Bearer guess-") + std::to_string(i))->status, 401);
  EXPECT_EQ(post("{}", std::string("Bearer guess-2"))->status, 429);
}

TEST_F(SigningBackend, AServiceThatCannotBeReachedFailsTheCallWithTheLibrarysAuthorisationError) {
  const std::string url = backend->url();
  backend->stop();
  backend.reset();
  configure(url);
  const auto error = loanDetails(kAsha);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, OvAPIError::Kind::authorisation);
  EXPECT_EQ(error->message, kAuthorise);
  EXPECT_EQ(lender.requestCount(), 0u);
}

}  // namespace
