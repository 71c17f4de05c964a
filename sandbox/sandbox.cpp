/*
 * Runs an in-process HTTP server that answers three signed lender endpoints and keeps the clients,
 * one-time sign-in codes, loan records and injected faults behind them. A connection first passes
 * admit(), which peeks at the request and can refuse it before the server library reads any of it.
 * The library then routes it to Impl::handle, which records it, applies a fault if one is due,
 * checks the signature and hands the JSON body to the endpoint's own method. Requests run on
 * pooled worker threads, so the shared state sits under one non-recursive mutex. start() loads
 * saved loans, binds, then serves on its own thread; stop() wakes sleeping handlers and cuts open
 * connections before joining it.
 */
#include "ovjourney_sandbox/sandbox.hpp"

#include <dirent.h>
#include <netdb.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>
#include <tuple>
#include <variant>
#include <vector>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "ovjourney_sandbox/signing.hpp"

namespace ovsandbox {

using nlohmann::json;

// Serves two purposes: the constructor appends it to the API base path to form the route, and
// authenticate() puts it, without that base path, into the text to be signed. Changing a path here
// therefore changes the signature clients must send. A value outside the enumerators gives an
// empty path.
const char* endpointPath(Endpoint e) {
  switch (e) {
    case Endpoint::Eligibility: return "/api/v1/eligibility";
    case Endpoint::SignIn: return "/api/v1/auth/sso/initiate";
    case Endpoint::CustomerDetails: return "/api/v1/customer/details";
  }
  return "";
}

// --- Faults -------------------------------------------------------------------

Fault Fault::slow(std::chrono::milliseconds d) {
  Fault f;
  f.delay = d;
  return f;
}

// Has the same shape as failureEnvelope() without field errors, so a client parses it like a
// genuine refusal.
Fault Fault::envelopeError(int status, const std::string& message) {
  return raw(status, json{{"isSuccess", false}, {"message", message}}.dump());
}

Fault Fault::htmlError(int status) {
  return raw(status,
             "<!doctype html><html><head><title>" + std::to_string(status) +
                 "</title></head><body><h1>Service unavailable</h1></body></html>",
             "text/html");
}

// The status says success, so a client can notice this fault only by trying to parse the body.
Fault Fault::notJson() { return raw(200, "OK, but not JSON", "text/plain"); }

Fault Fault::refused(int status, const std::string& message,
                     const std::vector<std::pair<std::string, std::string>>& fieldErrors) {
  // Starts as an array rather than a null value, so an empty list of field errors is sent as []
  // and the key is still present.
  json errors = json::array();
  for (const auto& [field, text] : fieldErrors) errors.push_back({{"fieldName", field}, {"errorMessage", text}});
  return raw(status, json{{"isSuccess", false}, {"message", message}, {"fieldErrors", errors}}.dump());
}

// Setting the status is what makes handle() send this body as it stands, before any signature
// check; the other canned replies are built on this one.
Fault Fault::raw(int status, std::string body, std::string contentType) {
  Fault f;
  f.status = status;
  f.body = std::move(body);
  f.contentType = std::move(contentType);
  return f;
}

// Counting from when the fault is set: request 1 is answered normally (passFirst = 1), request 2
// gets the 503 (times = 1), and request 3 onwards is answered normally again. faultFor() does the
// counting.
Fault Fault::refreshFailsOnce() {
  Fault f = envelopeError(503, "The loan service is busy. Please try again in a moment.");
  f.passFirst = 1;
  f.times = 1;
  return f;
}

// Carries no status or body; handle() turns the flag into a reply that breaks off.
Fault Fault::dropConnection() {
  Fault f;
  f.drop = true;
  return f;
}

// HTTP header names are case-insensitive, hence strcasecmp. When a header was sent more than once,
// the first one recorded is returned.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  }
  return std::nullopt;
}

// --- Catalogue and sample customers ----------------------------------------------

const std::vector<CatalogueEntry>& Sandbox::catalogue() {
  // Built on the first call, which the language makes thread-safe, and never changed afterwards,
  // so worker threads read it without a lock. Entries that are not eligible carry the reasons that
  // assess() copies into the reply.
  static const std::vector<CatalogueEntry> kCatalogue = {
      {"INF000X00001", "Sandbox Large Cap Fund - Direct Growth", true, 5000, 876543, {}},
      {"INF000X00002", "Sandbox Flexi Cap Fund - Direct Growth", true, 5000, 1543210, {}},
      {"INF000X00003", "Sandbox Short Duration Fund - Direct Growth", true, 2000, 321098, {}},
      {"INF000X00004", "Sandbox Liquid Fund - Direct Growth", true, 1000, 234567, {}},
      {"INF000X00005", "Sandbox Tax Saver Fund - Direct Growth", false, 0, 987654,
       {"Units are under lock-in."}},
      {"INF000X00006", "Sandbox Sector Opportunities Fund - Regular Growth", false, 0, 456789,
       {"Scheme is not on the lender's approved list."}},
      {"INF000X00007", "Sandbox Small Cap Fund - Direct Growth", true, 6000, 123456, {}},
  };
  return kCatalogue;
}

