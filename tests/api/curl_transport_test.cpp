// The libcurl transport against a small HTTP/1.1 server on loopback that
// records each request's raw header block and counts accepted connections.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/curl/curl_transport.hpp"

using namespace std::chrono_literals;

namespace ov {
namespace {

// One thread accepts and each connection gets its own worker. mu_ guards the flags, the
// descriptors, the workers and the recorded texts. A request is recorded before its worker waits
// on hold_, so a test can see from bodies() that a request has arrived although no reply has gone
// out.
class LoopbackServer {
 public:
  LoopbackServer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so servers in tests that run at once do not
    // collide; getsockname below reads the choice back.
    addr.sin_port = 0;
    EXPECT_EQ(::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listenFd_, 16), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started in the body, when every member exists. mu_, cv_ and workers_ are declared after
    // acceptThread_, so a thread started in its initializer could use them too early.
    acceptThread_ = std::thread([this] { acceptLoop(); });
  }

  // Wakes every thread first, then joins, then closes the connections. The joins happen outside
  // the lock because the workers need mu_ to finish.
  ~LoopbackServer() {
    {
      std::lock_guard lock(mu_);
      closing_ = true;
      // Shutdown makes a blocked recv return while the descriptor number stays taken. Closing here
      // could let the number be reused while a worker still holds it.
      for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    }
    cv_.notify_all();
    ::shutdown(listenFd_, SHUT_RDWR);
    ::close(listenFd_);
    // The accept thread is joined before the workers, since it is the one that adds to workers_;
    // after this the vector can be walked without the lock.
    acceptThread_.join();
    for (auto& t : workers_) t.join();
    for (int fd : connections_) ::close(fd);
  }

  // The part before the port is 17 characters long, and the TLS test cuts the port out by that
  // offset.
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int accepted() const { return accepted_; }
  // While holding, requests are read but not answered.
  void hold(bool on) {
    {
      // Changed under the lock so that a worker between its check and its wait cannot miss the
      // notification.
      std::lock_guard lock(mu_);
      hold_ = on;
    }
    cv_.notify_all();
  }
  // Returns a copy, so the caller's list stays still while workers go on recording.
  std::vector<std::string> heads() const {
    std::lock_guard lock(mu_);
    return heads_;
  }
  std::vector<std::string> bodies() const {
    std::lock_guard lock(mu_);
    return bodies_;
  }

 private:
  void acceptLoop() {
    for (;;) {
      int fd = ::accept(listenFd_, nullptr, nullptr);
      if (fd < 0) return;
      std::lock_guard lock(mu_);
      // This connection came too late for the destructor's shutdown loop. A worker on it could
      // block in recv for good and hang the join, so it is closed here and gets none.
      if (closing_) {
        ::close(fd);
        return;
      }
      // Counts TCP connections, not requests: eight requests over one kept connection leave it at
      // 1.
      ++accepted_;
      connections_.push_back(fd);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  }

  // Each turn of the outer loop handles one request. buf lives across turns because bytes read
  // past one body belong to the next request. The thread leaves fd open on return; the destructor
  // closes it.
  void serve(int fd) {
    std::string buf;
    char chunk[4096];
    for (;;) {
      size_t end;
      // Searches the whole buffer after each read, so a blank line split between two reads is
      // still found.
      while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        auto n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        buf.append(chunk, static_cast<size_t>(n));
        // A TLS client waits for an answer after its first message, so without this branch both
        // sides would wait for each other.
        if (buf[0] == 0x16) {
          // A TLS handshake: answer in plain HTTP, which no TLS client accepts.
          const char refusal[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
          ::send(fd, refusal, sizeof refusal - 1, MSG_NOSIGNAL);
          return;
        }
      }
      // The head is stored without its closing blank line, and so without the line end of its last
      // header; a test that matches whole header lines has to add that back.
      std::string head = buf.substr(0, end);
      buf.erase(0, end + 4);
      size_t length = 0;
      std::string lower = head;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      // Header names ignore case, so the search runs on a lower-case copy while the head is
      // recorded as sent. The pattern is 17 characters long: for "\r\ncontent-length: 2\r\n" stoul
      // gets " 2\r\n", skips the space and stops at the line end. Without the header the length
      // stays 0.
      if (auto p = lower.find("\r\ncontent-length:"); p != std::string::npos) {
        length = std::stoul(lower.substr(p + 17));
      }
      while (buf.size() < length) {
        auto n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        buf.append(chunk, static_cast<size_t>(n));
      }
      std::string body = buf.substr(0, length);
      buf.erase(0, length);
      {
        std::unique_lock lock(mu_);
        heads_.push_back(head);
        bodies_.push_back(body);
        // The wait gives up the lock, so other workers can record requests and tests can read them
        // meanwhile. Closing ends the wait too, and the request then goes unanswered.
        cv_.wait(lock, [this] { return !hold_ || closing_; });
        if (closing_) return;
      }
      // The reply echoes the body's size in bytes: a body of "{}" is answered with
      // {"isSuccess":true,"data":{"echo":2}}.
      std::string reply = R"({"isSuccess":true,"data":{"echo":)" + std::to_string(body.size()) + "}}";
      std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Served: yes\r\nContent-Length: " +
                        std::to_string(reply.size()) + "\r\n\r\n" + reply;
      // The client may have hung up after a timeout or a cancel. MSG_NOSIGNAL turns the write into
      // an error here instead of a SIGPIPE that would end the test process.
      if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0) return;
    }
  }

