/*
 * Decides whether a signed-in customer's request to the lender may be signed, and returns an
 * HMAC-SHA256 signature or a refusal. A POST to /sign goes through Server::answer to Impl::decide,
 * which finds the session, charges the rate limit, checks the envelope, path and timestamp, and
 * then checks the body with the rules for that path. Only a request that passes each step reaches
 * the secret. answer turns the outcome into JSON and one log line. HTTP runs on a background
 * thread that start() creates and stop() joins; requests share the limiter, which has a lock, and
 * an atomic count of signatures.
 */
#include "signing_backend.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <ovjourney_sandbox/signing.hpp>

namespace signing_backend {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::system_clock;

// These are the paths decide() accepts. A new one needs both a place in its path test and a body
// check of its own: with the first alone, any canonical body for it would be signed.
constexpr const char* kEligibility = "/api/v1/eligibility";
constexpr const char* kSignIn = "/api/v1/auth/sso/initiate";
constexpr const char* kLoanDetails = "/api/v1/customer/details";

// The library sends at most 200 holdings; a body this size holds far more.
constexpr std::size_t kMaxRequestBytes = 64u << 10;
// The refusal text in checkEligibility spells out this number, so change both together.
constexpr std::size_t kMaxSecurities = 200;

// Everything the library may put in a sign-in request.
const std::set<std::string> kSignInFields = {"UserType", "ExternalPartnerId", "ExternalCustomerRef", "Embedded",
                                             "MobileNumber", "Email", "Pan", "Boid", "LoanAmount"};

// status is the HTTP status of the reply. reason goes both to the caller, as "error", and into the
// log line.
struct Refusal {
  int status;
  std::string reason;
};

// Gives null both for a missing key and for a value that is not a string, so callers handle the
// two alike. The pointer refers into object and is valid only while that object lives unchanged.
const std::string* field(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// The body exactly as the library writes it: compact, keys ascending, each
// key once. A body the lender could read differently from this check (a key
// given twice, say) is refused rather than guessed at.
std::optional<json> canonicalBody(const std::string& body) {
  // With exceptions off, bad JSON comes back as a discarded value instead of a throw.
  json parsed = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  try {
    // Writing the parsed value out again and comparing catches each departure from the one
    // accepted form. {"b":"1","a":"2"} comes back with a first, a repeated key comes back once,
    // and added spaces are gone, so none of these equals its input. The strict handler throws on
    // invalid UTF-8, which also ends as a refusal.
    if (parsed.dump(-1, ' ', false, json::error_handler_t::strict) != body) return std::nullopt;
  } catch (const json::exception&) {
    return std::nullopt;
  }
  return parsed;
}

// Holdings only: it names no customer, so any signed-in customer may check theirs.
std::optional<Refusal> checkEligibility(const json& body) {
  auto securities = body.find("securities");
  // The size test comes with the lookup so that no other key can travel beside "securities" and be
  // signed unchecked.
  if (body.size() != 1 || securities == body.end() || !securities->is_array() || securities->empty() ||
      securities->size() > kMaxSecurities) {
    return Refusal{400, "an eligibility body is {\"securities\": [...]}, 1 to 200 of them"};
  }
  for (const json& s : *securities) {
    // Both values must be JSON strings: a quantity of "120" passes, the number 120 does not. Two
    // keys in all, both found, leaves no room for a third.
    if (!s.is_object() || s.size() != 2 || !field(s, "isin") || !field(s, "quantity")) {
      return Refusal{400, "each security is {\"isin\", \"quantity\"}"};
    }
  }
  return std::nullopt;
}

// The sign-in link opens the lender's journey as the customer it names.
std::optional<Refusal> checkSignIn(const json& body, const Customer& me) {
  auto sso = body.find("Sso");
  if (body.size() != 1 || sso == body.end() || !sso->is_object()) return Refusal{400, "a sign-in body is {\"Sso\": {...}}"};
  // Field names are matched exactly, including case, so an unexpected one stops the request before
  // the values are looked at.
  for (const auto& [key, value] : sso->items()) {
    if (!kSignInFields.contains(key)) return Refusal{400, "a sign-in body has no field " + key};
  }
  // Status 400 means the body has the wrong form; 403 means it names someone other than the
  // session's customer, or leaves the name out.
  const std::string* userType = field(*sso, "UserType");
  if (!userType || *userType != "Customer") return Refusal{400, "a sign-in link is for a customer"};
  const std::string* partner = field(*sso, "ExternalPartnerId");
  if (!partner || *partner != me.partnerId) return Refusal{403, "a sign-in link for another partner"};
  const std::string* customer = field(*sso, "ExternalCustomerRef");
  if (!customer || *customer != me.customerRef) return Refusal{403, "a sign-in link for another customer"};
  // A real service also checks MobileNumber, Email, Pan and Boid against its
  // own record of the customer; this one keeps none.
  return std::nullopt;
}

// Here the customer goes under externalCustomerId, while a sign-in body uses ExternalCustomerRef;
// both are compared with the session's customerRef.
std::optional<Refusal> checkLoanDetails(const json& body, const Customer& me) {
  const std::string* partner = field(body, "externalPartnerId");
  const std::string* customer = field(body, "externalCustomerId");
  if (body.size() != 2 || !partner || !customer) {
    return Refusal{400, "a loan details body is {\"externalCustomerId\", \"externalPartnerId\"}"};
  }
  if (*partner != me.partnerId) return Refusal{403, "loan details of another partner's customer"};
  if (*customer != me.customerRef) return Refusal{403, "loan details of another customer"};
  return std::nullopt;
}

// "Bearer TOKEN" -> TOKEN.
std::optional<std::string> bearerToken(const std::optional<std::string>& header) {
  // "Bearer " is 7 characters, so a header needs at least 8 to carry a token.
  if (!header || header->size() <= 7) return std::nullopt;
  std::string scheme = header->substr(0, 7);
  // The scheme matches in any case, but the token after it is kept as sent. The unsigned char
  // parameter matters because tolower is undefined for negative values.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "bearer ") return std::nullopt;
  return header->substr(7);
}

// A fixed one-minute window per key. Old windows are dropped once there are
// many, so callers that come and go cannot fill the memory.
class RateLimiter {
 public:
  explicit RateLimiter(std::size_t perMinute) : limit_(perMinute) {}

  // Counts the call and tells whether it is within the limit. With a limit of 3, the first three
  // calls in a window return true and the fourth false, until a minute after the window's first
  // call. Refused calls are counted too but do not lengthen the window. The lock is needed because
  // the HTTP server handles requests on several threads.
  bool allow(const std::string& key, Clock::time_point now) {
    std::lock_guard lock(mu_);
    if (windows_.size() > 10'000) {
      // Only windows that have run out are erased, so a key still being counted keeps its count.
      // This happens before w is taken, as erasing could leave that reference dangling.
      std::erase_if(windows_, [&](const auto& w) { return now - w.second.start >= std::chrono::minutes(1); });
    }
    Window& w = windows_[key];
    // A new key starts at the clock's epoch, far more than a minute ago, so this line opens its
    // first window as well.
    if (now - w.start >= std::chrono::minutes(1)) w = {now, 0};
    return ++w.count <= limit_;
  }

 private:
  struct Window {
    Clock::time_point start{};
    std::size_t count = 0;
  };
  const std::size_t limit_;
  std::mutex mu_;
  std::unordered_map<std::string, Window> windows_;
};

}  // namespace

// Accepts exactly the form 2024-03-05T07:08:09.123Z, read as UTC, and returns nothing for any
// other text.
std::optional<Clock::time_point> parseTimestamp(std::string_view t) {
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (t.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(t[i])) != 0;
    // A 'd' in the shape stands for a digit; every other character must match itself.
    if (kShape[i] == 'd' ? !digit : t[i] != kShape[i]) return std::nullopt;
  }
  // The shape check has already proved these are digits, and at most four are read, so the
  // conversion cannot fail or overflow.
  auto number = [&](std::size_t at, std::size_t n) {
    int v = 0;
    std::from_chars(t.data() + at, t.data() + at + n, v);
    return v;
  };
  using namespace std::chrono;
  const year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                            day{static_cast<unsigned>(number(8, 2))}};
  const int h = number(11, 2), m = number(14, 2), s = number(17, 2);
  // date.ok() refuses days that do not exist, such as 2024-02-30. A leap second, written as 60, is
  // refused too.
  if (!date.ok() || h > 23 || m > 59 || s > 59) return std::nullopt;
  return sys_days{date} + hours{h} + minutes{m} + seconds{s} + milliseconds{number(20, 3)};
}

