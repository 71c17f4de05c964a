// The sandbox lender under abuse, over loopback: oversized bodies, header
// floods, requests that never finish arriving and clients that trickle bytes
// are refused within the sandbox's limits, and while a flood of them goes on
// valid requests are still answered and memory stays flat. A signed request
// is accepted once; its replays are refused.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "ovjourney_sandbox/sandbox.hpp"
#include "ovjourney_sandbox/signing.hpp"

namespace {

using namespace std::chrono_literals;
using ovsandbox::Endpoint;
using ovsandbox::Sandbox;
using Clock = std::chrono::steady_clock;

constexpr const char* kClient = "client-a";
constexpr const char* kSecret = "abuse-secret";
constexpr const char* kTimestamp = "2024-03-05T07:08:09.123Z";
const std::chrono::system_clock::time_point kNow =
    std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 7h + 8min + 9s + 123ms;
const std::string kBody = R"({"externalPartnerId":"ovdemo","externalCustomerId":"cust-live"})";
constexpr const char* kReplayed = "Request was replayed: this signed request has already been received.";

// The `n`th timestamp after the sandbox's clock: each signs a request of its own.
std::string freshTimestamp(int n) { return ovsandbox::timestampText(kNow + std::chrono::milliseconds(n)); }

int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  timeval tv{10, 0};  // a guard against a hung test
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    auto n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Everything the peer sends until it closes.
std::string readAll(int fd) {
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  return got;
}

// Reads until the peer closes or the head of a reply has come; returns its status (0: none).
int replyStatus(int fd) {
  std::string got;
  char buf[4096];
  while (got.find("\r\n") == std::string::npos) {
    auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  std::sscanf(got.c_str(), "HTTP/1.%*d %d", &status);
  return status;
}

// The head of a request for `body` signed by `client` at `timestamp`, announcing `contentLength` bytes.
std::string signedHead(std::size_t contentLength, const std::string& extra = "",
                       const std::string& timestamp = kTimestamp, const std::string& client = kClient,
                       const std::string& body = kBody) {
  const std::string signature = ovsandbox::hmacSha256Hex(
      kSecret, ovsandbox::signingText("POST", "/api/v1/customer/details", timestamp, body));
  return "POST /core/api/v1/customer/details HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
         "X-Client-Id: " + client + "\r\nX-Timestamp: " + timestamp + "\r\nX-Signature: " +
         signature + "\r\n" + extra + "Content-Length: " + std::to_string(contentLength) + "\r\n\r\n";
}

// A whole request, after which the sandbox closes the connection.
std::string signedRequest(const std::string& timestamp, const std::string& client = kClient,
                          const std::string& body = kBody) {
  return signedHead(body.size(), "Connection: close\r\n", timestamp, client, body) + body;
}

long residentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

struct AbuseFixture : ::testing::Test {
  std::unique_ptr<Sandbox> sandbox;

  void SetUp() override {
    Sandbox::Options o;
    o.now = [] { return kNow; };
    o.threads = 8;
    o.maxBodyBytes = 64 * 1024;
    o.requestTimeout = 400ms;
    o.ioTimeout = 1s;
    o.keepAliveTimeout = 1s;
    sandbox = std::make_unique<Sandbox>(o);
    sandbox->addClient(kClient, kSecret);
    sandbox->addClient("client-b", kSecret);  // the same secret: the same signatures
    ASSERT_TRUE(sandbox->start());
  }

  int signedRequests = 0;
  httplib::Result validRequest(httplib::Client& http) {
    const std::string timestamp = freshTimestamp(++signedRequests);
    const std::string signature = ovsandbox::hmacSha256Hex(
        kSecret, ovsandbox::signingText("POST", "/api/v1/customer/details", timestamp, kBody));
    httplib::Headers h{{"X-Client-Id", kClient}, {"X-Timestamp", timestamp}, {"X-Signature", signature}};
    return http.Post("/core/api/v1/customer/details", h, kBody, "application/json");
  }
};

// Each abuse is answered with its own status (or cut off) within the limits,
// before the sandbox's handlers see it.
TEST_F(AbuseFixture, RequestsPastTheLimitsAreRefusedBeforeTheyAreRead) {
  std::string manyHeaders;
  for (int i = 0; i < 150; ++i) manyHeaders += "X-Pad-" + std::to_string(i) + ": 1\r\n";
  struct Case {
    const char* name;
    std::string send;
    int status;
  };
  const std::vector<Case> cases = {
      {"a valid request", signedHead(kBody.size(), "", freshTimestamp(1)) + kBody, 200},
      {"a 100 MB body announced (and never sent)", signedHead(100u << 20), 413},
      {"a length past 64 bits", signedHead(0).replace(signedHead(0).find("Content-Length: 0"), 17,
                                                      "Content-Length: 99999999999999999999999"), 413},
      {"150 header lines", signedHead(kBody.size(), manyHeaders) + kBody, 431},
      {"one 40 KB header", signedHead(kBody.size(), "X-Big: " + std::string(40 * 1024, 'b') + "\r\n") + kBody, 431},
      {"a head that never ends", "POST /core/api/v1/customer/details HTTP/1.1\r\nHost: x\r\n", 408},
      {"a body that never comes", signedHead(kBody.size()), 408},
      {"a chunked body (no length)",
       signedHead(0, "Transfer-Encoding: chunked\r\n").replace(signedHead(0, "Transfer-Encoding: chunked\r\n").find("Content-Length: 0\r\n"), 19, "") +
           "20000\r\n" + std::string(0x20000, 'x') + "\r\n0\r\n\r\n",
       411},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = sandbox->requestCount();
    int fd = connectTo(sandbox->port());
    ASSERT_GE(fd, 0);
    sendAll(fd, c.send);
    const auto start = Clock::now();
    EXPECT_EQ(replyStatus(fd), c.status);
    const auto took = Clock::now() - start;
    ::close(fd);
    EXPECT_EQ(sandbox->requestCount() - before, c.status == 200 ? 1u : 0u);
    std::printf("[ figure ] %-42s -> %d in %lld ms\n", c.name, c.status,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  }

  // The limits hold for every request on a kept-alive connection, not only its first.
  int fd = connectTo(sandbox->port());
  ASSERT_GE(fd, 0);
  sendAll(fd, signedHead(kBody.size(), "", freshTimestamp(2)) + kBody + signedHead(kBody.size(), manyHeaders) + kBody);
  const std::string got = readAll(fd);
  ::close(fd);
  EXPECT_EQ(got.rfind("HTTP/1.1 200", 0), 0u) << got.substr(0, 200);
  EXPECT_NE(got.find("HTTP/1.1 431"), std::string::npos) << got.substr(0, 400);
}

// A bounded flood (more trickling clients than the sandbox has workers,
// oversized and header-flood requests in a loop) while a client sends valid
// requests: every valid request is answered, and the sandbox's memory after
// the flood is what it was after a first, smaller one.
TEST_F(AbuseFixture, AnswersValidRequestsWhileFloodedWithFlatMemory) {
  std::atomic<bool> stop{false};
  std::atomic<int> abusive{0};
  auto flood = [&](int seconds) {
    std::vector<std::thread> threads;
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    // Trickling clients: one byte every 50 ms, more of them than workers.
    for (int i = 0; i < 16; ++i) {
      threads.emplace_back([&, until] {
        while (!stop && Clock::now() < until) {
          int fd = connectTo(sandbox->port());
          if (fd < 0) continue;
          const std::string head = signedHead(kBody.size());
          for (char ch : head) {
            if (stop || Clock::now() >= until || !sendAll(fd, std::string_view(&ch, 1))) break;
            std::this_thread::sleep_for(50ms);
          }
          ::close(fd);
          ++abusive;
        }
      });
    }
    // Oversized and header-flood requests as fast as they are refused.
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&, i, until] {
        std::string big = signedHead(kBody.size(), "X-Big: " + std::string(30 * 1024, 'b') + "\r\n") + kBody;
        while (!stop && Clock::now() < until) {
          int fd = connectTo(sandbox->port());
          if (fd < 0) continue;
          sendAll(fd, i % 2 ? signedHead(50u << 20) : big);
          replyStatus(fd);
          ::close(fd);
          ++abusive;
        }
      });
    }
    return threads;
  };

