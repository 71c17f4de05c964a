// The library as a host app uses it (OvJourney + the default libcurl
// transport) against the sandbox lender over loopback: what is signed is what
// is sent, the lender accepts exactly that, and every way a request can fail
// reaches the caller with the right error, once, on the UI executor.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/ov_api_client.hpp"
#include "facade/facade_state.hpp"
#include "ovjourney/ov_journey.hpp"
#include "ovjourney_sandbox/demo_signer.hpp"
#include "ovjourney_sandbox/sandbox.hpp"
#include "ovjourney_sandbox/signing.hpp"
#include "ovjourney/testing/manual_executor.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ov::OvAPIError;
using ov::OvSignRequest;
using ovsandbox::Endpoint;
using ovsandbox::Fault;

// The same id is registered with the sandbox, given to the library and expected back in the
// X-Client-Id header.
constexpr const char* kClientId = "itest-client";
// The error expected when the signer fails without an API error of its own or runs out of time. It
// carries no status code, as no reply was received.
constexpr const char* kAuthorise = "Couldn't authorise the request. Check your connection and try again.";
constexpr const char* kReach = "Couldn't reach Orvik Samel. Check your connection and try again.";

// What the signer does with the request it is handed.
enum class SignerMode { sign, signChangedBody, signChangedPath, signChangedTimestamp, signWithOtherSecret,
                        emptySignature, failWithAPIError, failOther, hangUntilStopped };

// The signer and the sandbox share one secret, and the library is configured through its static
// facade. Completions are queued on a manual executor, so they run only while a test pumps it,
// through await or runUntil.
class Loopback : public ::testing::Test {
 public:
  std::shared_ptr<ov::ManualExecutor> ui = ov::ManualExecutor::create();
  // GoogleTest builds a new fixture object for each test, so each test gets its own secret.
  const std::string secret = ovsandbox::randomHex(32);
  ovsandbox::Sandbox sandbox;

  // Guards signed_ and hangers_, because the signer may be called on a thread other than the
  // test's. The two atomics below are shared across the same boundary.
  std::mutex mu;
  std::vector<OvSignRequest> signed_;  // every request handed to the signer
  std::atomic<SignerMode> mode{SignerMode::sign};
  std::atomic<bool> stopSeen{false};

  // The order matters: the port is known only once the sandbox has started, and the environment
  // needs it. A fatal failure here makes GoogleTest skip the test body.
  void SetUp() override {
    sandbox.addClient(kClientId, secret);
    ASSERT_TRUE(sandbox.start());
    ov::OvJourney::setUiExecutor(ui);
    auto env = ov::OvEnvironment::local("127.0.0.1:" + std::to_string(sandbox.port()));
    ASSERT_TRUE(env);
    auto r = ov::OvJourney::configure(*env, "Loopback test", kClientId, "ovdemo://loan-done", signer(), false);
    ASSERT_TRUE(r) << r.error().message;
  }

  // The UI executor was set through a static call, so it outlives the fixture unless it is
  // withdrawn here. The sandbox may already have been stopped by the test itself.
  void TearDown() override {
    sandbox.stop();
    ov::OvJourney::setUiExecutor(nullptr);
  }