namespace {

// The amounts are in paise and add up: 12,000,000 disbursed + 250,000 pending + 37,750,000
// remaining = 50,000,000 sanctioned. The other live samples and bookLoan() start from this record,
// so a key added here shows up in theirs too, and a changed figure does wherever they don't
// override it.
json liveLoan() {
  return json{{"lan", "OVL0000123456"},
              {"currentStep", "disbursement"},
              {"applicationStatus", "ACTIVE"},
              {"sanctionedAmountPaise", 50000000},
              {"disbursedAmountPaise", 12000000},
              {"pendingDisbursementPaise", 250000},
              {"remainingAmountPaise", 37750000},
              {"drawingPowerPaise", 52000000},
              {"processingFeesPaise", 59000},
              {"interestRateBps", 1050},
              {"interestDuePaise", 105000},
              {"interestAccruedNotDuePaise", 34500},
              {"outstandingChargesPaise", 20000},
              {"currentMonthlyInterestPaise", 69000}};
}

// Has no loan account number and no amounts, unlike the live records.
json applyingLoan() {
  return json{{"currentStep", "set-limit"}, {"applicationStatus", "IN_PROGRESS"}};
}

// A live loan with `changes` applied (null removes a key).
json liveLoanWith(const json& changes) {
  json j = liveLoan();
  for (const auto& [k, v] : changes.items()) {
    // Erasing rather than storing null means the reply lacks the key altogether, which is how
    // noRateLoan() comes to report no rate. Keys that the live loan doesn't have are added.
    if (v.is_null()) j.erase(k);
    else j[k] = v;
  }
  return j;
}

// Nothing is drawn or pending, so the remaining amount equals the inherited sanctioned 50,000,000
// paise, and the interest and charges are zeroed to match.
json undrawnLoan() {
  return liveLoanWith({{"lan", "OVL0000200001"},
                       {"disbursedAmountPaise", 0},
                       {"pendingDisbursementPaise", 0},
                       {"remainingAmountPaise", 50000000},
                       {"interestDuePaise", 0},
                       {"interestAccruedNotDuePaise", 0},
                       {"outstandingChargesPaise", 0},
                       {"currentMonthlyInterestPaise", 0}});
}

// The first withdrawal is still pending: 0 disbursed + 7,500,000 pending + 42,500,000 remaining =
// 50,000,000 paise sanctioned.
json disbursingLoan() {
  return liveLoanWith({{"lan", "OVL0000200002"},
                       {"disbursedAmountPaise", 0},
                       {"pendingDisbursementPaise", 7500000},
                       {"remainingAmountPaise", 42500000},
                       {"interestDuePaise", 0},
                       {"interestAccruedNotDuePaise", 0},
                       {"outstandingChargesPaise", 0},
                       {"currentMonthlyInterestPaise", 0}});
}

// The disbursed amount, interest and charges stay as in liveLoan(), so this customer still owes
// money while nothing more can be drawn.
json noDrawingPowerLoan() {
  return liveLoanWith({{"lan", "OVL0000200003"},
                       {"drawingPowerPaise", 0},
                       {"pendingDisbursementPaise", 0},
                       {"remainingAmountPaise", 0}});
}

json noRateLoan() { return liveLoanWith({{"lan", "OVL0000200004"}, {"interestRateBps", nullptr}}); }

json reviewLoan() { return json{{"applicationStatus", "UNDER_REVIEW"}}; }

json successEnvelope(json data) { return json{{"isSuccess", true}, {"data", std::move(data)}}; }

// The fieldErrors key is left out only for null; an empty array would still be sent.
json failureEnvelope(const std::string& message, const json& fieldErrors = nullptr) {
  json out{{"isSuccess", false}, {"message", message}};
  if (!fieldErrors.is_null()) out["fieldErrors"] = fieldErrors;
  return out;
}

void reply(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

json fieldError(const std::string& field, const std::string& message) {
  return json{{"fieldName", field}, {"errorMessage", message}};
}

// The type test has to come before get_ref, which throws when the value is not a string. A missing
// key, a value of another type and "" all count as not given.
bool nonEmptyString(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

// Exactly the canonical form: 2024-03-05T07:08:09.123Z. Kept in milliseconds:
// every four-digit year fits, where the system clock's nanoseconds end in 2262.
std::optional<std::chrono::sys_time<std::chrono::milliseconds>> parseTimestamp(const std::string& s) {
  // The length test comes first because the tests after it index up to s[23].
  if (s.size() != 24 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' ||
      s[19] != '.' || s[23] != 'Z') {
    return std::nullopt;
  }
  // Accepts digits alone, so a sign or a space inside a field fails. The cast is needed because
  // isdigit is undefined for negative char values.
  auto num = [&](std::size_t pos, std::size_t len) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  auto y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), se = num(17, 2),
       ms = num(20, 3);
  // Second 60 is let through for leap seconds and simply carries over: 23:59:60.000 becomes
  // 00:00:00.000 of the next day.
  if (!y || !mo || !d || !h || !mi || !se || !ms || *h > 23 || *mi > 59 || *se > 60) return std::nullopt;
  using namespace std::chrono;
  year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // Rejects dates that don't exist, such as month 13 or 30 February, which the digit checks alone
  // let pass.
  if (!ymd.ok()) return std::nullopt;
  return sys_days{ymd} + hours{*h} + minutes{*mi} + seconds{*se} + milliseconds{*ms};
}

// A positive, finite number of units, given as text (as the library sends it)
// or as a number.
std::optional<double> parseQuantity(const json& v) {
  double q = 0;
  if (v.is_number()) {
    q = v.get<double>();
  } else if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), q);
    // The number must use up the whole text: "12.5" passes, "12.5kg" and " 12.5" don't. from_chars
    // ignores the locale, so the decimal separator is a point on every machine.
    if (ec != std::errc{} || ptr != s.data() + s.size() || s.empty()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // from_chars also reads "inf" and "nan", so those are caught here along with zero and negative
  // quantities.
  if (!std::isfinite(q) || q <= 0) return std::nullopt;
  return q;
}

// What each request must meet before the server library reads it (it has no
// limits of its own on header count or on the time a request may take to
// arrive).
struct Admission {
  std::size_t maxBodyBytes;
  std::size_t maxHeaderBytes;
  std::size_t maxHeaderCount;
  std::chrono::milliseconds requestTimeout;
};

// Lies outside both 0 (let through) and the HTTP statuses that admit() returns, and tells the
// caller to close without a reply.
constexpr int kIdleClose = -1;

// Waits (peeking, so nothing is taken from the socket) for the next request:
// its first byte within `idle`, then its header block (and a small announced
// body with it) within the request timeout. Returns 0 to let it through,
// kIdleClose when the client sent nothing or has gone, or the status to
// refuse it with.
int admit(int fd, const Admission& limits, std::chrono::milliseconds idle) {
  pollfd p{fd, POLLIN, 0};
  // A timeout and a poll error end alike: there is no request to answer, so the connection closes
  // silently.
  if (::poll(&p, 1, static_cast<int>(idle.count())) <= 0) return kIdleClose;
  // The clock starts once the first byte is there, so time spent idle between requests is not
  // charged to the next one. From here the deadline is fixed: a client that trickles bytes doesn't
  // extend it.
  const auto deadline = std::chrono::steady_clock::now() + limits.requestTimeout;
  // Bodies up to this size must arrive with the head; a larger (allowed) one
  // is left to the server library's per-read timeout.
  constexpr std::size_t kWholeRequestBytes = 64 * 1024;
  // Each peek starts again at the first unread byte, so a request can be seen as complete only if
  // it fits in one peek. The buffer therefore holds the largest allowed head plus the largest body
  // that is waited for.
  std::string buf(limits.maxHeaderBytes + kWholeRequestBytes + 4, '\0');
  for (;;) {
    // MSG_PEEK leaves the bytes for the server library to read later; MSG_DONTWAIT keeps the call
    // from blocking past the deadline checked at the end of the loop.
    const auto n = ::recv(fd, buf.data(), buf.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return kIdleClose;
    // The three excluded errors mean "nothing yet" or an interrupted call and lead to another
    // round; other errors mean the connection is unusable.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return kIdleClose;
    const std::string_view seen(buf.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    const auto end = seen.find("\r\n\r\n");
    if (end == std::string_view::npos) {
      // Without this test a head that never ends would be waited on until the deadline instead of
      // being refused as soon as it is too long.
      if (seen.size() > limits.maxHeaderBytes) return 431;
    } else {
      if (end + 4 > limits.maxHeaderBytes) return 431;
      // Keeps the line break of the last header but not the blank line, so the number of '\n' is
      // the number of headers plus one for the request line. With 3 headers there are 4, and the
      // limit is compared as maxHeaderCount + 1.
      const std::string_view head = seen.substr(0, end + 2);
      if (static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n')) > limits.maxHeaderCount + 1) return 431;
      std::size_t length = 0;
      bool chunked = false;
      // Each '\n' found marks the start of the next line, so the request line itself is never
      // examined. After the last header the remainder is empty and matches neither name.
      for (std::size_t at = head.find('\n'); at != std::string_view::npos; at = head.find('\n', at + 1)) {
        constexpr std::string_view kName = "content-length:";
        const std::string_view line = head.substr(at + 1, kName.size());
        // The size is compared first because the view is not null-terminated and may be shorter
        // than the name near the end of the head.
        if (line.size() == kName.size() && strncasecmp(line.data(), kName.data(), kName.size()) == 0) {
          std::string_view value = head.substr(at + 1 + kName.size());
          value = value.substr(0, value.find('\r'));
          while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
          auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
          // A length too large for size_t is certainly above the body limit, so it gets the same
          // answer as the check further down.
          if (ec == std::errc::result_out_of_range) return 413;
        }
        constexpr std::string_view kCoding = "transfer-encoding:";
        const std::string_view codingLine = head.substr(at + 1, kCoding.size());
        chunked = chunked || (codingLine.size() == kCoding.size() &&
                              strncasecmp(codingLine.data(), kCoding.data(), kCoding.size()) == 0);
      }
      // The server library does not bound a chunked body: the API's clients
      // send a length, so a request without one is refused.
      if (chunked) return 411;
      if (length > limits.maxBodyBytes) return 413;
      // A small body must have arrived in full: a 200-byte head, blank line included, that
      // announces 1,000 bytes passes once 1,200 bytes are seen. Above 64 KiB the head alone is
      // enough, because the rest would not fit in the peek buffer.
      if (length > kWholeRequestBytes || seen.size() >= end + 4 + length) return 0;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Reached with an incomplete head or an incomplete small body alike; both are answered with
    // 408.
    if (left.count() <= 0) return 408;
    // poll reports readable at once while any bytes are buffered: sleep a
    // little between peeks instead.
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(left, std::chrono::milliseconds(5)));
  }
}

// Written by hand because the server library has not seen the request at this point. The send
// neither raises SIGPIPE when the client has gone nor blocks when it doesn't read, so a refusal
// can't hold up a worker. A new status returned by admit() needs its own text here, as everything
// unlisted is called a timeout.
void refuse(int fd, int status) {
  const char* text = status == 411   ? "Length Required"
                     : status == 413 ? "Payload Too Large"
                     : status == 431 ? "Request Header Fields Too Large"
                                     : "Request Timeout";
  const std::string body = R"({"isSuccess":false,"message":"The request was refused: )" + std::string(text) + R"(."})";
  const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + text +
                            "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
  (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// A connection's socket as the server library reads and writes it, each
// wait bounded.
class BoundedStream : public httplib::Stream {
 public:
  BoundedStream(int fd, std::chrono::milliseconds readLimit, std::chrono::milliseconds writeLimit)
      : fd_(fd), readLimit_(readLimit), writeLimit_(writeLimit) {}
  bool is_readable() const override { return wait(POLLIN, readLimit_); }
  bool is_writable() const override { return wait(POLLOUT, writeLimit_); }
  // Returns -1 when nothing arrives within the limit and 0 when the client has closed its side.
  // The wait comes first because recv on this socket would otherwise block without a bound.
  ssize_t read(char* ptr, size_t size) override {
    if (!is_readable()) return -1;
    return ::recv(fd_, ptr, size, 0);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would by default end the whole process.
    return ::send(fd_, ptr, size, MSG_NOSIGNAL);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  bool wait(short events, std::chrono::milliseconds limit) const {
    pollfd p{fd_, events, 0};
    // POLLHUP is deliberately not among the rejected events: bytes that arrived before the client
    // hung up can still be read, and after them recv reports the end.
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0 && !(p.revents & (POLLERR | POLLNVAL));
  }
  void address(bool peer, std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    auto* sa = reinterpret_cast<sockaddr*>(&a);
    // On failure ip and port keep whatever the caller put in them.
    if ((peer ? getpeername(fd_, sa, &len) : getsockname(fd_, sa, &len)) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&a);
      inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      port = ntohs(in->sin_port);
    } else if (a.ss_family == AF_INET6) {
      auto* in = reinterpret_cast<sockaddr_in6*>(&a);
      inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
      port = ntohs(in->sin6_port);
    }
    ip = text;
  }

  int fd_;
  std::chrono::milliseconds readLimit_;
  std::chrono::milliseconds writeLimit_;
};

// Lets the sandbox take many connections at once: the server library listens
// with a tiny backlog, which makes bursts of clients wait for SYN retries.
// It also serves each connection itself, so that every request is checked
// against the limits before the library reads any of it.
class WideServer : public httplib::Server {
 public:
  // The server library also sets SO_REUSEPORT, which lets a second sandbox
  // bind a port that one already serves (the two then answer in turn). Only
  // SO_REUSEADDR: a busy port is refused, a port in TIME_WAIT is not.
  WideServer() {
    set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
  }

  // Calling listen again on a listening socket replaces its backlog. The socket exists only after
  // a bind, so start() calls this between binding and serving; before that it does nothing.
  void widenBacklog(int backlog) {
    socket_t s = svr_sock_;
    if (s != INVALID_SOCKET) ::listen(s, backlog);
  }
  // Filled in by the Sandbox constructor and read by the workers without a lock, so it must not
  // change while the server runs.
  Admission limits{};

 private:
  // Runs on a worker thread for the whole life of one connection, going through admit, process and
  // wait for the next request. It owns the socket and closes it on every way out of the loop. The
  // result tells whether the last processed request succeeded.
  bool process_and_close_socket(socket_t sock) override {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    // The library keeps seconds and microseconds apart; they are joined here into the milliseconds
    // that poll takes.
    const auto readLimit = std::chrono::duration_cast<milliseconds>(seconds(read_timeout_sec_)) +
                           std::chrono::duration_cast<milliseconds>(std::chrono::microseconds(read_timeout_usec_));
    const auto writeLimit = std::chrono::duration_cast<milliseconds>(seconds(write_timeout_sec_)) +
                            std::chrono::duration_cast<milliseconds>(std::chrono::microseconds(write_timeout_usec_));
    const milliseconds keepAlive = seconds(keep_alive_timeout_sec_);
    bool ok = false;
    // Checking is_running() on each round ends a busy keep-alive connection after its current
    // request when the server stops.
    for (std::size_t left = keep_alive_max_count_; left > 0 && is_running(); --left) {
      // A fresh connection has the request time to start; an idle one, the keep-alive time.
      const int verdict = admit(sock, limits, left == keep_alive_max_count_ ? limits.requestTimeout : keepAlive);
      if (verdict == kIdleClose) break;
      if (verdict != 0) {
        // The unread request is still in the socket, so the connection can't be reused and the
        // loop ends after the refusal.
        refuse(sock, verdict);
        break;
      }
      BoundedStream stream(sock, readLimit, writeLimit);
      bool closed = false;
      // On the last request the connection may carry, left == 1 asks the library to announce the
      // close to the client.
      ok = process_request(stream, left == 1, closed, nullptr);
      if (!ok || closed) break;
    }
    // Whatever the client still sends is not read.
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }
};

// Why `host`:`port` cannot be bound, in words for the person who chose it.
std::string bindFailure(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string where = host + ":" + std::to_string(port);
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
    return "cannot resolve " + host;
  }
  // The errno is saved here at once, because the later close and freeaddrinfo calls may overwrite
  // it.
  int error = 0;
  const int fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (fd < 0) {
    error = errno;
  } else {
    // Same option as WideServer sets; without it a port in TIME_WAIT would be reported as in use
    // although the server itself could bind it.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0) error = errno;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  if (error == EADDRINUSE) return "port " + std::to_string(port) + " on " + host + " is already in use";
  if (error == EACCES) return "not allowed to listen on " + where;
  if (error != 0) return "cannot listen on " + where + ": " + std::strerror(error);
  return "cannot listen on " + where;
}

// Shuts down every accepted connection on `port` in this process. The server
// library lets an idle keep-alive connection hold its worker until the
// client speaks or the keep-alive time runs out; a shut-down socket reads as
// closed at once, so stopping does not wait on idle clients.
void shutdownConnectionsOn(int port) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  // The directory being read has a descriptor of its own in the listing, which must be left alone.
  const int own = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    // Skips "." and "..", where the conversion stops at the first character.
    if (*end != '\0' || fd == own) continue;
    sockaddr_storage local{}, peer{};
    socklen_t localLen = sizeof local, peerLen = sizeof peer;
    // Fails for descriptors that are not sockets, such as files and pipes, and so filters them
    // out.
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLen) != 0) continue;
    int localPort = -1;
    if (local.ss_family == AF_INET) localPort = ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    if (local.ss_family == AF_INET6) localPort = ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
    // Accepted sockets have our port locally and a peer; the listener has none.
    if (localPort != port) continue;
    // Matching the local port also keeps client sockets of this same process untouched: theirs is
    // an ephemeral port, and the sandbox's port is their peer.
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) continue;
    ::shutdown(static_cast<int>(fd), SHUT_RDWR);
  }
  closedir(dir);
}

}  // namespace