// The state behind Server. options must stay declared before limiter, whose initial value is read
// from it once o has been moved away.
struct Server::Impl {
  Options options;
  RateLimiter limiter;
  httplib::Server http;
  std::thread thread;
  std::atomic<int> port{0};
  std::atomic<std::size_t> signedCount{0};
  std::string startError;

  explicit Impl(Options o) : options(std::move(o)), limiter(options.requestsPerMinute) {
    // Filling in a default here lets answer() call log without testing it. Requests on different
    // threads may call it at the same time.
    if (!options.log) options.log = [](const std::string& line) { std::cerr << line << std::endl; };
  }

  // The signature, or the refusal. `who` and `what` are filled in for the
  // log as they become known.
  std::variant<std::string, Refusal> decide(const std::optional<std::string>& authorization,
                                            const std::string& caller, std::string_view text, std::string& who,
                                            std::string& what) {
    // One reading of the clock serves both the rate limit and the timestamp check.
    const Clock::time_point now = Clock::now();
    const auto token = bearerToken(authorization);
    // A missing token and an unknown one both end up at end(), so they share the refusal path
    // below.
    const auto session = token ? options.sessions.find(*token) : options.sessions.end();
    if (session == options.sessions.end()) {
      // Guessing tokens is held to the same rate as using one.
      if (!limiter.allow("caller " + caller, now)) return Refusal{429, "too many requests"};
      return Refusal{401, token ? "unknown session" : "no session"};
    }
    const Customer& me = session->second;
    who = me.partnerId + "/" + me.customerRef;
    // Charged before the request is parsed, so malformed requests use up the session's allowance
    // as well. The "session " and "caller " prefixes keep a token and an address with the same
    // text from sharing a count.
    if (!limiter.allow("session " + *token, now)) return Refusal{429, "too many requests"};

    const json request = json::parse(text, nullptr, /*allow_exceptions=*/false);
    // Exactly four keys, with the four lookups below all succeeding, means there is no extra one.
    const bool object = request.is_object() && request.size() == 4;
    const std::string* method = object ? field(request, "method") : nullptr;
    const std::string* path = object ? field(request, "path") : nullptr;
    const std::string* timestamp = object ? field(request, "timestamp") : nullptr;
    const std::string* body = object ? field(request, "body") : nullptr;
    if (!method || !path || !timestamp || !body) {
      return Refusal{400, "a signing request is {\"method\", \"path\", \"timestamp\", \"body\"}, all text"};
    }
    if (*method != "POST") return Refusal{403, "only POST requests are signed"};
    if (*path != kEligibility && *path != kSignIn && *path != kLoanDetails) {
      return Refusal{403, "not a path the app may call"};
    }
    // Set only after the path is known to be on the list, so the log does not repeat arbitrary
    // text sent as a path.
    what = *path;
    // A signature stamped far from now would stay usable long after this request.
    const auto stamped = parseTimestamp(*timestamp);
    if (!stamped) return Refusal{400, "the timestamp is not like 2024-03-05T07:08:09.123Z"};
    // Both ends are allowed: with a skew of 60 s and a clock at 12:00:00, stamps from 11:59:00.000
    // to 12:01:00.000 pass.
    if (*stamped > now + options.maxClockSkew || *stamped < now - options.maxClockSkew) {
      return Refusal{403, "the timestamp is more than " + std::to_string(options.maxClockSkew.count()) +
                              " s from this server's clock"};
    }
    const auto parsed = canonicalBody(*body);
    if (!parsed) return Refusal{400, "the body is not canonical JSON (compact, keys ascending, each once)"};
    std::optional<Refusal> refused;
    if (*path == kEligibility) refused = checkEligibility(*parsed);
    if (*path == kSignIn) refused = checkSignIn(*parsed, me);
    if (*path == kLoanDetails) refused = checkLoanDetails(*parsed, me);
    if (refused) return *refused;

    ++signedCount;
    // Signs the body text as received, which canonicalBody has shown to be identical to the parsed
    // value just checked.
    return ovsandbox::hmacSha256Hex(options.secret, ovsandbox::signingText(*method, *path, *timestamp, *body));
  }
};