  // The returned function captures this, so the fixture must outlive every signing call. Each
  // request is recorded before the mode is looked at, which lets tests count requests that were
  // handed over but never signed.
  ov::OvSigner signer() {
    return [this](const OvSignRequest& r, std::stop_token stop,
                  std::function<void(ov::Result<std::string, ov::OvError>)> done) {
      {
        // The inner scope releases mu before the switch. The hanging mode locks it again, and
        // std::mutex is not recursive, so holding it here would deadlock.
        std::lock_guard lock(mu);
        signed_.push_back(r);
      }
      // Path, timestamp and body are parameters so that a mode can alter just one of them while
      // the rest stay as requested. The method always comes from the request.
      auto sign = [&](const std::string& key, std::string path, std::string ts, std::string body) {
        return ovsandbox::hmacSha256Hex(key, ovsandbox::signingText(r.method(), path, ts, body));
      };
      switch (mode.load()) {
        case SignerMode::sign: done(sign(secret, r.path(), r.timestamp(), r.body())); return;
        case SignerMode::signChangedBody: {
          std::string body = r.body();
          // Flips the lowest bit of the middle byte, so the signed text differs from the sent one
          // by a single bit and keeps its length. This needs a body that is not empty.
          body[body.size() / 2] ^= 0x01;
          done(sign(secret, r.path(), r.timestamp(), body));
          return;
        }
        // With this prefix the path equals the one on the wire, yet the signature must cover the
        // path without it.
        case SignerMode::signChangedPath: done(sign(secret, "/core" + r.path(), r.timestamp(), r.body())); return;
        case SignerMode::signChangedTimestamp: {
          std::string ts = r.timestamp();
          // The digit sits just before the last character. A 0 becomes 1 and anything else becomes
          // 0, so the timestamp always changes but keeps its shape.
          ts[ts.size() - 2] = ts[ts.size() - 2] == '0' ? '1' : '0';  // one millisecond digit
          done(sign(secret, r.path(), ts, r.body()));
          return;
        }
        case SignerMode::signWithOtherSecret: done(sign(secret + "x", r.path(), r.timestamp(), r.body())); return;
        case SignerMode::emptySignature: done(std::string()); return;
        case SignerMode::failWithAPIError:
          // An API error from the signer is expected to reach the caller unchanged, with its
          // status and field errors, unlike the plain error in the next case.
          done(ov::OvError(OvAPIError("Your session has ended.", 419, std::vector<std::string>{"session: expired"})));
          return;
        case SignerMode::failOther: done(ov::OvError::other("keychain locked")); return;
        case SignerMode::hangUntilStopped: {
          // Answers only once asked to stop, as a well-behaved slow signer does.
          auto cb = std::make_shared<std::function<void(ov::Result<std::string, ov::OvError>)>>(std::move(done));
          // A stop_callback can be neither copied nor moved, so it lives on the heap. It runs on
          // the thread that requests the stop, or inside this constructor if the stop came
          // earlier. That is why mu is taken only afterwards: the completion never runs under the
          // lock.
          auto* reg = new std::stop_callback<std::function<void()>>(stop, std::function<void()>([this, cb] {
            // Set before the completion is called, so a test that has seen the completion's effect
            // can rely on the flag.
            stopSeen = true;
            (*cb)(ov::OvError::cancelled());
          }));
          std::lock_guard lock(mu);
          // The vector takes ownership. Destroying the registration would unregister it, and the
          // signer would then never answer.
          hangers_.emplace_back(reg);
          return;
        }
      }
    };
  }

  // Returns a copy made under the lock, so callers can read it while further requests are being
  // signed.
  std::vector<OvSignRequest> signedRequests() {
    std::lock_guard lock(mu);
    return signed_;
  }

  // Runs the operation and the UI executor until its completion has run;
  // checks that it ran exactly once and on the UI thread.
  template <class T>
  ov::Result<T> await(const std::function<void(ov::Completion<T>)>& start) {
    std::optional<ov::Result<T>> result;
    int calls = 0;
    bool onUi = true;
    // The completion writes to locals by reference, so it must not run after await has returned.
    start([&](ov::Result<T> r) {
      ++calls;
      onUi = onUi && ui->isUiThread();
      result.emplace(std::move(r));
    });
    EXPECT_TRUE(ui->runUntil([&] { return calls > 0; })) << "no completion";
    // A second completion that is already queued would run here, while the locals still exist, and
    // show up in the count.
    ui->runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onUi) << "completion ran off the UI executor";
    // ASSERT macros need a function returning void, so this one uses EXPECT and hands back a
    // failed result, which the caller's own check then trips over.
    if (!result) return OvAPIError("test: no completion");
    return std::move(*result);
  }

  // The type is spelled out because it cannot be deduced from a generic lambda. The default
  // customer is one for whom the sandbox has a loan, OVL0000123456.
  ov::Result<ov::OvLoanDetails> loan(const ov::OvCustomer& c = {"ovdemo", "cust-live"}) {
    return await<ov::OvLoanDetails>([&](auto done) { ov::OvJourney::fetchLoanDetails(c, done); });
  }

 private:
  // Declared last, so destroyed first. A stop_callback's destructor unregisters it and waits for a
  // call running on another thread, so the callback cannot touch the flag or mutex after they are
  // gone.
  std::vector<std::unique_ptr<std::stop_callback<std::function<void()>>>> hangers_;
};