// --- Implementation ------------------------------------------------------------------

struct Sandbox::Impl {
  Options options;
  WideServer server;
  std::thread thread;
  // Set at the very end of start() and cleared at the very end of stop(), after the join, so
  // running() is true while the accept loop is up.
  std::atomic<bool> started{false};

  // Guards the members below except startError and baseUrl, which start() writes before its
  // serving thread exists. It is not recursive: saveState() expects it held, while record(),
  // faultFor(), firstSighting(), issue() and loadState() take it themselves.
  mutable std::mutex mutex;
  std::condition_variable stopCv;
  bool stopping = false;
  struct Client {
    std::string secret;
    std::optional<std::string> returnUrl;
  };
  std::map<std::string, Client> clients;
  std::string startError;
  std::optional<Fault> faultAll;
  std::map<Endpoint, Fault> faultBy;
  // Requests each fault has seen since it was set.
  std::size_t faultAllSeen = 0;
  std::map<Endpoint, std::size_t> faultBySeen;
  std::optional<RecordedRequest> last;
  // Indexed by the Endpoint value, so the enumerators must stay within 0 to 2. A new endpoint also
  // needs a larger array, a term in requestCount(), a path, a route in the constructor and a case
  // in handle().
  std::array<std::size_t, 3> counts{};
  struct Code {
    SignInGrant grant;
    std::chrono::system_clock::time_point expires;
  };
  std::map<std::string, Code> codes;
  // Holds the built-in samples, records set through setLoan() and booked loans together; `booked`
  // tells which ones go into the state file.
  std::map<CustomerKey, json> loans;
  // Loans journeys booked, oldest first, and how many were ever booked (the
  // next ids follow from it).
  std::vector<CustomerKey> booked;
  std::uint64_t bookings = 0;
  std::string baseUrl;
  // Authentic requests within the clock skew window: timestamp, client id,
  // signature. Ordered by timestamp, so those that have aged out come first.
  using Seen = std::tuple<std::chrono::sys_time<std::chrono::milliseconds>, std::string, std::string>;
  std::set<Seen> seen;