  auto warmUp = flood(1);
  for (auto& t : warmUp) t.join();
  const long rssBefore = residentKb();

  auto threads = flood(15);
  httplib::Client http(sandbox->baseUrl());
  http.set_read_timeout(10s);
  http.set_connection_timeout(10s);
  int answered = 0;
  std::chrono::milliseconds slowest{0};
  for (int i = 0; i < 10; ++i) {
    const auto start = Clock::now();
    auto r = validRequest(http);
    slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start));
    ASSERT_TRUE(r) << "request " << i << " got no answer: " << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
    ++answered;
  }
  stop = true;
  for (auto& t : threads) t.join();
  const long rssAfter = residentKb();
  EXPECT_EQ(answered, 10);
  EXPECT_GT(abusive.load(), 16);
  // Refused requests are never held: what a flood leaves behind is small.
  // (AddressSanitizer keeps freed memory in quarantine, so there the figure
  // says nothing about the sandbox.)
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(rssAfter - rssBefore, 32 * 1024) << "RSS " << rssBefore << " kB -> " << rssAfter << " kB";
#endif
  std::printf("[ figure ] flood: %d abusive connections, 10/10 valid answered (slowest %lld ms), RSS %ld kB -> %ld kB\n",
              abusive.load(), static_cast<long long>(slowest.count()), rssBefore, rssAfter);
}