// ---------------------------------------------------------------------------------

TEST_F(Loopback, TheSignedTextIsTheBodyOnTheWireAndTheLenderAcceptsIt) {
  struct Case {
    const char* name;
    Endpoint endpoint;
    // A fatal assertion inside this function leaves only the function, so the loop still goes on
    // to compare the wire request.
    std::function<void(Loopback&)> call;  // runs one operation and checks its result
  };
  const Case cases[] = {
      {"eligibility", Endpoint::Eligibility,
       [](Loopback& t) {
         auto r = t.await<ov::OvEligibility>([](auto done) {
           ov::OvJourney::checkEligibility({{" inf000x00001 ", 10}, {"INF000X00005", 2.5}, {"INF000X00002", 0}},
                                           done);
         });
         ASSERT_TRUE(r) << r.error().message;
         EXPECT_TRUE(r->isEligible());
         EXPECT_EQ(r->borrowingPowerPaise(), 4382715);
         // Three holdings go in, one of them with zero units, and two come back.
         ASSERT_EQ(r->securities().size(), 2u);
         EXPECT_EQ(r->security("INF000X00005")->reasons(), std::vector<std::string>{"Units are under lock-in."});
       }},
      {"sign-in link", Endpoint::SignIn,
       [](Loopback& t) {
         // "/" and non-ASCII text travel unescaped, as signed.
         ov::OvCustomer c("ovdemo", "ref/with/slashes-é", " 9876543210 ", "A.Person@Example.com", " abcde1234f ");
         // The stray spaces and lower-case letters are deliberate: the PAN must arrive trimmed and
         // in capitals.
         auto r = t.await<std::string>([&](auto done) { ov::OvJourney::signInLink(c, 2500.9, done); });
         ASSERT_TRUE(r) << r.error().message;
         auto url = ov::OvJourney::signInURL(r.value(), *ov::OvJourney::environment());
         ASSERT_TRUE(url) << r.value();
         // Skips the five characters of "code=" and takes the rest of the link, so the code has to
         // be its last part.
         const std::string code = r.value().substr(r.value().find("code=") + 5);
         auto grant = t.sandbox.consumeCode(code);
         ASSERT_TRUE(grant);
         EXPECT_EQ(grant->customerRef, "ref/with/slashes-é");
         // The fraction is cut off, not rounded: 2500.9 arrives as 2500, not 2501.
         EXPECT_EQ(grant->loanAmountRupees, 2500);
         EXPECT_EQ(grant->payload["Pan"], "ABCDE1234F");
       }},
      {"loan details", Endpoint::CustomerDetails,
       [](Loopback& t) {
         auto r = t.loan();
         ASSERT_TRUE(r) << r.error().message;
         EXPECT_EQ(r->lan(), "OVL0000123456");
         EXPECT_EQ(r->dueNowPaise(), 125000);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.call(*this);
    // Calls run one after another, so the sandbox's last request and the signer's last record
    // belong to the same operation.
    auto wire = sandbox.lastRequest();
    auto handed = signedRequests();
    ASSERT_TRUE(wire);
    ASSERT_FALSE(handed.empty());
    const OvSignRequest& s = handed.back();
    EXPECT_EQ(s.method(), "POST");
    EXPECT_EQ(s.path(), ovsandbox::endpointPath(c.endpoint));
    EXPECT_EQ(wire->path, std::string("/core") + s.path());
    EXPECT_EQ(wire->body, s.body()) << "the signed text must be the HTTP body, byte for byte";
    EXPECT_EQ(wire->header("X-Timestamp"), s.timestamp());
    EXPECT_EQ(wire->header("X-Client-Id"), kClientId);
    EXPECT_EQ(wire->header("Content-Type"), "application/json");
    // Recomputed from the recorded request and the fixture's secret, so it checks the header
    // itself and not just that the lender said yes.
    EXPECT_EQ(wire->header("X-Signature"),
              ovsandbox::hmacSha256Hex(secret, ovsandbox::signingText("POST", s.path(), s.timestamp(), s.body())));
    // nlohmann::json keeps object keys sorted and dumps without spaces, leaving slashes and valid
    // non-ASCII text unescaped. The round trip therefore gives the same text only if the body was
    // already in that form.
    EXPECT_EQ(json::parse(s.body()).dump(), s.body()) << "canonical: compact with sorted keys";
  }
}

TEST_F(Loopback, TheLenderRefusesASignatureOverAnythingButWhatWasSent) {
  const SignerMode modes[] = {SignerMode::signChangedBody, SignerMode::signChangedPath,
                              SignerMode::signChangedTimestamp, SignerMode::signWithOtherSecret,
                              SignerMode::emptySignature};
  for (SignerMode m : modes) {
    // The trace shows the enum position: 1 is the changed body, 5 the empty signature.
    SCOPED_TRACE(static_cast<int>(m));
    mode = m;
    auto r = loan();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), OvAPIError("Request signature is not valid.", 401));
  }
  // The library does not refuse an empty signature: it goes out and the lender
  // judges it. (The sandbox's HTTP parser drops empty header values, so on its
  // side the header reads as missing.)
  EXPECT_EQ(sandbox.requestCount(), std::size(modes));
  // The empty signature is the last mode in the list, so the last request is that one.
  EXPECT_EQ(sandbox.lastRequest()->header("X-Signature").value_or(""), "");
}