  // issue() and consumeCode() call this with `mutex` held, so a clock supplied through the options
  // must not call back into a Sandbox method that locks. It governs timestamps and code expiry,
  // while waits and request deadlines use their own clocks.
  std::chrono::system_clock::time_point now() const {
    return options.now ? options.now() : std::chrono::system_clock::now();
  }

  // Runs before faults and authentication, so requests that are refused, dropped or answered by a
  // fault count too. The copy is made before locking to keep the lock short.
  void record(Endpoint e, const httplib::Request& req) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
    r.body = req.body;
    std::lock_guard lock(mutex);
    last = std::move(r);
    ++counts[static_cast<std::size_t>(e)];
  }

  // A fault for the endpoint hides the general one completely: the general fault then neither
  // applies nor counts the request. The result is a copy, so clearing faults from another thread
  // doesn't affect a request already using one.
  std::optional<Fault> faultFor(Endpoint e) {
    std::lock_guard lock(mutex);
    const Fault* fault = nullptr;
    std::size_t* seen = nullptr;
    if (auto it = faultBy.find(e); it != faultBy.end()) {
      fault = &it->second;
      seen = &faultBySeen[e];
    } else if (faultAll) {
      fault = &*faultAll;
      seen = &faultAllSeen;
    }
    if (!fault) return std::nullopt;
    // n is the zero-based number of this request since the fault was set, and the fault applies
    // for passFirst <= n < passFirst + times. With passFirst = 2 and times = 3 it hits requests 3,
    // 4 and 5. Without `times` it has no end.
    const std::size_t n = (*seen)++;
    if (n < fault->passFirst) return std::nullopt;
    if (fault->times && n - fault->passFirst >= *fault->times) return std::nullopt;
    return *fault;
  }

  // Returns the refusal message, or nothing when the request is authentic
  // and seen for the first time.
  std::optional<std::string> authenticate(Endpoint e, const httplib::Request& req) {
    const std::string clientId = req.get_header_value("X-Client-Id");
    std::string secret;
    {
      std::lock_guard lock(mutex);
      auto it = clients.find(clientId);
      if (clientId.empty() || it == clients.end()) return "Unknown client.";
      // Copied so that the signature can be computed without holding the lock.
      secret = it->second.secret;
    }
    const std::string timestamp = req.get_header_value("X-Timestamp");
    auto at = parseTimestamp(timestamp);
    if (!at) return "Request timestamp is missing or malformed.";
    const auto serverTime = std::chrono::time_point_cast<std::chrono::milliseconds>(now());
    // Measured in both directions, so a clock running ahead is treated like one running behind. A
    // difference of exactly maxClockSkew is still accepted.
    const auto skew = *at > serverTime ? *at - serverTime : serverTime - *at;
    if (skew > options.maxClockSkew) return "Request timestamp is too far from the server's clock.";
    // Built from the timestamp text and body exactly as received; re-formatting either would
    // change the bytes and break a valid signature.
    const std::string expected = hmacSha256Hex(secret, signingText(req.method, endpointPath(e), timestamp, req.body));
    if (!constantTimeEquals(expected, req.get_header_value("X-Signature"))) return "Request signature is not valid.";
    // Must come after the signature check: otherwise unsigned requests could fill the memory and
    // push out genuine ones.
    if (!firstSighting(Seen{*at, clientId, expected}, serverTime)) {
      return "Request was replayed: this signed request has already been received.";
    }
    return std::nullopt;
  }

  // Remembers an authentic request; false when it was already remembered.
  bool firstSighting(Seen request, std::chrono::sys_time<std::chrono::milliseconds> serverTime) {
    if (options.acceptReplays) return true;
    std::lock_guard lock(mutex);
    // A request older than the window is refused as stale before it gets
    // here, so it need not be remembered.
    const auto stale = seen.lower_bound(Seen{serverTime - options.maxClockSkew, {}, {}});
    seen.erase(seen.begin(), stale);
    if (seen.contains(request)) return false;
    // Past the cap, forget the oldest: they are the nearest to being stale.
    while (!seen.empty() && seen.size() >= std::max<std::size_t>(options.maxRememberedRequests, 1)) {
      seen.erase(seen.begin());
    }
    seen.insert(std::move(request));
    return true;
  }

  // Waits for `d` unless the sandbox stops first.
  void sleepFor(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex);
    stopCv.wait_for(lock, d, [&] { return stopping; });
  }

  // The order matters: faults come before authentication, so they also hit requests that would be
  // refused, and the body is parsed only once its signature holds. A fault with a delay but no
  // status or drop falls through to the normal handling.
  void handle(Endpoint e, const httplib::Request& req, httplib::Response& res) {
    record(e, req);
    if (auto fault = faultFor(e)) {
      if (fault->delay.count() > 0) sleepFor(fault->delay);
      if (fault->drop) {
        // Promise a body, then fail to write it: the client sees the
        // connection close mid-reply.
        res.set_content_provider(64, "application/json",
                                 [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return;
      }
      if (fault->status) {
        res.status = *fault->status;
        res.set_content(fault->body, fault->contentType);
        return;
      }
    }
    if (auto refusal = authenticate(e, req)) {
      reply(res, 401, failureEnvelope(*refusal));
      return;
    }
    // With exceptions turned off, malformed JSON comes back as a discarded value instead of being
    // thrown out of the handler.
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
      reply(res, 400, failureEnvelope("The request body must be a JSON object."));
      return;
    }
    switch (e) {
      case Endpoint::Eligibility: eligibility(body, res); break;
      case Endpoint::SignIn: signIn(body, req.get_header_value("X-Client-Id"), res); break;
      case Endpoint::CustomerDetails: customerDetails(body, res); break;
    }
  }

  // The holdings of an eligibility request, or the refusal to send.
  struct Holding {
    std::string isin;
    double quantity;
  };
  // Reads the whole list before answering, so one refusal names every faulty holding by index,
  // such as "securities[2].quantity". The caller gets either all holdings or a refusal, never part
  // of the list.
  static std::variant<std::vector<Holding>, json> readHoldings(const json& body) {
    auto it = body.find("securities");
    if (it == body.end() || !it->is_array()) {
      return failureEnvelope("The request could not be read.",
                             json::array({fieldError("securities", "must be a list of holdings")}));
    }
    if (it->empty()) return failureEnvelope("No securities were given.");
    json errors = json::array();
    std::vector<Holding> holdings;
    for (std::size_t i = 0; i < it->size(); ++i) {
      const json& h = (*it)[i];
      const std::string at = "securities[" + std::to_string(i) + "]";
      if (!h.is_object()) {
        errors.push_back(fieldError(at, "must be an object"));
        continue;
      }
      if (!nonEmptyString(h, "isin")) errors.push_back(fieldError(at + ".isin", "is required"));
      auto q = h.contains("quantity") ? parseQuantity(h["quantity"]) : std::nullopt;
      if (!q) errors.push_back(fieldError(at + ".quantity", "must be a positive number"));
      if (nonEmptyString(h, "isin") && q) holdings.push_back({h["isin"].get<std::string>(), *q});
    }
    if (!errors.empty()) return failureEnvelope("Some holdings could not be read.", errors);
    return holdings;
  }

  // One security's line of the reply; `contribution` is what it adds to the borrowing power.
  static json assess(const Holding& holding, std::int64_t& contribution) {
    contribution = 0;
    const auto& cat = catalogue();
    auto entry = std::find_if(cat.begin(), cat.end(), [&](const CatalogueEntry& c) { return c.isin == holding.isin; });
    json s{{"isin", holding.isin}};
    // An unknown security is not an error: it gets a line of its own with a null market value and
    // contributes nothing, while the other holdings are still assessed.
    if (entry == cat.end()) {
      s["eligible"] = false;
      s["reasons"] = json::array({"Security is not known to the lender."});
      s["marketValuePaise"] = nullptr;
      s["contributionPaise"] = 0;
      return s;
    }
    const auto value = static_cast<std::int64_t>(std::llround(holding.quantity * static_cast<double>(entry->navPaise)));
    s["schemeName"] = entry->name;
    s["eligible"] = entry->eligible;
    s["reasons"] = entry->reasons;
    s["marketValuePaise"] = value;
    if (entry->eligible) {
      // value * (1 - haircut) without overflowing for large values.
      contribution = value / 10000 * (10000 - entry->haircutBps) + value % 10000 * (10000 - entry->haircutBps) / 10000;
      s["effectiveHaircutBps"] = entry->haircutBps;
    }
    s["contributionPaise"] = contribution;
    return s;
  }

  void eligibility(const json& body, httplib::Response& res) {
    auto read = readHoldings(body);
    if (auto* refusal = std::get_if<json>(&read)) {
      reply(res, 400, *refusal);
      return;
    }
    std::int64_t power = 0;
    std::size_t eligibleCount = 0;
    json securities = json::array();
    for (const auto& holding : std::get<std::vector<Holding>>(read)) {
      std::int64_t contribution = 0;
      json line = assess(holding, contribution);
      // Comparing the JSON value with true reuses the verdict assess() wrote, so the count can't
      // differ from the lines sent.
      if (line["eligible"] == true) ++eligibleCount;
      power += contribution;
      securities.push_back(std::move(line));
    }
    json reasons = json::array();
    // At most one reason is given. Having no eligible holding also means a borrowing power of 0,
    // so it is tested first to report the cause rather than its effect.
    if (eligibleCount == 0) {
      reasons.push_back("None of the holdings can be pledged.");
    } else if (power < kMinimumLoanPaise) {
      reasons.push_back("The borrowing power is below the smallest loan on offer.");
    }
    reply(res, 200,
          successEnvelope(json{{"portfolioEligible", reasons.empty()},
                               {"reasons", reasons},
                               {"borrowingPowerPaise", power},
                               {"securities", std::move(securities)}}));
  }

  void signIn(const json& body, const std::string& clientId, httplib::Response& res) {
    auto it = body.find("Sso");
    if (it == body.end() || !it->is_object()) {
      reply(res, 400, failureEnvelope("The request could not be read.", json::array({fieldError("Sso", "is required")})));
      return;
    }
    const json& sso = *it;
    json errors = json::array();
    // The null default makes a missing UserType, or one that is not a string, simply unequal to
    // "Customer".
    if (sso.value("UserType", json()) != "Customer") errors.push_back(fieldError("UserType", "must be Customer"));
    if (!nonEmptyString(sso, "ExternalPartnerId")) errors.push_back(fieldError("ExternalPartnerId", "is required"));
    if (!nonEmptyString(sso, "ExternalCustomerRef")) errors.push_back(fieldError("ExternalCustomerRef", "is required"));
    // Optional, like the mobile number and loan amount below: leaving it out is fine, but a value
    // that is given must be valid.
    if (sso.contains("Pan")) {
      static const std::regex kPan("[A-Z]{5}[0-9]{4}[A-Z]");
      if (!sso["Pan"].is_string() || !std::regex_match(sso["Pan"].get<std::string>(), kPan)) {
        errors.push_back(fieldError("Pan", "must be a valid PAN"));
      }
    }
    if (sso.contains("MobileNumber")) {
      static const std::regex kMobile("(\\+91)?[0-9]{10}");
      if (!sso["MobileNumber"].is_string() || !std::regex_match(sso["MobileNumber"].get<std::string>(), kMobile)) {
        errors.push_back(fieldError("MobileNumber", "must be a 10-digit mobile number"));
      }
    }
    // Stays unset when no amount was asked for, which the grant keeps distinct from a given
    // amount; 0 is refused.
    std::optional<std::int64_t> amount;
    if (sso.contains("LoanAmount")) {
      if (!sso["LoanAmount"].is_number_integer() || sso["LoanAmount"].get<std::int64_t>() < 1) {
        errors.push_back(fieldError("LoanAmount", "must be a whole number of rupees"));
      } else {
        amount = sso["LoanAmount"].get<std::int64_t>();
      }
    }
    if (!errors.empty()) {
      reply(res, 400, failureEnvelope("Some details are not valid.", errors));
      return;
    }
    // Carries the client id along so that whoever redeems the code can find that client's return
    // link through returnUrl().
    SignInGrant grant{sso["ExternalPartnerId"].get<std::string>(), sso["ExternalCustomerRef"].get<std::string>(),
                      amount, sso, clientId};
    const std::string code = issue(std::move(grant));
    reply(res, 200,
          successEnvelope(json{{"redirectUrl", baseUrl + "/sso?code=" + code},
                               {"expiresInSeconds", options.codeLifetime.count()}}));
  }

  void customerDetails(const json& body, httplib::Response& res) {
    json errors = json::array();
    if (!nonEmptyString(body, "externalPartnerId")) errors.push_back(fieldError("externalPartnerId", "is required"));
    if (!nonEmptyString(body, "externalCustomerId")) errors.push_back(fieldError("externalCustomerId", "is required"));
    if (!errors.empty()) {
      reply(res, 400, failureEnvelope("Some details are not valid.", errors));
      return;
    }
    CustomerKey key{body["externalPartnerId"].get<std::string>(), body["externalCustomerId"].get<std::string>()};
    json data = json::object();
    {
      std::lock_guard lock(mutex);
      // A customer without a loan is answered with 200 and an empty object, not with an error.
      if (auto it = loans.find(key); it != loans.end()) data = it->second;
    }
    reply(res, 200, successEnvelope(std::move(data)));
  }

  // A state file bigger than this many booked loans could ever make is not ours.
  static constexpr std::uintmax_t kMaxStateBytes = 4u << 20;

  // Call with `mutex` held. Written to a private temporary file and renamed
  // over the old one, so a crash leaves either the old state or the new.
  void saveState() {
    if (!options.stateFile) return;
    json entries = json::array();
    for (const auto& key : booked) {
      entries.push_back({{"partnerId", key.partnerId}, {"customerRef", key.customerRef}, {"loan", loans[key]}});
    }
    const std::string text = json{{"bookings", bookings}, {"loans", std::move(entries)}}.dump();
    const std::string& path = *options.stateFile;
    // Created next to the target because rename replaces a file atomically only within one file
    // system.
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());  // 0600
    if (fd < 0) {
      std::fprintf(stderr, "sandbox: cannot write the state file %s: %s\n", path.c_str(), std::strerror(errno));
      return;
    }
    bool ok = true;
    // write may take fewer bytes than asked, so the loop continues from `done`. An interrupted
    // call is retried, while any other error or a result of 0 gives up.
    for (std::size_t done = 0; ok && done < text.size();) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on a
    // file with missing contents.
    ok = ok && ::fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released even when an earlier
    // step failed.
    ok = (::close(fd) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
      std::fprintf(stderr, "sandbox: cannot write the state file %s: %s\n", path.c_str(), std::strerror(errno));
      ::unlink(tmp.c_str());
    }
  }

  // The loans a state file keeps; a missing file is an empty one. False,
  // with `error`, for one that cannot be read or is not a state file.
  bool loadState(std::string& error) {
    if (!options.stateFile) return true;
    const std::string& path = *options.stateFile;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return true;
      error = "cannot read the state file " + path + ": " + std::strerror(errno);
      return false;
    }
    if (!S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > kMaxStateBytes) {
      error = "the state file " + path + " is not a regular file of at most 4 MB";
      return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const json state = json::parse(text.str(), nullptr, false);
    auto malformed = [&] {
      error = "the state file " + path + " is not a sandbox state file";
      return false;
    };
    // The object test has to stay ahead of the value() calls, which throw on anything that is not
    // an object. The lookups by key further on rely on these checks too.
    if (!in || !state.is_object() || !state.value("bookings", json()).is_number_unsigned() ||
        !state.value("loans", json()).is_array() || state["loans"].size() > Sandbox::kMaxBookedLoans) {
      return malformed();
    }
    std::lock_guard lock(mutex);
    for (const auto& e : state["loans"]) {
      if (!e.is_object() || !e.value("partnerId", json()).is_string() || !e.value("customerRef", json()).is_string() ||
          !e.value("loan", json()).is_object()) {
        return malformed();
      }
      CustomerKey key{e["partnerId"].get<std::string>(), e["customerRef"].get<std::string>()};
      // Removes an earlier mention first, so a customer appears once in `booked` even if the file
      // names it twice or the sandbox is started again in the same process. The later entry wins.
      std::erase(booked, key);
      booked.push_back(key);
      loans[key] = e["loan"];
    }
    // Taking the larger number keeps the counter from going backwards, so ids already handed out
    // are not issued a second time.
    bookings = std::max(bookings, state["bookings"].get<std::uint64_t>());
    return true;
  }

  // The code is 16 random bytes, written as 32 hex digits. It is drawn before locking; the grant
  // stays with the registry until consumeCode() takes it or it expires.
  std::string issue(SignInGrant grant) {
    std::string code = randomHex(16);
    std::lock_guard lock(mutex);
    // Drop expired codes so the registry cannot grow without bound.
    const auto t = now();
    std::erase_if(codes, [&](const auto& kv) { return kv.second.expires <= t; });
    codes[code] = Code{std::move(grant), t + options.codeLifetime};
    return code;
  }
};

