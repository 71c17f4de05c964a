// ov::HttpSigner against real HTTP servers on loopback (libcurl): what it
// sends, and how each answer, silence, failure and stop ends the request,
// exactly once.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ovjourney/http_signer.hpp"
#include "support/misbehaving_server.hpp"

namespace {

using namespace std::chrono_literals;
using ov::HttpSigner;
using ov::OvAPIError;
using ov::OvError;
using ov::OvSignRequest;
using ovtest::MisbehavingServer;
using SignResult = ov::Result<std::string, OvError>;

const OvSignRequest kRequest("POST", "/api/v1/customer/details", "2024-03-05T07:08:09.123Z",
                             R"({"externalCustomerId":"cust-1","externalPartnerId":"ovdemo"})");

// Every answer a signer gives; the first is waited for, then a while longer
// for a second one that must not come. Shared with the callback, so a late
// answer never lands in a test that has moved on.
class Answers {
 public:
  std::function<void(SignResult)> callback() {
    return [state = state_](SignResult r) {
      std::lock_guard lock(state->mu);
      state->all.push_back(std::move(r));
      state->cv.notify_all();
    };
  }
  SignResult only() {
    State& s = *state_;
    std::unique_lock lock(s.mu);
    EXPECT_TRUE(s.cv.wait_for(lock, 10s, [&] { return !s.all.empty(); })) << "no answer";
    if (s.all.empty()) return OvError::other("no answer");
    s.cv.wait_for(lock, 150ms, [&] { return s.all.size() > 1; });
    EXPECT_EQ(s.all.size(), 1u) << "answered more than once";
    return s.all.front();
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<SignResult> all;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

HttpSigner::Options options(const std::string& url, std::chrono::milliseconds limit = 5s,
                           std::function<void(ov::HttpHeaders&)> session = nullptr) {
  HttpSigner::Options o;
  o.url = url;
  o.addSession = std::move(session);
  o.timeLimit = limit;
  return o;
}

HttpSigner makeSigner(const std::string& url, std::chrono::milliseconds limit = 5s,
                      std::function<void(ov::HttpHeaders&)> session = nullptr) {
  auto s = HttpSigner::create(options(url, limit, std::move(session)));
  EXPECT_TRUE(s) << s.error().message;
  return s.value();
}

SignResult sign(const HttpSigner& signer, std::stop_token stop = {}) {
  Answers answers;
  signer(kRequest, stop, answers.callback());
  return answers.only();
}

// A port nothing listens on.
int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

void holdOpen(MisbehavingServer& s, int) {
  while (!s.closing()) std::this_thread::sleep_for(10ms);
}

TEST(HttpSigner, TakesOnlyHttpsOrPlainHttpToThisMachine) {
  struct Case {
    std::string url;
    bool accepted;
  };
  const std::vector<Case> cases{
      {"https://signer.example.com/sign", true},
      {"HTTPS://signer.example.com:8443/v1/sign?app=1", true},
      {"http://127.0.0.1:8081/sign", true},
      {"http://127.9.8.7/sign", true},
      {"http://localhost:8081/sign", true},
      {"http://[::1]:8081/sign", true},
      {"http://signer.example.com/sign", false},
      {"http://127.0.0.1.example.com/sign", false},
      {"http://10.0.0.1/sign", false},
      {"http://128.0.0.1/sign", false},
      {"http://127.0.0.256/sign", false},
      {"ftp://127.0.0.1/sign", false},
      {"https://user:password@signer.example.com/sign", false},
      {"https://signer.example.com/sign#x", false},
      {"/sign", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto s = HttpSigner::create(options(c.url));
    EXPECT_EQ(s.ok(), c.accepted) << c.url;
    if (!s) {
      EXPECT_EQ(s.error().kind, OvAPIError::Kind::configuration) << c.url;
    }
  }
  auto noLimit = HttpSigner::create(options("https://signer.example.com/sign", 0ms));
  ASSERT_FALSE(noLimit);
  EXPECT_EQ(noLimit.error().kind, OvAPIError::Kind::configuration);
}

TEST(HttpSigner, SendsTheFourFieldsWithTheAppsSessionAndGivesTheSignature) {
  httplib::Server backend;
  std::mutex mu;
  std::optional<httplib::Request> seen;
  backend.Post("/sign", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    seen = req;
    res.set_header("Connection", "close");  // so that stop() need not wait for the idle connection
    res.set_content(R"({"signature":"0a1b2c"})", "application/json");
  });
  const int port = backend.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { backend.listen_after_bind(); });

  const HttpSigner signer = makeSigner("http://127.0.0.1:" + std::to_string(port) + "/sign", 5s,
                                       [](ov::HttpHeaders& h) { h.emplace_back("Authorization", "Bearer tok-1"); });
  // As the library uses it: through OvSigner.
  const ov::OvSigner asSigner = signer;
  Answers answers;
  asSigner(kRequest, {}, answers.callback());
  const SignResult r = answers.only();
  backend.stop();
  serving.join();

  ASSERT_TRUE(r.ok()) << r.error().description();
  EXPECT_EQ(r.value(), "0a1b2c");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->method, "POST");
  EXPECT_EQ(seen->get_header_value("Authorization"), "Bearer tok-1");
  EXPECT_EQ(seen->get_header_value("Content-Type"), "application/json");
  const auto sent = nlohmann::json::parse(seen->body);
  EXPECT_EQ(sent, nlohmann::json(kRequest.jsonObject()));
  EXPECT_EQ(sent.size(), 4u);
}

TEST(HttpSigner, EachAnswerOfTheBackendEndsTheRequestOnce) {
  enum class Expect { signature, refused, failure };
  struct Case {
    int status;
    std::string body;
    Expect expect;
    const char* message = nullptr;  // the refusal's sentence
  };
  const std::vector<Case> cases{
      {200, R"({"signature":"abc123"})", Expect::signature},
      {401, R"({"error":"unknown session"})", Expect::refused, HttpSigner::sessionRefusedMessage()},
      {403, R"({"error":"loan details of another customer"})", Expect::refused, HttpSigner::requestRefusedMessage()},
      {400, "", Expect::refused, HttpSigner::requestRefusedMessage()},
      {409, "{}", Expect::refused, HttpSigner::requestRefusedMessage()},
      {429, "{}", Expect::refused, HttpSigner::tooManyRequestsMessage()},
      {500, R"({"signature":"abc123"})", Expect::failure},
      {503, "<html>down</html>", Expect::failure},
      {302, "", Expect::failure},
      {200, "not json", Expect::failure},
      {200, R"({"signature":5})", Expect::failure},
      {200, R"({"signature":""})", Expect::failure},
      {200, R"({"signature":"abc\r\nX-Other: 1"})", Expect::failure},
      {200, R"({"sig":"abc123"})", Expect::failure},
      {200, R"(["abc123"])", Expect::failure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    MisbehavingServer backend([&](MisbehavingServer& s, int fd) { s.sendAll(fd, MisbehavingServer::reply(c.status, c.body)); });
    const SignResult r = sign(makeSigner(backend.url("/sign")));
    if (c.expect == Expect::signature) {
      EXPECT_EQ(r, SignResult(std::string("abc123")));
    } else if (r.ok()) {
      ADD_FAILURE() << "signed: " << r.value();
    } else if (c.expect == Expect::refused) {
      EXPECT_EQ(r.error().apiError() ? r.error().apiError()->kind : OvAPIError::Kind::unknown,
                OvAPIError::Kind::authorisation)
          << r.error().description();
      EXPECT_EQ(r.error().description(), c.message);
    } else {
      // Not the host's refusal: the library reports its own "couldn't authorise".
      EXPECT_FALSE(r.error().isAPIError()) << r.error().description();
      EXPECT_FALSE(r.error().isCancellation());
    }
  }
}

TEST(HttpSigner, SilenceTransportFailureAndStopEachEndTheRequestOnce) {
  MisbehavingServer silent(holdOpen);
  {
    SCOPED_TRACE("a backend that never answers, past the time limit");
    const auto started = std::chrono::steady_clock::now();
    const SignResult r = sign(makeSigner(silent.url("/sign"), 300ms));
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().isAPIError());
    EXPECT_FALSE(r.error().isCancellation());
    EXPECT_NE(r.error().description().find("did not answer"), std::string::npos) << r.error().description();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  }
  {
    SCOPED_TRACE("nothing listening");
    const SignResult r = sign(makeSigner("http://127.0.0.1:" + std::to_string(closedPort()) + "/sign"));
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().isAPIError());
    EXPECT_FALSE(r.error().isCancellation());
    EXPECT_NE(r.error().description().find("Couldn't reach"), std::string::npos) << r.error().description();
  }
  {
    SCOPED_TRACE("stopped while waiting");
    std::stop_source stop;
    std::thread stopper([&] {
      std::this_thread::sleep_for(200ms);
      stop.request_stop();
    });
    const SignResult r = sign(makeSigner(silent.url("/sign"), 10s), stop.get_token());
    stopper.join();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().isCancellation()) << r.error().description();
  }
  {
    SCOPED_TRACE("stopped before it started: nothing is sent");
    const int before = silent.requests();
    std::stop_source stop;
    stop.request_stop();
    const SignResult r = sign(makeSigner(silent.url("/sign")), stop.get_token());
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().isCancellation());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(silent.requests(), before);
  }
}

TEST(HttpSigner, ASessionFunctionThatThrowsFailsTheRequestOnceAndSendsNothing) {
  MisbehavingServer backend([](MisbehavingServer& s, int fd) {
    s.sendAll(fd, MisbehavingServer::reply(200, R"({"signature":"abc"})"));
  });
  const SignResult r = sign(makeSigner(backend.url("/sign"), 5s, [](ov::HttpHeaders&) {
    throw std::runtime_error("no session yet");
  }));
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().isAPIError());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(backend.requests(), 0);
}

}  // namespace
