// The sandbox lender's request handling without sockets: the signature and
// timestamp check, then the JSON body of each endpoint. The first byte picks
// the endpoint and how the request is signed; the rest is the body, or for
// raw requests header lines, an empty line, then the body.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "ovjourney_sandbox/sandbox.hpp"
#include "ovjourney_sandbox/signing.hpp"

namespace {

using ovfuzz::check;
using Clock = std::chrono::system_clock;

constexpr const char* kClient = "fuzz-client";
constexpr const char* kSecret = "fuzz-secret";

// The sandbox's clock moves an hour per request, so sign-in codes issued for
// earlier inputs have expired and are dropped: memory stays flat however
// long the campaign. Every 100 000 requests (about eleven years) the clock
// goes back to its start with a new sandbox, long before the clock's range
// (the year 2262) could end.
const Clock::time_point kStart = Clock::time_point(std::chrono::hours(24 * 365 * 55));
constexpr int kRequestsPerSandbox = 100000;
Clock::time_point gNow = kStart;
int gRequests = 0;

std::string timestamp(Clock::time_point t) {
  const std::time_t secs = Clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
  return buf;
}

std::unique_ptr<ovsandbox::Sandbox> newSandbox() {
  ovsandbox::Sandbox::Options options;
  options.now = [] { return gNow; };
  auto sb = std::make_unique<ovsandbox::Sandbox>(options);
  sb->addClient(kClient, kSecret);
  return sb;
}

// The sandbox for the next request, on the clock of the next request.
ovsandbox::Sandbox& nextSandbox() {
  static std::unique_ptr<ovsandbox::Sandbox> s;
  if (!s || ++gRequests == kRequestsPerSandbox) {
    gRequests = 0;
    gNow = kStart;
    s = newSandbox();
  }
  gNow += std::chrono::hours(1);
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ovsandbox::Sandbox& lender = nextSandbox();
  const ovsandbox::Endpoint endpoint = static_cast<ovsandbox::Endpoint>(data[0] % 3);
  const int mode = (data[0] / 3) % 3;  // 0 signed, 1 wrong signature, 2 raw headers
  std::string_view rest = ovfuzz::text(data + 1, size - 1);

  httplib::Request req;
  req.method = "POST";
  req.path = std::string("/core") + ovsandbox::endpointPath(endpoint);
  const std::string ts = timestamp(gNow);
  if (mode == 2) {
    const auto blank = rest.find("\n\n");
    std::string_view head = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 2);
    while (!head.empty()) {
      const auto eol = head.find('\n');
      std::string_view line = head.substr(0, eol);
      head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 1);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      req.headers.emplace(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
    }
    req.headers.emplace("X-Client-Id", kClient);
  } else {
    req.body = std::string(rest);
    const std::string text = ovsandbox::signingText("POST", ovsandbox::endpointPath(endpoint), ts, req.body);
    std::string signature = ovsandbox::hmacSha256Hex(kSecret, text);
    if (mode == 1) signature[0] = signature[0] == '0' ? '1' : '0';
    req.headers.emplace("X-Client-Id", kClient);
    req.headers.emplace("X-Timestamp", ts);
    req.headers.emplace("X-Signature", signature);
  }
  req.body = std::string(rest);

  httplib::Response res;
  lender.handleRequest(endpoint, req, res);
  // Every answer is the lender's envelope with a status that says what happened.
  check(res.status == 200 || res.status == 400 || res.status == 401);
  if (mode == 0) check(res.status != 401);
  if (mode == 1) check(res.status == 401);
  const auto reply = nlohmann::json::parse(res.body, nullptr, false);
  check(reply.is_object() && reply.contains("isSuccess") && reply["isSuccess"].is_boolean());
  check(reply["isSuccess"].get<bool>() == (res.status == 200));
  return 0;
}
