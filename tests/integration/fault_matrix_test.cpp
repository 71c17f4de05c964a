// The library as a host app uses it (a client of its own, the libcurl
// transport) against a server that fails in each way a real one or the
// network can: every call ends exactly once, with the error kind that says
// what happened, within its limit, and an oversized reply is not read whole.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ovjourney/client.hpp"
#include "ovjourney/testing/manual_executor.hpp"
#include "platform/curl/curl_transport.hpp"
#include "support/misbehaving_server.hpp"

namespace {

using namespace std::chrono_literals;
using ovtest::MisbehavingServer;
using Kind = ov::OvAPIError::Kind;
using Clock = std::chrono::steady_clock;

// The body for rows that deliver a usable reply, and a source of cut-off ones. Its 2000000 paise
// is what the test expects to read back on success, so change both together.
const std::string kEnvelope =
    R"({"isSuccess":true,"data":{"portfolioEligible":true,"reasons":[],"borrowingPowerPaise":2000000,"securities":[]}})";

struct Row {
  const char* name;
  MisbehavingServer::Behaviour behaviour;
  std::optional<Kind> kind;  // absent: the call succeeds
  // How long the test waits for the first answer; the rows that send slowly or in bulk get 10 s
  // instead of 5 s.
  std::chrono::milliseconds limit;
};

// Balanced brackets, so the text is valid JSON whose only difficulty is its depth: nested(2) gives
// "[[]]", and nested(500'000) is a million bytes.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::vector<Row> rows() {
  using S = MisbehavingServer;
  // Broken connections, bad framing and oversize replies are expected as network errors; complete
  // replies with unusable content are server errors. A 400 with field errors stays a validation
  // error even when a field name is absurd.
  return {
      {"a clean reply", [](S& s, int fd) { s.sendAll(fd, S::reply(200, kEnvelope)); }, std::nullopt, 5s},
      {"slow bytes (2 ms apart)", [](S& s, int fd) { s.trickle(fd, S::reply(200, kEnvelope), 2ms); }, std::nullopt,
       10s},
      {"killed mid-reply",
       [](S& s, int fd) { s.sendAll(fd, S::head(200, "Content-Length: 500\r\n") + kEnvelope.substr(0, 40)); },
       Kind::network, 5s},
      {"reset mid-reply",
       [](S& s, int fd) {
         // Only 40 of the 500 announced body bytes go out, so the client is still owed 460 when
         // the connection is reset.
         s.sendAll(fd, S::head(200, "Content-Length: 500\r\n") + kEnvelope.substr(0, 40));
         S::reset(fd);
       },
       Kind::network, 5s},
      {"reset before a word", [](S&, int fd) { S::reset(fd); }, Kind::network, 5s},
      {"closed before a word", [](S&, int) {}, Kind::network, 5s},
      {"closed after the headers", [](S& s, int fd) { s.sendAll(fd, S::head(200, "Content-Length: 200\r\n")); },
       Kind::network, 5s},
      {"invalid chunked framing",
       [](S& s, int fd) { s.sendAll(fd, S::head(200, "Transfer-Encoding: chunked\r\n") + "zz\r\n{}\r\n0\r\n\r\n"); },
       Kind::network, 5s},
      {"oversize, announced",
       [](S& s, int fd) { s.sendAll(fd, S::head(200, "Content-Length: 52428800\r\n") + kEnvelope); }, Kind::network,
       5s},
      {"oversize, streamed",
       [](S& s, int fd) {
         const std::string block(64 * 1024, ' ');
         if (!s.sendAll(fd, S::head(200, "Connection: close\r\n") + "{\"isSuccess\":true,\"data\":{\"pad\":\"")) return;
         // 800 blocks of 64 KiB are 52,428,800 bytes, well above the 32 MiB the test allows the
         // server to write, so the row passes only if the client stops reading early. The loop
         // ends when a send fails or the server is closing, which keeps the server from hanging
         // on.
         for (int i = 0; i < 800 && !s.closing(); ++i) {
           if (!s.sendAll(fd, block)) return;
         }
       },
       Kind::network, 10s},
      {"not UTF-8",
       [](S& s, int fd) {
         // 0xff and 0xfe never occur in UTF-8, and 0xc3 needs a continuation byte but is followed
         // by the closing quote.
         s.sendAll(fd, S::reply(200, R"({"isSuccess":true,"data":{"reasons":[")" + std::string("\xff\xfe\xc3") +
                                         R"("],"borrowingPowerPaise":1}})"));
       },
       Kind::server, 5s},
      {"deep nesting", [](S& s, int fd) { s.sendAll(fd, S::reply(200, nested(500'000))); }, Kind::server, 5s},
      {"deep field errors",
       [](S& s, int fd) {
         // The field name is a 200,000-deep array where a string belongs.
         s.sendAll(fd, S::reply(400, R"({"isSuccess":false,"message":"No.","fieldErrors":[{"fieldName":)" +
                                         nested(200'000) + "}]}"));
       },
       Kind::validation, 5s},
      {"an HTML error page",
       [](S& s, int fd) { s.sendAll(fd, S::head(502, "Content-Length: 22\r\n") + "<html>Bad gateway</html>"); },
       Kind::server, 5s},
  };
}

TEST(FaultMatrix, EveryCallEndsOnceWithTheRightErrorWithinItsLimit) {
  auto ui = ov::ManualExecutor::create();
  for (auto& row : rows()) {
    SCOPED_TRACE(row.name);
    // A server for each row keeps bytesSent() to that row's traffic. It is declared before the
    // client, so the local client handle goes first.
    MisbehavingServer server(row.behaviour);
    auto client = ov::Client::create();
    client->setUiExecutor(ui);
    auto env = ov::OvEnvironment::local(server.host());
    ASSERT_TRUE(env);
    // None of the behaviours looks at the signature, so a fixed one will do.
    ASSERT_TRUE(client->configure(*env, "Fault matrix", "client-1", "acme://done",
                                  [](const ov::OvSignRequest&, std::stop_token, auto done) { done(std::string("s")); },
                                  false, ov::CurlTransport::create()));
    int calls = 0;
    std::optional<ov::Result<ov::OvEligibility>> result;
    const auto start = Clock::now();
    client->checkEligibility({ov::OvHolding("INF000X00001", 10)}, [&](ov::Result<ov::OvEligibility> r) {
      ++calls;
      result = std::move(r);
    });
    // The assertion must end the test here on a timeout, because the checks below dereference
    // `result`.
    ASSERT_TRUE(ui->runUntil([&] { return calls > 0; }, row.limit)) << "no answer within the limit";
    // Taken before the extra 100 ms wait, so the printed figure covers the call alone.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // A second answer would come soon after the first, if at all.
    ui->runUntil([&] { return calls > 1; }, 100ms);
    EXPECT_EQ(calls, 1);
    if (!row.kind) {
      ASSERT_TRUE(result->ok()) << result->error().message;
      EXPECT_EQ(result->value().borrowingPowerPaise(), 2000000);
    } else {
      ASSERT_FALSE(result->ok());
      const ov::OvAPIError& error = result->error();
      EXPECT_EQ(error.kind, *row.kind) << ov::toString(error.kind) << ": " << error.message;
    }
    // The transport stopped reading at its limit: the server could not get
    // (much) more than that and the socket buffers out.
    EXPECT_LT(server.bytesSent(), 32u << 20);
    std::printf("[ figure ] %-28s -> %-10s in %5lld ms, server wrote %zu bytes\n", row.name,
                row.kind ? ov::toString(*row.kind) : "success", static_cast<long long>(took.count()),
                server.bytesSent());
  }
}

}  // namespace