  int listenFd_ = -1;
  int port_ = 0;
  std::thread acceptThread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool hold_ = false;
  bool closing_ = false;
  // Atomic because accepted() reads it without the lock.
  std::atomic<int> accepted_{0};
  // Owned by the server and closed in the destructor alone, so a number in this list still means
  // the same connection when it is shut down.
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
  std::vector<std::string> heads_;
  std::vector<std::string> bodies_;
};

using Reply = Result<HttpResponse, HttpError>;

// Sends and returns the completion's future; the caller waits on it.
std::future<Reply> start(HttpTransport& t, HttpRequest r, std::stop_token stop = {}) {
  // The completion shares ownership, so the promise lives until it has run, also after start has
  // returned. A second completion for the same request would make set_value throw.
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  t.send(std::move(r), stop, [promise](Reply reply) { promise->set_value(std::move(reply)); });
  return future;
}

// Takes the result out, so a future can be awaited once. After the limit it records a failure and
// returns an error, which lets the caller's own checks end the test. The limit lies above the 20 s
// timeouts that some requests carry.
Reply await(std::future<Reply>& f) {
  // A guard against a hung test, not a measurement.
  if (f.wait_for(30s) != std::future_status::ready) {
    ADD_FAILURE() << "no completion";
    return HttpError{};
  }
  return f.get();
}

HttpRequest signedPost(const LoopbackServer& s, std::string body) {
  HttpRequest r;
  r.method = "POST";
  r.url = s.url("/core/api/v1/eligibility");
  // The empty signature is there on purpose: libcurl takes "Name:" with nothing behind it as an
  // order to leave the header out, so an empty value needs its own handling to reach the wire.
  r.headers = {{"Content-Type", "application/json"},
               {"X-Client-Id", "client-1"},
               {"X-Timestamp", "2024-03-05T07:08:09.123Z"},
               {"X-Signature", ""}};
  r.body = std::move(body);
  return r;
}

TEST(CurlTransport, SendsTheBodyBytesAndHeadersInOrder) {
  LoopbackServer server;
  auto transport = CurlTransport::create();
  // The rupee sign takes three bytes in UTF-8, so a length counted in characters would not match
  // the size the server echoes.
  const std::string body = "{\"isin\":\"A/B\",\"t\":\"₹ é\\n\"}";
  auto f = start(*transport, signedPost(server, body));
  auto reply = await(f);
  ASSERT_TRUE(reply) << reply.error().description;
  EXPECT_EQ(reply.value().status, 200);
  EXPECT_EQ(reply.value().body, R"({"isSuccess":true,"data":{"echo":)" + std::to_string(body.size()) + "}}");
  EXPECT_NE(std::find(reply.value().headers.begin(), reply.value().headers.end(),
                      std::pair<std::string, std::string>{"X-Served", "yes"}),
            reply.value().headers.end());

  ASSERT_EQ(server.bodies().size(), 1u);
  EXPECT_EQ(server.bodies()[0], body);
  const std::string head = server.heads()[0];
  EXPECT_EQ(head.rfind("POST /core/api/v1/eligibility HTTP/1.1\r\n", 0), 0u) << head;
  // Our four headers appear in the order given; the empty signature is sent empty.
  std::vector<size_t> at;
  // The leading line break ties each name to the start of a line. The signature's pattern stops at
  // the colon, leaving open whether a space follows.
  for (const char* h : {"\r\nContent-Type: application/json\r\n", "\r\nX-Client-Id: client-1\r\n",
                        "\r\nX-Timestamp: 2024-03-05T07:08:09.123Z\r\n", "\r\nX-Signature:"}) {
    at.push_back((head + "\r\n").find(h));
    EXPECT_NE(at.back(), std::string::npos) << h << " missing from\n" << head;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << head;
  // With Expect: 100-continue the client would pause for an interim answer that this server does
  // not send.
  EXPECT_EQ(head.find("Expect:"), std::string::npos);
}

// A completion that holds the last reference (as an API client's request
// does) releases the transport on the transport's own worker thread.
TEST(CurlTransport, ReleasedFromItsOwnCompletionOrElsewhere) {
  LoopbackServer server;
  // Several rounds, because the release and the worker's own progress can interleave differently
  // each time.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    auto transport = CurlTransport::create();
    std::promise<std::thread::id> released;
    server.hold(true);  // no answer before the test lets go of the transport
    // A thread cannot join itself, so a transport destroyed inside this call must not wait for the
    // worker it is running on. released is captured by reference and outlives the call because the
    // round waits for it below.
    transport->send(signedPost(server, "{}"), {}, [t = transport, &released](Result<HttpResponse, HttpError>) mutable {
      t.reset();
      released.set_value(std::this_thread::get_id());
    });
    // Only the completion keeps the transport now.
    transport.reset();
    server.hold(false);
    auto f = released.get_future();
    ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
    EXPECT_NE(f.get(), std::this_thread::get_id());
  }
  // Released elsewhere while a request is open: answered as cancelled.
  server.hold(true);
  auto transport = CurlTransport::create();
  auto f = start(*transport, signedPost(server, "{}"));
  // The request may or may not have reached the server yet. Either way its completion must still
  // run, or await would sit out its full limit.
  transport.reset();
  auto reply = await(f);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, HttpError::Kind::cancelled);
  server.hold(false);
}