Server::Server(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  httplib::Server& http = impl_->http;
  // httplib turns away a larger body itself, so such a request does not reach answer() or the log.
  http.set_payload_max_length(kMaxRequestBytes);
  http.set_read_timeout(5, 0);
  http.set_write_timeout(5, 0);
  // An idle connection holds a worker, and stop() waits for it.
  http.set_keep_alive_timeout(1);
  // The handler keeps this, so the Server must stay at the same address while it is serving.
  http.Post("/sign", [this](const httplib::Request& req, httplib::Response& res) {
    std::optional<std::string> authorization;
    if (req.has_header("Authorization")) authorization = req.get_header_value("Authorization");
    const Answer a = answer(authorization, req.remote_addr, req.body);
    res.status = a.status;
    res.set_content(a.body, "application/json");
  });
}

// The thread uses impl_, and destroying a std::thread that is still joinable ends the program, so
// it is joined first.
Server::~Server() { stop(); }

// Holds all the work of a request apart from HTTP itself, so it gives the same decision when
// called directly, without start().
Answer Server::answer(const std::optional<std::string>& authorization, const std::string& caller,
                      std::string_view body) {
  std::string who = "-";
  std::string what = "(no lender path)";
  auto decision = impl_->decide(authorization, caller, body, who, what);
  // Who asked for what, and the outcome: never the body, a token or the secret.
  std::string line = "sign " + what + " for " + who + ": ";
  Answer a;
  if (auto* signature = std::get_if<std::string>(&decision)) {
    line += "signed";
    a = {200, json{{"signature", *signature}}.dump()};
  } else {
    const Refusal& r = std::get<Refusal>(decision);
    line += "refused " + std::to_string(r.status) + ", " + r.reason;
    a = {r.status, json{{"error", r.reason}}.dump()};
  }
  impl_->options.log(line);
  return a;
}