TEST_F(Loopback, EveryReplyTheLenderMightGiveIsJudged) {
  struct Case {
    const char* name;
    Fault fault;
    // Field errors become "name: message" strings, with a missing part left empty, as in ": x" and
    // "pan: ". An empty list stays an empty list, while a list with a non-object element, or a
    // value that is no list, gives none.
    std::optional<OvAPIError> error;               // absent: success
    // Left empty on a success case, it means the reply counts as a success but has no usable loan
    // number.
    std::optional<std::string> lan = std::nullopt;  // on success
  };
  // Success takes both a good HTTP status and an object whose isSuccess is true or 1; the text
  // "true" does not count, nor does a success envelope on a 500. On failure the lender's message
  // is used if it is text, even empty text, and otherwise a generic one naming the status.
  const Case cases[] = {
      {"201 with a success envelope", Fault::raw(201, R"({"isSuccess":true,"data":{"lan":"L-201"}})"), {}, "L-201"},
      {"isSuccess 1 and data a list", Fault::raw(200, R"({"isSuccess":1,"data":[{"lan":"x"}]})"), {}, {}},
      {"success without data", Fault::raw(200, R"({"isSuccess":true})"), {}, {}},
      {"slow but whole", Fault::slow(150ms), {}, "OVL0000123456"},
      {"envelope with message", Fault::envelopeError(503, "Down for maintenance."),
       OvAPIError("Down for maintenance.", 503)},
      {"HTML error page", Fault::htmlError(404), OvAPIError("Orvik Samel request failed (HTTP 404).", 404)},
      {"bare 503", Fault::htmlError(503), OvAPIError("Orvik Samel request failed (HTTP 503).", 503)},
      {"200 that is not JSON", Fault::notJson(), OvAPIError("Orvik Samel request failed (HTTP 200).", 200)},
      {"200 JSON that is not an object", Fault::raw(200, "[1,2]"),
       OvAPIError("Orvik Samel request failed (HTTP 200).", 200)},
      {"isSuccess false without message", Fault::raw(200, R"({"isSuccess":false})"),
       OvAPIError("Orvik Samel request failed (HTTP 200).", 200)},
      {"isSuccess as text", Fault::raw(200, R"({"isSuccess":"true","data":{}})"),
       OvAPIError("Orvik Samel request failed (HTTP 200).", 200)},
      {"success envelope on a 500", Fault::raw(500, R"({"isSuccess":true,"data":{}})"),
       OvAPIError("Orvik Samel request failed (HTTP 500).", 500)},
      {"empty message", Fault::raw(200, R"({"isSuccess":false,"message":""})"), OvAPIError("", 200)},
      {"message not text", Fault::raw(409, R"({"isSuccess":false,"message":42})"),
       OvAPIError("Orvik Samel request failed (HTTP 409).", 409)},
      {"refusal with field errors", Fault::refused(400, "Check your details.", {{"pan", "is not valid"}}),
       OvAPIError("Check your details.", 400, std::vector<std::string>{"pan: is not valid"})},
      {"field errors with parts missing or numeric",
       Fault::raw(422, R"({"isSuccess":false,"message":"m","fieldErrors":[{"errorMessage":"x"},)"
                       R"({"fieldName":"pan"},{"fieldName":"amount","errorMessage":5}]})"),
       OvAPIError("m", 422, std::vector<std::string>{": x", "pan: ", "amount: 5"})},
      {"empty field errors", Fault::raw(500, R"({"isSuccess":false,"fieldErrors":[]})"),
       OvAPIError("Orvik Samel request failed (HTTP 500).", 500, std::vector<std::string>{})},
      {"field errors with a text element", Fault::raw(400, R"({"isSuccess":false,"message":"m","fieldErrors":["x"]})"),
       OvAPIError("m", 400)},
      {"field errors not a list", Fault::raw(400, R"({"isSuccess":false,"message":"m","fieldErrors":{"a":"b"}})"),
       OvAPIError("m", 400)},
      {"connection dropped mid-reply", Fault::dropConnection(), OvAPIError(kReach)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before each call so that every case meets its own reply.
    sandbox.setFault(Endpoint::CustomerDetails, c.fault);
    auto r = loan();
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->lan(), c.lan);
    }
  }
}