Sandbox::Sandbox() : Sandbox(Options{}) {}

const std::vector<SampleLoan>& sampleLoans() {
  // Describes the customers that the Sandbox constructor seeds; the two lists are separate and
  // have to be kept in step.
  static const std::vector<SampleLoan> kLoans = {
      {kLiveLoanCustomer, "live loan, partly withdrawn, ₹2,500 on its way"},
      {kUndrawnCustomer, "live loan, nothing withdrawn yet"},
      {kDisbursingCustomer, "live loan, first withdrawal of ₹75,000 on its way"},
      {kNoDrawingPowerCustomer, "live loan, drawing power 0 (no collateral panel)"},
      {kNoRateCustomer, "live loan, no interest rate reported"},
      {kApplyingCustomer, "not live yet, on step set-limit"},
      {kReviewCustomer, "not live yet, no current step"},
  };
  return kLoans;
}

Sandbox::Sandbox(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->loans[kLiveLoanCustomer] = liveLoan();
  impl_->loans[kApplyingCustomer] = applyingLoan();
  impl_->loans[kUndrawnCustomer] = undrawnLoan();
  impl_->loans[kDisbursingCustomer] = disbursingLoan();
  impl_->loans[kNoDrawingPowerCustomer] = noDrawingPowerLoan();
  impl_->loans[kNoRateCustomer] = noRateLoan();
  impl_->loans[kReviewCustomer] = reviewLoan();
  // At least one worker, since a pool of 0 would never serve a connection. Each open connection
  // occupies its worker until it closes, so this is also the number of clients served at once.
  const std::size_t threads = std::max<std::size_t>(impl_->options.threads, 1);
  impl_->server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // Replies go out in two writes (head, then body); without this, Nagle's
  // algorithm holds the tail of the body until the client's delayed ACK.
  impl_->server.set_tcp_nodelay(true);
  // The server library closes a connection after five requests by default;
  // clients that keep connections (as real ones do) should be able to, for
  // a while.
  const auto& o = impl_->options;
  impl_->server.set_keep_alive_max_count(o.keepAliveMaxCount);
  impl_->server.set_keep_alive_timeout(o.keepAliveTimeout.count());
  impl_->server.set_read_timeout(o.ioTimeout);
  impl_->server.set_write_timeout(o.ioTimeout);
  impl_->server.set_payload_max_length(o.maxBodyBytes);
  // The body limit is the same as the one given to the library above: admit() judges the announced
  // length, and the library applies its own limit while reading.
  impl_->server.limits = {o.maxBodyBytes, o.maxHeaderBytes, o.maxHeaderCount, o.requestTimeout};
  const std::string base = impl_->options.apiBasePath;
  for (Endpoint e : {Endpoint::Eligibility, Endpoint::SignIn, Endpoint::CustomerDetails}) {
    // The handler keeps a pointer to this Sandbox, so the object must stay where it is as long as
    // the server can call it.
    impl_->server.Post(base + endpointPath(e), [this, e](const httplib::Request& req, httplib::Response& res) {
      impl_->handle(e, req, res);
    });
  }
}