// Each reply is awaited before the next send, so the connection is free again each time.
// Overlapping requests could rightly open a second one.
TEST(CurlTransport, ReusesOneConnectionAcrossRequests) {
  LoopbackServer server;
  auto transport = CurlTransport::create();
  constexpr int kRequests = 8;
  for (int i = 0; i < kRequests; ++i) {
    auto f = start(*transport, signedPost(server, "{\"n\":" + std::to_string(i) + "}"));
    auto reply = await(f);
    ASSERT_TRUE(reply) << reply.error().description;
  }
  EXPECT_EQ(server.bodies().size(), static_cast<size_t>(kRequests));
  EXPECT_EQ(server.accepted(), 1);
}

TEST(CurlTransport, TimeoutAndCancellationEndWithoutAnAnswer) {
  LoopbackServer server;
  server.hold(true);
  auto transport = CurlTransport::create();

  auto timed = signedPost(server, "{}");
  // The server holds its reply, so this short limit is what ends the exchange.
  timed.timeout = 200ms;
  auto f1 = start(*transport, timed);
  auto r1 = await(f1);
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error().kind, HttpError::Kind::timeout);

  std::stop_source stop;
  // The timed-out request is already in bodies() as the first entry, so a size of 2 means this one
  // has arrived.
  auto f2 = start(*transport, signedPost(server, "{}"), stop.get_token());
  // Cancel once the server has the request, so the exchange is really under way.
  while (server.bodies().size() < 2) std::this_thread::sleep_for(1ms);
  stop.request_stop();
  auto r2 = await(f2);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().kind, HttpError::Kind::cancelled);

  // The token is stopped before send is called; the request must still be answered, and as
  // cancelled.
  std::stop_source already;
  already.request_stop();
  auto f3 = start(*transport, signedPost(server, "{}"), already.get_token());
  auto r3 = await(f3);
  ASSERT_FALSE(r3);
  EXPECT_EQ(r3.error().kind, HttpError::Kind::cancelled);
  server.hold(false);
}