TEST_F(Loopback, NoAnswerWhenNothingListens) {
  // The library stays configured with the port that has just been closed.
  sandbox.stop();
  auto r = loan();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), OvAPIError(kReach));
  EXPECT_EQ(signedRequests().size(), 1u) << "signing comes before sending";
}

TEST_F(Loopback, SignerFailuresStopTheRequestBeforeAnythingIsSent) {
  struct Case {
    SignerMode mode;
    OvAPIError error;
  };
  const Case cases[] = {
      {SignerMode::failWithAPIError,
       OvAPIError("Your session has ended.", 419, std::vector<std::string>{"session: expired"})},
      {SignerMode::failOther, OvAPIError(kAuthorise)},
  };
  for (const auto& c : cases) {
    mode = c.mode;
    auto r = loan();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(sandbox.requestCount(), 0u);

  // A body that cannot be written as JSON (not UTF-8) is not signed or sent.
  mode = SignerMode::sign;
  // The byte 0xFF never occurs in valid UTF-8. The signer is back in its normal mode, so the
  // failure cannot come from it.
  auto r = loan(ov::OvCustomer("ovdemo", "bad\xff"));
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().statusCode);
  // Both records come from the loop above, so this third request never reached the signer.
  EXPECT_EQ(signedRequests().size(), 2u);
  EXPECT_EQ(sandbox.requestCount(), 0u);
}