Sandbox::~Sandbox() { stop(); }

// Returns true at once when already started. On failure startError() says why and nothing is left
// serving; the state file is read before binding, so a bad one never opens the port.
bool Sandbox::start() {
  if (impl_->started) return true;
  auto& o = impl_->options;
  impl_->startError.clear();
  if (!impl_->loadState(impl_->startError)) return false;
  if (o.port == 0) {
    // Port 0 lets the system choose; the number it picked is kept in port_ for the base URL and
    // for stop().
    port_ = impl_->server.bind_to_any_port(o.host);
    if (port_ <= 0) {
      impl_->startError = "no free port on " + o.host;
      return false;
    }
  } else {
    if (!impl_->server.bind_to_port(o.host, o.port)) {
      impl_->startError = bindFailure(o.host, o.port);
      return false;
    }
    port_ = o.port;
  }
  impl_->server.widenBacklog(SOMAXCONN);
  impl_->baseUrl = "http://" + o.host + ":" + std::to_string(port_);
  {
    std::lock_guard lock(impl_->mutex);
    // Cleared before serving begins, as after an earlier stop() the flag is still set and would
    // make every delay and waitForStop() return at once.
    impl_->stopping = false;
  }
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // stop() only takes effect once the accept loop runs.
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  impl_->started = true;
  return true;
}

