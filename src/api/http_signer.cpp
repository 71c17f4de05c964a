/*
 * Obtains a request's signature by posting its method, path, timestamp and body as JSON to a
 * backend. The options are checked once and frozen in a State that copies of the signer share.
 * Each call builds a POST from that State, hands it to the transport and sorts the reply into a
 * signature, a refusal or a failure. The outcome arrives through the callback, possibly before the
 * call returns.
 */
#include "ovjourney/http_signer.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "api/default_transport.hpp"
#include "models/json_values.hpp"
#include "text/url.hpp"

namespace ov {

namespace {

// An answer is one short JSON object; anything larger is not one.
constexpr std::size_t kMaxAnswerBytes = 16u << 10;
constexpr std::size_t kMaxAnswerDepth = 4;
// A signature goes into a header line; the lender's is 64 hex digits.
constexpr std::size_t kMaxSignatureChars = 1024;

// The unsigned char parameter matters: std::tolower is undefined for the negative values that
// bytes above 0x7F can have as plain char.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// 127.0.0.0/8 as a dotted quad, [::1] or localhost: plain HTTP to these
// never leaves the machine.
bool isLoopbackHost(const std::string& host) {
  const std::string h = lower(host);
  if (h == "localhost" || h == "[::1]") return true;
  int parts = 0;
  int first = -1;
  std::size_t at = 0;
  // The bound includes h.size() so that a trailing dot is seen as an empty fifth part, which
  // from_chars rejects: "127.0.0.1." is no loopback host.
  while (at <= h.size()) {
    const std::size_t end = std::min(h.find('.', at), h.size());
    int value = -1;
    const auto [p, ec] = std::from_chars(h.data() + at, h.data() + end, value);
    if (ec != std::errc{} || p != h.data() + end || end - at > 3 || value > 255) return false;
    if (parts++ == 0) first = value;
    at = end + 1;
  }
  return parts == 4 && first == 127;
}

// The wrapped OvAPIError lets the message survive: usableSignature in the API client passes such
// an error on, but replaces the text of a plain OvError::other with its general authorisation
// message.
OvError refusal(const char* message) {
  return OvError(OvAPIError(OvAPIError::Kind::authorisation, message));
}

OvAPIError configurationError(std::string message) {
  return OvAPIError(OvAPIError::Kind::configuration, std::move(message));
}

// Space, tab and line breaks fail as well. Bytes from 0x80 up fail whether char is signed or not.
// An empty text passes, so the caller tests for that separately.
bool isPrintableAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

}  // namespace

struct HttpSigner::State {
  std::string url;
  std::function<void(HttpHeaders&)> addSession;
  std::chrono::milliseconds timeLimit;
  HttpTransportPtr transport;
};

const char* HttpSigner::sessionRefusedMessage() {
  return "Your session has ended. Sign in again and try again.";
}
const char* HttpSigner::tooManyRequestsMessage() {
  return "Too many requests right now. Wait a minute and try again.";
}
const char* HttpSigner::requestRefusedMessage() {
  return "This request isn't allowed for your account.";
}

Result<HttpSigner> HttpSigner::create(Options options) {
  auto url = Url::parse(options.url);
  if (!url || !url->scheme() || !url->host() || url->host()->empty()) {
    return configurationError("The signing service's address is not a valid URL.");
  }
  const std::string scheme = lower(*url->scheme());
  if (scheme != "https" && !(scheme == "http" && isLoopbackHost(*url->host()))) {
    return configurationError("The signing service's address must use HTTPS.");
  }
  // Credentials belong in addSession's headers, where they are not logged with the URL.
  if (url->user() || url->fragment()) {
    return configurationError("The signing service's address must not carry a user name or a fragment.");
  }
  if (options.timeLimit <= std::chrono::milliseconds::zero()) {
    return configurationError("The signing service's time limit must be above zero.");
  }
  // The default is looked up once, here; a factory registered later does not change a signer that
  // already exists.
  HttpTransportPtr transport = options.transport ? std::move(options.transport) : defaultHttpTransport();
  if (!transport) return configurationError("There is no HTTP transport to reach the signing service with.");
  return HttpSigner(std::make_shared<const State>(
      State{std::move(options.url), std::move(options.addSession), options.timeLimit, std::move(transport)}));
}

// The returned copy holds the State too, so it keeps working after this object is gone.
OvSigner HttpSigner::signer() const {
  return *this;
}

void HttpSigner::operator()(const OvSignRequest& request, std::stop_token stop,
                            std::function<void(Result<std::string, OvError>)> done) const {
  // Exactly one answer, whatever the host's transport or session function does.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // Copies of this lambda share the flag, and exchange lets just the first one through to done,
  // even when two threads answer at once.
  auto answer = [answered, done = std::move(done)](Result<std::string, OvError> result) {
    if (!answered->exchange(true)) done(std::move(result));
  };
  if (stop.stop_requested()) return answer(OvError::cancelled());

  HttpRequest http;
  http.method = "POST";
  http.url = state_->url;
  http.timeout = state_->timeLimit;
  http.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  try {
    // Runs after the standard headers are set, so the host's function can see and change them.
    if (state_->addSession) state_->addSession(http.headers);
    // The body travels as a JSON string, not as nested JSON: {"a":1} is sent as "{\"a\":1}", so
    // the service gets the exact text to sign.
    nlohmann::json fields = {{"method", request.method()},
                             {"path", request.path()},
                             {"timestamp", request.timestamp()},
                             {"body", request.body()}};
    // Strict mode throws on text that is not UTF-8 instead of altering it; the catch below turns
    // that into an answer.
    http.body = fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const std::exception& e) {
    return answer(OvError::other(std::string("The signing request could not be made: ") + e.what()));
  } catch (...) {
    return answer(OvError::other("The signing request could not be made."));
  }

  const auto limit = state_->timeLimit;
  // Captures values rather than this, since the reply may come after the signer is destroyed.
  auto onReply = [answer, stop, limit](Result<HttpResponse, HttpError> reply) mutable {
    if (!reply) {
      const HttpError& e = reply.error();
      // The token is checked too, because a transport may report a stopped request as another kind
      // of failure.
      if (e.kind == HttpError::Kind::cancelled || stop.stop_requested()) return answer(OvError::cancelled());
      if (e.kind == HttpError::Kind::timeout) {
        return answer(OvError::other("The signing service did not answer within " +
                                     std::to_string(limit.count()) + " ms."));
      }
      return answer(OvError::other("Couldn't reach the signing service: " + e.description));
    }
    const HttpResponse& r = reply.value();
    // A refusal is the backend's decision about this user and request: the
    // host sees it as such, not as a connection problem.
    if (r.status == 401) return answer(refusal(sessionRefusedMessage()));
    // 401 and 429 must come before the general 4xx test, which would otherwise swallow their own
    // messages.
    if (r.status == 429) return answer(refusal(tooManyRequestsMessage()));
    if (r.status >= 400 && r.status <= 499) {
      return answer(refusal(requestRefusedMessage()));
    }
    if (r.status < 200 || r.status > 299) {
      return answer(OvError::other("The signing service failed (HTTP " + std::to_string(r.status) + ")."));
    }
    const nlohmann::json parsed = parseOutsideJson(r.body, kMaxAnswerDepth, kMaxAnswerBytes);
    const nlohmann::json* signature = member(parsed, "signature");
    // The order matters: get_ref throws when the value is not a string, so the null and type tests
    // come first.
    if (signature == nullptr || !signature->is_string() || signature->get_ref<const std::string&>().empty() ||
        signature->get_ref<const std::string&>().size() > kMaxSignatureChars ||
        !isPrintableAscii(signature->get_ref<const std::string&>())) {
      return answer(OvError::other("The signing service's answer carries no signature."));
    }
    answer(signature->get<std::string>());
  };

  try {
    // If send throws after the reply was already delivered, the answer from the catch is dropped
    // by the shared flag.
    state_->transport->send(std::move(http), stop, std::move(onReply));
  } catch (const std::exception& e) {
    answer(OvError::other(std::string("Couldn't reach the signing service: ") + e.what()));
  } catch (...) {
    answer(OvError::other("Couldn't reach the signing service."));
  }
}

}  // namespace ov