TEST_F(Loopback, ASignerThatNeverAnswersIsCutOffAfterThirtySeconds) {
  // The same client the facade builds, with the signing limit on the test's
  // clock instead of the wall clock.
  auto& state = ov::facade::state();
  // Replaces the client that SetUp configured, and must happen before the fetch. Only the
  // scheduler moves to the test's clock; the time function still reads the system clock.
  state.client = ov::OvAPIClient::create(sandbox.apiBase(), kClientId, signer(), nullptr,
                                         [] { return std::chrono::system_clock::now(); },
                                         ov::OvAPIClient::Threads{{}, ov::schedulerOn(ui)});
  mode = SignerMode::hangUntilStopped;
  std::optional<ov::Result<ov::OvLoanDetails>> result;
  int calls = 0;
  // await is not used here because it pumps until completion, while this test has to move the
  // clock in between.
  ov::OvJourney::fetchLoanDetails({"ovdemo", "cust-live"}, [&](ov::Result<ov::OvLoanDetails> r) {
    ++calls;
    EXPECT_TRUE(ui->isUiThread());
    result.emplace(std::move(r));
  });
  // Waits for the timer as well as the signer. Advancing before the timer is set would start the
  // limit late, and the steps below would no longer add up to it.
  ASSERT_TRUE(ui->runUntil([&] { return !signedRequests().empty() && ui->pendingTimers() > 0; }));

  ui->advance(29'999ms);
  ui->runUntilIdle();
  EXPECT_EQ(calls, 0) << "the signer still has time";
  EXPECT_FALSE(stopSeen);

  // 29,999 ms plus 1 ms is exactly the thirty-second limit.
  ui->advance(1ms);
  ASSERT_TRUE(ui->runUntil([&] { return calls > 0; }));
  ui->runUntilIdle();
  EXPECT_TRUE(stopSeen) << "the signer is asked to stop";
  // The signer answers with a cancellation once it is stopped, but the caller must still get a
  // single completion, carrying the authorisation error.
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(result && !*result);
  EXPECT_EQ(result->error(), OvAPIError(kAuthorise));
  EXPECT_EQ(sandbox.requestCount(), 0u);
}

TEST_F(Loopback, ConcurrentRequestsEachGetTheirOwnAnswer) {
  constexpr int kCalls = 24;
  // One slot per call, sized up front so that references to it stay valid. An optional shows
  // whether a slot has already been filled.
  std::vector<std::optional<ov::Result<ov::OvEligibility>>> results(kCalls);
  // Plain variables are enough, since completions run while this thread pumps the executor.
  int done = 0;
  bool allOnUi = true;
  for (int i = 0; i < kCalls; ++i) {
    // i + 1 units of the debt fund: 3,210.98 rupees each, less 20%.
    ov::OvJourney::checkEligibility({{"INF000X00003", static_cast<double>(i + 1)}},
                                    [&, i](ov::Result<ov::OvEligibility> r) {
                                      allOnUi = allOnUi && ui->isUiThread();
                                      EXPECT_FALSE(results[i]) << "second completion for call " << i;
                                      results[i].emplace(std::move(r));
                                      ++done;
                                    });
  }
  ASSERT_TRUE(ui->runUntil([&] { return done == kCalls; }));
  ui->runUntilIdle();
  EXPECT_EQ(done, kCalls);
  EXPECT_TRUE(allOnUi);
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_TRUE(results[i] && *results[i]) << i;
    // Each call asks for a different number of units, so a swapped answer shows: call 0 expects
    // 321,098 paise and call 23 expects 7,706,352. This is the market value, before the 20% is
    // taken off.
    EXPECT_EQ(results[i]->value().security("INF000X00003")->marketValuePaise(), 321098LL * (i + 1)) << i;
  }
  // One signature per call: none is shared between requests and none is asked for twice.
  EXPECT_EQ(signedRequests().size(), static_cast<std::size_t>(kCalls));
}

}  // namespace