// The order counts: the flag and the notification release handlers that are waiting, server.stop()
// ends accepting, and shutting down the remaining connections releases workers blocked on idle
// clients. Only then can the join finish promptly. A second call does nothing.
void Sandbox::stop() {
  if (!impl_->started) return;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopCv.notify_all();
  impl_->server.stop();
  shutdownConnectionsOn(port_);
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->started = false;
}

bool Sandbox::running() const { return impl_->started; }

// True when the sandbox is stopping or has been stopped, false when the time ran out first.
// Handlers that hold a connection open can use it as a wait that stop() interrupts.
bool Sandbox::waitForStop(std::chrono::milliseconds d) {
  std::unique_lock lock(impl_->mutex);
  return impl_->stopCv.wait_for(lock, d, [&] { return impl_->stopping; });
}

std::string Sandbox::startError() const { return impl_->startError; }

std::string Sandbox::baseUrl() const { return impl_->baseUrl; }

std::string Sandbox::apiBase() const { return impl_->baseUrl + impl_->options.apiBasePath; }

httplib::Server& Sandbox::server() { return impl_->server; }

// Calls `install` right away on the server that also carries the API, so added routes share its
// port, worker threads and admission limits.
void Sandbox::addRoutes(const std::function<void(httplib::Server&, Sandbox&)>& install) {
  install(impl_->server, *this);
}

