/*
 * Pins how replies are judged, how request URLs are joined and how the client signs, sends and
 * answers a post. The reply tests call judgeReply directly, while the client tests put test
 * transports, a manual clock and signers of their own around the client, so that nothing depends
 * on a network or on real waiting. A post goes through the background runner, then the signer,
 * then the transport, and a reply from another thread is read on the runner again. The later tests
 * queue the runner's tasks by hand to look at the state between these steps.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <utility>

#include "api/ov_api_client.hpp"
#include "api/scripted_transport.hpp"
#include "ovjourney/testing/manual_executor.hpp"

using namespace std::chrono_literals;

namespace ov {
namespace {

using nlohmann::json;
using testing::ScriptedTransport;

const char* kAuthorise = "Couldn't authorise the request. Check your connection and try again.";
const char* kReach = "Couldn't reach Orvik Samel. Check your connection and try again.";

TEST(JudgeReply, EnvelopeRules) {
  using Fields = std::optional<std::vector<std::string>>;
  struct Case {
    int status;
    std::string body;
    std::optional<json> data;  // success
    std::string message;       // failure
    Fields fields;
  };
  const std::string dflt200 = "Orvik Samel request failed (HTTP 200).";
  // Success needs a status from 200 to 299 and an isSuccess of true or of a number equal to 1, so
  // 1.0 passes while 2 and the string "true" do not. Data that is missing or not an object becomes
  // {}. A message counts if it is a string, even an empty one; otherwise the default text names
  // the status. Field errors are read all or none: the stray "c" discards the valid entry beside
  // it, whereas an empty array stays an empty list. A missing name or text becomes empty, and 2.0
  // prints as 2.
  const std::vector<Case> cases = {
      {200, R"({"isSuccess":true,"data":{"a":1}})", json{{"a", 1}}, "", {}},
      {201, R"({"isSuccess":true,"data":{"a":"/x"}})", json{{"a", "/x"}}, "", {}},
      {299, R"({"isSuccess":1,"data":{}})", json::object(), "", {}},
      {200, R"({"isSuccess":1.0})", json::object(), "", {}},
      {200, R"({"isSuccess":true})", json::object(), "", {}},
      {200, R"({"isSuccess":true,"data":[1,2]})", json::object(), "", {}},
      {200, R"({"isSuccess":true,"data":null})", json::object(), "", {}},
      {200, R"({"isSuccess":"true","data":{"a":1}})", std::nullopt, dflt200, {}},
      {200, R"({"isSuccess":2})", std::nullopt, dflt200, {}},
      {200, R"({"isSuccess":false})", std::nullopt, dflt200, {}},
      {200, R"({"data":{"a":1}})", std::nullopt, dflt200, {}},
      {200, "not json", std::nullopt, dflt200, {}},
      {200, R"([{"isSuccess":true}])", std::nullopt, dflt200, {}},
      {300, R"({"isSuccess":true,"data":{}})", std::nullopt, "Orvik Samel request failed (HTTP 300).", {}},
      {404, "<html>Not found</html>", std::nullopt, "Orvik Samel request failed (HTTP 404).", {}},
      {0, "", std::nullopt, "Orvik Samel request failed (HTTP 0).", {}},
      {503, R"({"message":5})", std::nullopt, "Orvik Samel request failed (HTTP 503).", {}},
      {503, R"({"message":""})", std::nullopt, "", {}},
      {400, R"({"isSuccess":false,"message":"Check your PAN.","fieldErrors":[{"fieldName":"pan","errorMessage":"is invalid"}]})",
       std::nullopt, "Check your PAN.", Fields{{"pan: is invalid"}}},
      {422, R"({"fieldErrors":[{"errorMessage":"x"},{"fieldName":"y"},{"fieldName":7,"errorMessage":1.5},{"fieldName":"q","errorMessage":2.0}]})",
       std::nullopt, "Orvik Samel request failed (HTTP 422).", Fields{{": x", "y: ", "7: 1.5", "q: 2"}}},
      {500, R"({"fieldErrors":[]})", std::nullopt, "Orvik Samel request failed (HTTP 500).", Fields{std::vector<std::string>{}}},
      {400, R"({"fieldErrors":[{"fieldName":"a","errorMessage":"b"},"c"]})", std::nullopt,
       "Orvik Samel request failed (HTTP 400).", {}},
      {400, R"({"fieldErrors":"pan: bad"})", std::nullopt, "Orvik Samel request failed (HTTP 400).", {}},
      {400, R"({"fieldErrors":{"fieldName":"a"}})", std::nullopt, "Orvik Samel request failed (HTTP 400).", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    auto r = judgeReply(c.status, c.body);
    if (c.data) {
      ASSERT_TRUE(r);
      EXPECT_EQ(r.value(), *c.data);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), OvAPIError(c.message, c.status, c.fields));
      // The kind follows the status: a refusal envelope or another 4xx is the
      // request's content, 401/403 the signature, 5xx and unreadable replies the lender.
      const bool readable = json::accept(c.body) && json::parse(c.body).is_object();
      // Stays server for statuses outside 2xx and 4xx, here 0, 300, 500 and 503. A 2xx row that
      // reaches this branch was refused: an object body makes it validation, while "not json" or a
      // top-level array leaves it server.
      OvAPIError::Kind expected = OvAPIError::Kind::server;
      if (c.status >= 200 && c.status <= 299) {
        expected = readable ? OvAPIError::Kind::validation : OvAPIError::Kind::server;
      } else if (c.status >= 400 && c.status <= 499) {
        expected = OvAPIError::Kind::validation;
      }
      EXPECT_STREQ(toString(r.error().kind), toString(expected));
    }
  }
  // The envelope stays the same in these rows, so the status alone decides. 401 and 403 are tested
  // here because the rule computed above has no branch for them.
  struct KindCase {
    int status;
    OvAPIError::Kind kind;
  };
  for (const auto& c : std::vector<KindCase>{{401, OvAPIError::Kind::authorisation},
                                             {403, OvAPIError::Kind::authorisation},
                                             {409, OvAPIError::Kind::validation},
                                             {502, OvAPIError::Kind::server}}) {
    auto r = judgeReply(c.status, R"({"isSuccess":false,"message":"No."})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind) << c.status;
  }
}

// A reply is outside input: however it nests or whatever it holds, reading
// it must not exhaust the stack or build unbounded texts.
TEST(JudgeReply, HostileRepliesAreBounded) {
  // Valid JSON, 200000 bytes of brackets, so only the depth can be the ground for refusing it.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string wide = "[\"" + std::string(200000, 'x') + "\"]";
  std::string manyItems = "[";
  for (int i = 0; i < 50000; ++i) manyItems += (i ? ",\"x\"" : "\"x\"");
  manyItems += "]";
  // Splices fieldName in as raw JSON, without quotes, which lets a test put an array where a name
  // is expected.
  auto refused = [](const std::string& fieldName) {
    return R"({"isSuccess":false,"message":"Bad.","fieldErrors":[{"fieldName":)" + fieldName +
           R"(,"errorMessage":"e"}]})";
  };
  {
    SCOPED_TRACE("nested 100000 deep");
    auto r = judgeReply(400, refused(deep));
    ASSERT_FALSE(r);
    // Not read as an envelope at all.
    EXPECT_EQ(r.error(), OvAPIError("Orvik Samel request failed (HTTP 400).", 400, std::nullopt));
    auto ok = judgeReply(200, R"({"isSuccess":true,"data":{"a":)" + deep + "}}");
    EXPECT_FALSE(ok);
  }
  {
    SCOPED_TRACE("nested a little");
    auto r = judgeReply(400, refused("[[\"a\",{\"b\":null}]]"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().fieldErrors, std::optional<std::vector<std::string>>({R"([["a",{"b":null}]]: e)"}));
  }
  for (const std::string& big : {wide, manyItems}) {
    SCOPED_TRACE("large value");
    auto r = judgeReply(400, refused(big));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Bad.");
    ASSERT_TRUE(r.error().fieldErrors && r.error().fieldErrors->size() == 1);
    const std::string& text = r.error().fieldErrors->front();
    EXPECT_LE(text.size(), 1100u);
    // The cut is marked with an ellipsis and comes before the error text is joined, so ": e" is
    // still there. The tail is 6 bytes long, as the ellipsis takes 3 in UTF-8.
    EXPECT_EQ(text.substr(text.size() - std::string("…: e").size()), "…: e");
  }
}

// Slashes at the end of the base, one or two here, are dropped, and the path brings its own
// leading slash, so the two meet in exactly one. A path inside the base, such as "/core", is kept.
TEST(RequestUrl, TrailingSlashesOfTheBaseAreRemoved) {
  EXPECT_EQ(requestUrl("https://api.example/core", "/api/v1/eligibility"), "https://api.example/core/api/v1/eligibility");
  EXPECT_EQ(requestUrl("https://api.example/core//", "/api/v1/x"), "https://api.example/core/api/v1/x");
  EXPECT_EQ(requestUrl("http://127.0.0.1:8080/", "/api/v1/x"), "http://127.0.0.1:8080/api/v1/x");
}

// A client whose work runs inline and whose signing limit runs on a manual clock.
struct ClientHarness {
  std::shared_ptr<ManualExecutor> clock = ManualExecutor::create();
  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
  std::vector<OvSignRequest> signRequests;
  // Answers at once by default. A test may replace it after construction, because the signer built
  // below looks it up at the time of each call.
  std::function<void(const OvSignRequest&, std::stop_token, std::function<void(Result<std::string, OvError>)>)> sign =
      [](const OvSignRequest&, std::stop_token, auto done) { done(std::string("sig-abc")); };
  std::shared_ptr<OvAPIClient> client;

  ClientHarness() {
    // Holds a pointer to this harness, so the harness must stay where it is and outlive the
    // client's use of the signer. The request is recorded before the signer runs, which keeps it
    // even when that signer throws.
    OvSigner signer = [this](const OvSignRequest& r, std::stop_token st, auto done) {
      signRequests.push_back(r);
      sign(r, st, std::move(done));
    };
    auto now = [] { return std::chrono::sys_days{std::chrono::March / 5 / 2024} + 7h + 8min + 9s + 123ms; };
    client = OvAPIClient::create("https://api.example/core/", "client-1", signer, transport, now,
                                 {[](std::function<void()> t) { t(); }, schedulerOn(clock)});
  }

  // Returns the answer if it came during the call, else nullopt. The callback writes to a local of
  // this function, so a test that holds back the signature or the reply must call client->post
  // itself and keep its own variable alive.
  std::optional<OvAPIClient::PostResult> post(std::string path, json body, std::stop_token stop = {}) {
    std::optional<OvAPIClient::PostResult> out;
    client->post(std::move(path), std::move(body), [&out](OvAPIClient::PostResult r) { out = std::move(r); }, stop);
    return out;
  }
};

TEST(OvAPIClient, ADeeplyNestedRefusalIsAnErrorNotACrash) {
  ClientHarness h;
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  h.transport->script(ScriptedTransport::json(
      400, R"({"isSuccess":false,"fieldErrors":[{"fieldName":)" + deep + R"(,"errorMessage":"x"}]})"));
  auto r = h.post("/api/v1/eligibility", json{{"securities", json::array()}});
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  ASSERT_NE(r->error().apiError(), nullptr);
  EXPECT_EQ(r->error().apiError()->statusCode, std::optional<int>(400));
}

TEST(OvAPIClient, SignsTheExactBodyItSendsWithHeadersInOrder) {
  ClientHarness h;
  h.transport->script(ScriptedTransport::json(200, R"({"isSuccess":true,"data":{"limit":5}})"));
  // Quantity comes before isin here, yet the body below has isin first: nlohmann's json keeps
  // object keys sorted.
  auto r = h.post("/api/v1/eligibility", json{{"securities", json::array({{{"quantity", "10"}, {"isin", "A/B"}}})}});
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(r->value(), (json{{"limit", 5}}));

  // The signature covers these very bytes, so the signer and the transport must both see this
  // string; serialising twice could let them drift apart.
  const std::string body = R"({"securities":[{"isin":"A/B","quantity":"10"}]})";
  ASSERT_EQ(h.signRequests.size(), 1u);
  EXPECT_EQ(h.signRequests[0], OvSignRequest("POST", "/api/v1/eligibility", "2024-03-05T07:08:09.123Z", body));
  EXPECT_EQ(h.signRequests[0].jsonObject(), (std::map<std::string, std::string>{{"method", "POST"},
                                                                                {"path", "/api/v1/eligibility"},
                                                                                {"timestamp", "2024-03-05T07:08:09.123Z"},
                                                                                {"body", body}}));
  auto sent = h.transport->requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].url, "https://api.example/core/api/v1/eligibility");
  EXPECT_EQ(sent[0].body, body);
  EXPECT_EQ(sent[0].timeout, 30s);
  EXPECT_EQ(sent[0].headers, (HttpHeaders{{"Content-Type", "application/json"},
                                          {"X-Client-Id", "client-1"},
                                          {"X-Timestamp", "2024-03-05T07:08:09.123Z"},
                                          {"X-Signature", "sig-abc"}}));
}

TEST(OvAPIClient, SigningOutcomes) {
  struct Case {
    const char* name;
    std::function<void(const OvSignRequest&, std::stop_token, std::function<void(Result<std::string, OvError>)>)> sign;
    std::optional<OvAPIError> error;  // absent: request sent
    std::string sentSignature;
  };
  const OvAPIError own("Partner session ended.", 401, std::vector<std::string>{"token: expired"});
  // Only an OvAPIError from the signer reaches the caller as it is. Another error, a throw or a
  // signature unfit for a header becomes the general text, so "keychain locked" is not passed on.
  // Empty and padded signatures are legal and are sent as given.
  const std::vector<Case> cases = {
      {"own OvAPIError passes unchanged", [own](auto&, auto, auto d) { d(OvError(own)); }, own, ""},
      {"other error", [](auto&, auto, auto d) { d(OvError::other("keychain locked")); }, OvAPIError(kAuthorise), ""},
      {"throwing signer", [](auto&, auto, auto) { throw std::runtime_error("bad"); }, OvAPIError(kAuthorise), ""},
      {"empty signature is sent", [](auto&, auto, auto d) { d(std::string()); }, std::nullopt, ""},
      {"signature not trimmed", [](auto&, auto, auto d) { d(std::string(" s ")); }, std::nullopt, " s "},
      // A signature that would break its header line is the signer's fault.
      {"line break in the signature", [](auto&, auto, auto d) { d(std::string("ab\r\nX-Evil: 1")); },
       OvAPIError(kAuthorise), ""},
      {"control character in the signature", [](auto&, auto, auto d) { d(std::string("ab\x01")); },
       OvAPIError(kAuthorise), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientHarness h;
    h.sign = c.sign;
    auto r = h.post("/api/v1/customer/details", json{{"externalPartnerId", "p"}});
    ASSERT_TRUE(r);
    auto sent = h.transport->requests();
    if (c.error) {
      ASSERT_FALSE(*r);
      EXPECT_EQ(r->error(), OvError(*c.error));
      EXPECT_TRUE(sent.empty()) << "no HTTP request after a signing failure";
    } else {
      ASSERT_TRUE(*r);
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].headers.back(), (std::pair<std::string, std::string>{"X-Signature", c.sentSignature}));
    }
  }
}

TEST(OvAPIClient, SilentSignerFailsAfterThirtySecondsOnceItHasReacted) {
  ClientHarness h;
  std::function<void(Result<std::string, OvError>)> held;
  std::stop_token token;
  h.sign = [&](auto&, std::stop_token st, auto d) {
    token = st;
    held = d;
  };
  std::optional<OvAPIClient::PostResult> out;
  h.client->post("/api/v1/eligibility", json::object(), [&](auto r) { out = std::move(r); });
  // One millisecond short of the limit nothing happens; the next step makes it 30000 ms and asks
  // the signer to stop.
  h.clock->advance(29'999ms);
  EXPECT_FALSE(token.stop_requested());
  h.clock->advance(1ms);
  EXPECT_TRUE(token.stop_requested());
  EXPECT_FALSE(out) << "answered before the signer ended";
  // The answer waits for the signer to finish, even after the limit. Its signature then comes too
  // late to count: the caller gets the signing error and no request goes out.
  held(std::string("too late"));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, OvAPIClient::PostResult(OvError(OvAPIError(kAuthorise))));
  EXPECT_EQ(out->error().apiError()->kind, OvAPIError::Kind::authorisation);
  EXPECT_TRUE(h.transport->requests().empty());
}

TEST(OvAPIClient, NoAnswerAndUnwritableBodies) {
  {
    ClientHarness h;
    h.transport->script(ScriptedTransport::failure());
    auto r = h.post("/api/v1/eligibility", json::object());
    ASSERT_TRUE(r && !*r);
    EXPECT_EQ(r->error(), OvError(OvAPIError(kReach)));
    EXPECT_EQ(r->error().apiError()->kind, OvAPIError::Kind::network);
  }
  {
    // A stop request during the exchange cancels it.
    ClientHarness h;
    h.transport->holdReplies(true);
    std::stop_source stop;
    std::optional<OvAPIClient::PostResult> out;
    h.client->post("/api/v1/eligibility", json::object(), [&](auto r) { out = std::move(r); }, stop.get_token());
    EXPECT_FALSE(out);
    // Stop callbacks run inside request_stop, so the answer is there on the next line without any
    // waiting.
    stop.request_stop();
    ASSERT_TRUE(out && !*out);
    EXPECT_EQ(out->error(), OvError(OvAPIError(kReach)));
    // The error equals the one for a lost connection, since equality does not look at the kind;
    // hence this separate check.
    EXPECT_EQ(out->error().apiError()->kind, OvAPIError::Kind::cancelled);
  }
  {
    // The writer's own error, not an OvAPIError; nothing is signed or sent.
    ClientHarness h;
    // A lone 0xC3 opens a two-byte UTF-8 sequence that never ends, and nlohmann's json refuses to
    // write such a string.
    auto r = h.post("/api/v1/eligibility", json{{"isin", std::string("\xc3")}});
    ASSERT_TRUE(r && !*r);
    EXPECT_FALSE(r->error().isAPIError());
    EXPECT_TRUE(h.signRequests.empty());
    EXPECT_TRUE(h.transport->requests().empty());
  }
}

TEST(OvAPIClient, RunsOnTheBackgroundRunnerAndKeepsItselfAlive) {
  std::vector<std::function<void()>> queued;
  auto transport = std::make_shared<ScriptedTransport>();
  auto clock = ManualExecutor::create();
  std::weak_ptr<OvAPIClient> weak;
  std::optional<OvAPIClient::PostResult> out;
  {
    // The local client is the only strong reference the test owns; leaving this block gives it up
    // while the task is still queued.
    auto client = OvAPIClient::create(
        "https://a.example/core", "id", [](auto&, auto, auto d) { d(std::string("s")); }, transport,
        nullptr, {[&](std::function<void()> t) { queued.push_back(std::move(t)); }, schedulerOn(clock)});
    weak = client;
    client->post("/api/v1/eligibility", json::object(), [&](auto r) { out = std::move(r); });
  }
  EXPECT_FALSE(out) << "nothing may run on the caller's thread";
  EXPECT_FALSE(weak.expired()) << "a request in flight holds its client";
  ASSERT_EQ(queued.size(), 1u);
  queued[0]();
  // Destroys the finished task and whatever it captured; a reference left in it would keep the
  // client alive and fail the last check.
  queued.clear();
  ASSERT_TRUE(out && *out);
  EXPECT_TRUE(weak.expired());
}

// A transport that answers later, from a thread of its own (as libcurl's does).
struct LaterTransport : HttpTransport {
  Completion pending;
  void send(HttpRequest, std::stop_token, Completion done) override { pending = std::move(done); }
};

TEST(OvAPIClient, ReadsRepliesFromTheTransportsThreadOnTheBackgroundRunner) {
  std::vector<std::function<void()>> queued;
  auto transport = std::make_shared<LaterTransport>();
  auto clock = ManualExecutor::create();
  std::optional<OvAPIClient::PostResult> out;
  auto client = OvAPIClient::create(
      "https://a.example/core", "id", [](auto&, auto, auto d) { d(std::string("s")); }, transport, nullptr,
      {[&](std::function<void()> t) { queued.push_back(std::move(t)); }, schedulerOn(clock)});
  client->post("/api/v1/eligibility", json::object(), [&](auto r) { out = std::move(r); });
  ASSERT_EQ(queued.size(), 1u);
  // Empties the queue before the task runs, so whatever the task or the transport's thread queues
  // later is the sole entry.
  std::exchange(queued, {})[0]();
  ASSERT_TRUE(transport->pending);

  std::thread transportThread([&] {
    std::exchange(transport->pending, nullptr)(
        ScriptedTransport::json(200, R"({"isSuccess":true,"data":{"limit":5}})"));
  });
  // After the join the test may read out and queued without a lock, as the other thread's writes
  // are done and visible.
  transportThread.join();
  EXPECT_FALSE(out) << "the transport's thread must stay free of reading the reply";
  ASSERT_EQ(queued.size(), 1u);
  queued[0]();
  ASSERT_TRUE(out && *out);
  EXPECT_EQ(out->value(), (json{{"limit", 5}}));

  // No reply at all needs no reading: the answer comes at once.
  out.reset();
  queued.clear();
  client->post("/api/v1/eligibility", json::object(), [&](auto r) { out = std::move(r); });
  std::exchange(queued, {})[0]();
  std::thread failing([&] { std::exchange(transport->pending, nullptr)(ScriptedTransport::failure()); });
  failing.join();
  ASSERT_TRUE(out && !*out);
  EXPECT_EQ(out->error(), OvError(OvAPIError(kReach)));
}

// The transport may carry an exchange on the sending thread only when that
// thread is one of the client's own background threads: never a thread a
// signer answers from by itself.
TEST(OvAPIClient, LendsTheTransportOnlyItsOwnBackgroundThreads) {
  auto transport = std::make_shared<ScriptedTransport>();
  auto clock = ManualExecutor::create();
  // Each thread has its own copy, which starts out false, so a signer's thread reads false even
  // while the runner is busy.
  thread_local bool inRunner = false;
  std::vector<std::function<void()>> queued;
  // Swaps the queue out first: tasks queued while a batch runs go into the next batch, and the
  // loop's vector stays unchanged.
  auto run = [&] {
    for (auto& t : std::exchange(queued, {})) {
      inRunner = true;
      t();
      inRunner = false;
    }
  };
  std::function<void(std::function<void(Result<std::string, OvError>)>)> answer;
  OvSigner signer = [&](auto&, auto, auto done) { answer(std::move(done)); };
  auto runner = [&](std::function<void()> t) { queued.push_back(std::move(t)); };
  // mayWait is the expected flag on the request. It needs both a known set of own threads and a
  // send that happens on one of them; the third row has the right thread but no way to tell.
  struct Case {
    const char* name;
    bool ownThreadsKnown;
    bool signerAnswersFromItsOwnThread;
    bool mayWait;
  } cases[] = {
      {"signer answers on the runner", true, false, true},
      {"signer answers from a thread of its own", true, true, false},
      {"runner's threads not known", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread signerThread;
    answer = [&](std::function<void(Result<std::string, OvError>)> done) {
      if (!c.signerAnswersFromItsOwnThread) return done(std::string("s"));
      // The completion moves into a new thread, so the send that follows the signature starts
      // there instead of on the runner.
      signerThread = std::thread([done = std::move(done)] { done(std::string("s")); });
    };
    OvAPIClient::Threads threads{runner, schedulerOn(clock), nullptr};
    // Left null, this tells the client nothing about its threads, and it must then assume that
    // waiting is not allowed.
    if (c.ownThreadsKnown) threads.onBackground = [] { return inRunner; };
    auto client = OvAPIClient::create("https://a.example/core", "id", signer, transport, nullptr, threads);
    std::optional<OvAPIClient::PostResult> out;
    client->post("/api/v1/eligibility", json::object(), [&](auto r) { out = std::move(r); });
    // The first run reaches the signer and, where that answers on the runner, also the transport.
    // The join lets the signer's thread finish sending, and the second run reads a reply that was
    // queued from there.
    run();
    if (signerThread.joinable()) signerThread.join();
    run();
    ASSERT_TRUE(out && *out);
    ASSERT_FALSE(transport->requests().empty());
    EXPECT_EQ(transport->requests().back().callerMayWait, c.mayWait);
  }
}

}  // namespace
}  // namespace ov