bool Server::start() {
  // Port 0 lets the system pick a free one. Binding happens on the calling thread, so a port
  // already in use is reported by start() itself.
  const int port = impl_->options.port == 0 ? impl_->http.bind_to_any_port("127.0.0.1")
                                            : (impl_->http.bind_to_port("127.0.0.1", impl_->options.port)
                                                   ? impl_->options.port
                                                   : -1);
  if (port <= 0) {
    impl_->startError = "cannot listen on 127.0.0.1:" + std::to_string(impl_->options.port);
    return false;
  }
  impl_->port = port;
  // Shared ownership, because the thread sets this flag when listening ends, which is normally
  // long after start() has returned.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  impl_->thread = std::thread([this, ended] {
    impl_->http.listen_after_bind();
    *ended = true;
  });
  // stop() before the server runs would find nothing to stop and wait forever.
  while (!impl_->http.is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (*ended) {
    // Joining here leaves no joinable thread, so a later stop() or the destructor returns at once.
    impl_->thread.join();
    impl_->startError = "the server on 127.0.0.1:" + std::to_string(port) + " stopped at once";
    return false;
  }
  return true;
}

std::string Server::startError() const { return impl_->startError; }

// Does nothing if the server is not running, so repeated calls are harmless. http.stop() has to
// come first: it makes the listening call return, which the join waits for.
void Server::stop() {
  if (!impl_->thread.joinable()) return;
  impl_->http.stop();
  impl_->thread.join();
}

// Is 0 until start() has bound a port, and keeps the last bound port after stop().
int Server::port() const { return impl_->port; }

std::string Server::url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/sign"; }

// Counts signatures granted since construction; refusals are left out.
std::size_t Server::signedCount() const { return impl_->signedCount; }

}  // namespace signing_backend