// Gives a caller's own route the full treatment of an endpoint, including recording, faults and
// authentication. The signature is still checked against endpointPath(endpoint), not the path the
// request came in on.
void Sandbox::handleRequest(Endpoint endpoint, const httplib::Request& request, httplib::Response& response) {
  impl_->handle(endpoint, request, response);
}

// Registering an existing id again replaces both its secret and its return link.
void Sandbox::addClient(const std::string& clientId, const std::string& secret,
                        std::optional<std::string> returnUrl) {
  std::lock_guard lock(impl_->mutex);
  impl_->clients[clientId] = Impl::Client{secret, std::move(returnUrl)};
}

// Gives nothing both for an unknown client and for one that registered no return link.
std::optional<std::string> Sandbox::returnUrl(const std::string& clientId) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->clients.find(clientId);
  if (it == impl_->clients.end()) return std::nullopt;
  return it->second.returnUrl;
}

void Sandbox::removeClient(const std::string& clientId) {
  std::lock_guard lock(impl_->mutex);
  impl_->clients.erase(clientId);
}

void Sandbox::setFault(const Fault& fault) {
  std::lock_guard lock(impl_->mutex);
  impl_->faultAll = fault;
  // Restarting the count makes passFirst and times apply from this call on, even if the same fault
  // was set before.
  impl_->faultAllSeen = 0;
}

void Sandbox::setFault(Endpoint endpoint, const Fault& fault) {
  std::lock_guard lock(impl_->mutex);
  impl_->faultBy[endpoint] = fault;
  impl_->faultBySeen[endpoint] = 0;
}

void Sandbox::clearFaults() {
  std::lock_guard lock(impl_->mutex);
  impl_->faultAll.reset();
  impl_->faultBy.clear();
  impl_->faultAllSeen = 0;
  impl_->faultBySeen.clear();
}

std::optional<RecordedRequest> Sandbox::lastRequest() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->last;
}

std::size_t Sandbox::requestCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->counts[0] + impl_->counts[1] + impl_->counts[2];
}

std::size_t Sandbox::requestCount(Endpoint endpoint) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->counts[static_cast<std::size_t>(endpoint)];
}

std::size_t Sandbox::rememberedRequests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen.size();
}

std::string Sandbox::issueCode(SignInGrant grant) { return impl_->issue(std::move(grant)); }

// A code works once: it is erased before its expiry is checked, so a late attempt uses it up as
// well. At the exact moment of expiry it is already refused, the same rule by which issue() clears
// out old codes.
std::optional<SignInGrant> Sandbox::consumeCode(const std::string& code) {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->codes.find(code);
  if (it == impl_->codes.end()) return std::nullopt;
  Impl::Code entry = std::move(it->second);
  impl_->codes.erase(it);
  if (entry.expires <= impl_->now()) return std::nullopt;
  return std::move(entry.grant);
}

void Sandbox::setLoan(const CustomerKey& customer, nlohmann::json loanData) {
  std::lock_guard lock(impl_->mutex);
  impl_->loans[customer] = std::move(loanData);
}

void Sandbox::removeLoan(const CustomerKey& customer) {
  std::lock_guard lock(impl_->mutex);
  impl_->loans.erase(customer);
  // The file is rewritten only if the customer had a booked loan, because samples and records from
  // setLoan() alone are not in it.
  if (std::erase(impl_->booked, customer) > 0) impl_->saveState();
}

// Holds the lock through the save, as saveState() requires, so bookings get distinct numbers and
// the file reflects them in order. The limit is in paise; with nothing drawn yet, the remaining
// amount and drawing power both equal it.
Sandbox::Booking Sandbox::bookLoan(const CustomerKey& customer, std::int64_t sanctionedPaise) {
  std::lock_guard lock(impl_->mutex);
  const std::uint64_t n = impl_->bookings++;
  std::ostringstream lan;
  // The first booking (n = 0) gives OSL000123 and APP-20417, the sixth (n = 5) OSL000128 and
  // APP-20422. The width only pads: a number above 999,999 is written in full.
  lan << "OSL" << std::setw(6) << std::setfill('0') << (123 + n);
  Booking b{"APP-" + std::to_string(20417 + n), lan.str()};
  impl_->loans[customer] = liveLoanWith({{"lan", b.loanAccountNumber},
                                        {"sanctionedAmountPaise", sanctionedPaise},
                                        {"disbursedAmountPaise", 0},
                                        {"pendingDisbursementPaise", 0},
                                        {"remainingAmountPaise", sanctionedPaise},
                                        {"drawingPowerPaise", sanctionedPaise},
                                        {"interestDuePaise", 0},
                                        {"interestAccruedNotDuePaise", 0},
                                        {"outstandingChargesPaise", 0},
                                        {"currentMonthlyInterestPaise", 0}});
  // Booking again for the same customer moves it to the newest place instead of listing it twice,
  // so it is not forgotten early on account of its first booking.
  std::erase(impl_->booked, customer);
  impl_->booked.push_back(customer);
  if (impl_->booked.size() > kMaxBookedLoans) {
    // A development server: forget the oldest bookings rather than grow.
    impl_->loans.erase(impl_->booked.front());
    impl_->booked.erase(impl_->booked.begin());
  }
  impl_->saveState();
  return b;
}

}  // namespace ovsandbox