// A lone request whose caller may wait is carried on the caller's thread and
// answered before send returns, over a connection kept for such requests; one
// whose caller may not wait is answered from the transport's worker.
TEST(CurlTransport, ALoneRequestWhoseCallerMayWaitIsCarriedOnItsThread) {
  LoopbackServer server;
  auto transport = CurlTransport::create();
  // The order matters: three waiting requests share a connection, the fourth makes the worker open
  // its own, and the last must find the first connection still usable. That gives two accepted
  // connections for five requests.
  for (bool mayWait : {true, true, true, false, true}) {
    SCOPED_TRACE(mayWait);
    auto request = signedPost(server, "{}");
    request.callerMayWait = mayWait;
    std::optional<std::thread::id> answeredOn;
    std::optional<Reply> reply;
    std::promise<void> answered;
    // The locals are captured by reference, which holds because each round either has its answer
    // when send returns or waits for the promise. set_value comes last, so both results are
    // written before the waiting thread reads them.
    transport->send(std::move(request), {}, [&](Reply r) {
      answeredOn = std::this_thread::get_id();
      reply = std::move(r);
      answered.set_value();
    });
    if (mayWait) {
      ASSERT_TRUE(answeredOn) << "not answered before send returned";
      EXPECT_EQ(*answeredOn, std::this_thread::get_id());
    } else {
      ASSERT_EQ(answered.get_future().wait_for(30s), std::future_status::ready);
      EXPECT_NE(*answeredOn, std::this_thread::get_id());
    }
    ASSERT_TRUE(*reply) << reply->error().description;
    EXPECT_EQ(reply->value().status, 200);
  }
  // The requests carried here kept one connection; the worker has its own.
  EXPECT_EQ(server.accepted(), 2);
}

// While one caller waits for its exchange, other requests go to the worker,
// whether their callers may wait or not; a stop ends a waiting caller's
// exchange as cancelled.
TEST(CurlTransport, AWaitingCallerNeitherHoldsOthersNorOutlivesAStop) {
  LoopbackServer server;
  server.hold(true);
  auto transport = CurlTransport::create();
  std::stop_source stop;
  auto request = signedPost(server, "{}");
  request.callerMayWait = true;
  // Far longer than the test should take, so the stop ends the exchange and not the timeout.
  request.timeout = 20s;
  // launch::async is needed: a deferred call would not start before get(), and the loop below
  // would wait for its request for ever.
  auto first = std::async(std::launch::async, [transport, request, stop = stop.get_token()]() mutable {
    std::promise<Reply> reply;
    transport->send(std::move(request), stop, [&reply](Reply r) { reply.set_value(std::move(r)); });
    return reply.get_future().get();
  });
  while (server.bodies().size() < 1) std::this_thread::sleep_for(1ms);
  // The server holds every reply: a send that returns now was not carried here.
  auto other = signedPost(server, "{\"n\":2}");
  other.callerMayWait = true;
  auto second = start(*transport, other);
  while (server.bodies().size() < 2) std::this_thread::sleep_for(1ms);
  // Stops the first request alone, while the server still holds its replies. Were the hold lifted
  // first, the first exchange could finish with status 200 before the stop reached it.
  stop.request_stop();
  Reply r1 = first.get();
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error().kind, HttpError::Kind::cancelled);
  server.hold(false);
  auto r2 = await(second);
  ASSERT_TRUE(r2) << r2.error().description;
}

TEST(CurlTransport, RefusesHeadersThatWouldInjectLines) {
  LoopbackServer server;
  auto transport = CurlTransport::create();
  // Written out unchanged, "sig\r\nX-Admin: 1" would become two header lines. The cases put the
  // break at the start of a value, inside a value and inside a name; the last has no name at all.
  for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"X-Client-Id", "\nid"}, {"X-Signature", "sig\r\nX-Admin: 1"}, {"X-Bad\r\nX-Admin", "1"}, {"", "v"}}) {
    auto request = signedPost(server, "{}");
    request.headers.emplace_back(name, value);
    auto f = start(*transport, request);
    auto reply = await(f);
    ASSERT_FALSE(reply) << name << ": " << value;
    EXPECT_EQ(reply.error().kind, HttpError::Kind::network);
  }
  // No connection at all: the headers are refused before the transport dials the server.
  EXPECT_EQ(server.accepted(), 0);
}