// A signed request is accepted once: the same bytes again within the clock
// skew window are refused as a replay. Signed afresh, by another client or
// over another body, it is a request of its own.
TEST_F(AbuseFixture, ASignedRequestIsAcceptedOnce) {
  const std::string once = signedRequest(kTimestamp);
  struct Case {
    const char* name;
    std::string send;
    int status;
  };
  const std::vector<Case> cases = {
      {"a signed request", once, 200},
      {"the same bytes again", once, 401},
      {"and again, on a connection of its own", once, 401},
      {"the same request with a fresh timestamp", signedRequest(freshTimestamp(1)), 200},
      {"the same timestamp over another body",
       signedRequest(kTimestamp, kClient, R"({"externalPartnerId":"ovdemo","externalCustomerId":"cust-new"})"), 200},
      {"another client's identical request", signedRequest(kTimestamp, "client-b"), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = connectTo(sandbox->port());
    ASSERT_GE(fd, 0);
    sendAll(fd, c.send);
    const std::string reply = readAll(fd);
    ::close(fd);
    int status = 0;
    std::sscanf(reply.c_str(), "HTTP/1.%*d %d", &status);
    EXPECT_EQ(status, c.status) << reply;
    if (c.status == 401) {
      EXPECT_NE(reply.find(R"("message":")" + std::string(kReplayed) + "\""), std::string::npos) << reply;
    }
  }
}

// What the sandbox remembers to refuse replays is bounded: requests older
// than the clock skew window are forgotten, and past the cap the oldest go.
TEST(ReplayMemory, ForgetsRequestsPastTheWindowAndTheCap) {
  std::atomic<std::chrono::system_clock::time_point> now{kNow};
  Sandbox::Options o;
  o.now = [&now] { return now.load(); };
  o.threads = 2;
  o.maxRememberedRequests = 3;
  Sandbox sandbox(o);
  sandbox.addClient(kClient, kSecret);
  ASSERT_TRUE(sandbox.start());
  httplib::Client http(sandbox.baseUrl());
  auto send = [&](const std::string& timestamp) {
    const std::string signature = ovsandbox::hmacSha256Hex(
        kSecret, ovsandbox::signingText("POST", "/api/v1/customer/details", timestamp, kBody));
    auto r = http.Post("/core/api/v1/customer/details",
                       httplib::Headers{{"X-Client-Id", kClient}, {"X-Timestamp", timestamp}, {"X-Signature", signature}},
                       kBody, "application/json");
    return r ? r->status : 0;
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(send(freshTimestamp(i)), 200) << i;
  EXPECT_EQ(sandbox.rememberedRequests(), 3u);
  EXPECT_EQ(send(freshTimestamp(4)), 401) << "the newest are still remembered";

  // Five minutes on, all of them have aged out (and would be refused as stale).
  now = kNow + 300s + 5ms;
  EXPECT_EQ(send(ovsandbox::timestampText(now.load())), 200);
  EXPECT_EQ(sandbox.rememberedRequests(), 1u);
  EXPECT_EQ(send(freshTimestamp(4)), 401) << "stale";
}

}  // namespace