TEST(CurlTransport, RefusesUnverifiableTlsAndOtherSchemes) {
  auto transport = CurlTransport::create();
  LoopbackServer server;  // speaks plain HTTP only, so no TLS session can be set up with it
  // substr(17) leaves just the port, so the https URL reaches the plain server. libcurl can read
  // file URLs as well, so the transport has to restrict the schemes itself.
  for (std::string url : {"https://127.0.0.1:" + server.url("").substr(17), std::string("file:///etc/hostname")}) {
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    auto f = start(*transport, r);
    auto reply = await(f);
    ASSERT_FALSE(reply) << url;
    EXPECT_EQ(reply.error().kind, HttpError::Kind::network) << url;
  }
  EXPECT_TRUE(server.bodies().empty());
}

}  // namespace
}  // namespace ov

#include "api/default_transport.hpp"

namespace ov {
namespace {

TEST(CurlTransport, IsTheDefaultWhenNoSessionIsGiven) {
  auto transport = defaultHttpTransport();
  ASSERT_NE(transport, nullptr);
  // Compares addresses: both calls must hand out the same object, not two transports of one type.
  EXPECT_EQ(transport, std::static_pointer_cast<HttpTransport>(CurlTransport::shared()));
}

}  // namespace
}  // namespace ov

#include "api/ov_api_client.hpp"

namespace ov {
namespace {

TEST(CurlTransport, TheBodyOnTheWireIsTheTextTheSignerSaw) {
  LoopbackServer server;
  // Carries the text out of the signer, whichever thread that runs on; the signer answers at once
  // with a fixed signature.
  auto signedBody = std::make_shared<std::promise<std::string>>();
  OvSigner signer = [signedBody](const OvSignRequest& r, std::stop_token, auto done) {
    signedBody->set_value(r.body());
    done(std::string("sig-1"));
  };
  // The base ends in two slashes and the path starts with one; the request line checked below must
  // still read /core/api/v1/eligibility.
  auto client = OvAPIClient::create(server.url("/core//"), "client-1", signer, CurlTransport::create(), nullptr);
  std::promise<OvAPIClient::PostResult> result;
  client->post("/api/v1/eligibility",
               nlohmann::json{{"securities", nlohmann::json::array({{{"isin", "INF/₹"}, {"quantity", "10.5"}}})}},
               [&](OvAPIClient::PostResult r) { result.set_value(std::move(r)); });
  auto f = result.get_future();
  ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
  auto r = f.get();
  ASSERT_TRUE(r) << r.error().description();
  // The client hands on the data member alone: from {"isSuccess":true,"data":{"echo":N}} the
  // result is {"echo":N}.
  EXPECT_EQ(r.value(), (nlohmann::json{{"echo", server.bodies().at(0).size()}}));

  const std::string text = signedBody->get_future().get();
  EXPECT_EQ(text, R"({"securities":[{"isin":"INF/₹","quantity":"10.5"}]})");
  ASSERT_EQ(server.bodies().size(), 1u);
  EXPECT_EQ(server.bodies()[0], text);
  EXPECT_EQ(server.heads()[0].rfind("POST /core/api/v1/eligibility HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(server.heads()[0].find("\r\nX-Signature: sig-1"), std::string::npos);
}

}  // namespace
}  // namespace ov

#include "support/misbehaving_server.hpp"

namespace ov {
namespace {

// A reply bigger than the transport's limit ends as a network error that says
// so, and the transport stops reading as soon as it knows: an announced
// length past the limit is refused before any body byte, a streamed one is
// cut off after about the limit (the server cannot write much more than the
// limit plus what the socket buffers hold).
TEST(CurlTransport, RepliesPastTheSizeLimitAreCutOff) {
  constexpr std::size_t kLimit = 64 * 1024;
  // 64 MiB, 1024 times the limit, so a client that read to the end would show clearly in the
  // server's byte count.
  constexpr std::size_t kHuge = 64u << 20;
  struct Case {
    const char* name;
    ovtest::MisbehavingServer::Behaviour behaviour;
    bool ok;
    std::size_t maxSent;  // body and head bytes the server got out
  };
  const std::string block(64 * 1024, 'x');
  // The returned handler keeps a reference to block, which therefore has to outlive the cases and
  // their servers.
  auto streamed = [&](bool chunked) {
    return [&block, chunked](ovtest::MisbehavingServer& s, int fd) {
      using S = ovtest::MisbehavingServer;
      if (!s.sendAll(fd, S::head(200, chunked ? "Transfer-Encoding: chunked\r\n" : "Connection: close\r\n"))) return;
      for (std::size_t sent = 0; sent < kHuge && !s.closing(); sent += block.size()) {
        // A chunk's size line is hexadecimal: 10000 is 65536, the size of block. The two must
        // change together.
        if (!s.sendAll(fd, chunked ? "10000\r\n" + block + "\r\n" : block)) return;
      }
    };
  };
  // The limit is inclusive: a body of exactly 65536 bytes passes. For the streamed cases maxSent
  // is 16 MiB, room for socket buffers yet far below the 64 MiB on offer; kHuge elsewhere sets no
  // tight bound.
  std::vector<Case> cases = {
      {"exactly the limit",
       [](ovtest::MisbehavingServer& s, int fd) { s.sendAll(fd, ovtest::MisbehavingServer::reply(200, std::string(kLimit, 'a'))); },
       true, kHuge},
      {"announced past the limit",
       [](ovtest::MisbehavingServer& s, int fd) {
         if (s.sendAll(fd, ovtest::MisbehavingServer::head(200, "Content-Length: " + std::to_string(kHuge) + "\r\n"))) {
           // Whatever follows is never read; the client closes at the head.
           std::this_thread::sleep_for(50ms);
           s.sendAll(fd, std::string(kLimit * 2, 'a'));
         }
       },
       false, kHuge},
      {"announced beyond 64 bits",
       [](ovtest::MisbehavingServer& s, int fd) {
         s.sendAll(fd, ovtest::MisbehavingServer::head(200, "Content-Length: 99999999999999999999999\r\n"));
       },
       false, kHuge},
      {"streamed without a length", streamed(false), false, 16u << 20},
      {"streamed in chunks", streamed(true), false, 16u << 20},
      {"a header block past its limit",
       [](ovtest::MisbehavingServer& s, int fd) {
         std::string extra;
         // These headers add up to about 230 kB while the body has 2 bytes, so a limit that counts
         // body bytes alone would let the reply through.
         for (int i = 0; i < 2000; ++i) extra += "X-Filler-" + std::to_string(i) + ": " + std::string(100, 'h') + "\r\n";
         s.sendAll(fd, ovtest::MisbehavingServer::head(200, extra + "Content-Length: 2\r\n") + "{}");
       },
       false, kHuge},
  };

  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for each case starts bytesSent at zero, and a fresh transport has no
    // connection left from the case before.
    ovtest::MisbehavingServer server(c.behaviour);
    CurlTransport::Options options;
    options.maxReplyBytes = kLimit;
    auto transport = CurlTransport::create(options);
    HttpRequest r;
    r.url = server.url();
    r.timeout = 20s;
    auto f = start(*transport, r);
    auto reply = await(f);
    if (c.ok) {
      ASSERT_TRUE(reply) << reply.error().description;
      EXPECT_EQ(reply.value().body.size(), kLimit);
      continue;
    }
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, HttpError::Kind::network);
    EXPECT_NE(reply.error().description.find("larger than the limit"), std::string::npos) << reply.error().description;
    EXPECT_LT(server.bytesSent(), c.maxSent);
  }
}

TEST(CurlTransport, TheDefaultReplyLimitIsAFewMegabytes) {
  ovtest::MisbehavingServer server([](ovtest::MisbehavingServer& s, int fd) {
    // One byte past the default, the smallest reply that must be refused: 4 MiB is 4194304, the
    // number the message has to name.
    s.sendAll(fd, ovtest::MisbehavingServer::reply(200, std::string(CurlTransport::kDefaultMaxReplyBytes + 1, 'a')));
  });
  EXPECT_EQ(CurlTransport::Options{}.maxReplyBytes, 4u << 20);
  auto transport = CurlTransport::create();
  HttpRequest r;
  r.url = server.url();
  auto f = start(*transport, r);
  auto reply = await(f);
  ASSERT_FALSE(reply);
  EXPECT_NE(reply.error().description.find("larger than the limit of 4194304 bytes"), std::string::npos);
}

}  // namespace
}  // namespace ov
