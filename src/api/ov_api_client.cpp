#include "api/ov_api_client.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <utility>

#include "api/canonical_json.hpp"
#include "api/default_transport.hpp"
#include "models/json_values.hpp"
#include "runtime/background_pool.hpp"

namespace ov {

namespace {

constexpr const char* kAuthoriseMessage = "Couldn't authorise the request. Check your connection and try again.";
constexpr const char* kReachMessage = "Couldn't reach Orvik Samel. Check your connection and try again.";

bool isTrue(const nlohmann::json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) return v.get<std::int64_t>() == 1;
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() == 1;
  if (v.is_number_float()) return v.get<double>() == 1.0;
  return false;
}

// A field error's member as text: strings as they are, numbers in decimal,
// missing or null as empty.
std::string plainText(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  // Unsigned first: every integer is also an "integer" to the JSON library,
  // and one past the signed range would read as a negative number.
  if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  if (it->is_number_float()) return plainNumberText(it->get<double>());
  if (it->is_boolean()) return it->get<bool>() ? "true" : "false";
  return boundedJsonText(*it, kMaxFieldValueChars);
}

OvAPIError::Kind kindOf(const HttpError& e) {
  switch (e.kind) {
    case HttpError::Kind::timeout: return OvAPIError::Kind::timeout;
    case HttpError::Kind::cancelled: return OvAPIError::Kind::cancelled;
    case HttpError::Kind::network: break;
  }
  return OvAPIError::Kind::network;
}

// What a refused or failed reply means, by its status.
OvAPIError::Kind kindOfStatus(int status) {
  if (status == 401 || status == 403) return OvAPIError::Kind::authorisation;
  if (status >= 500) return OvAPIError::Kind::server;
  if (status >= 400) return OvAPIError::Kind::validation;
  return OvAPIError::Kind::server;
}

std::optional<std::vector<std::string>> fieldErrorsOf(const nlohmann::json& envelope) {
  auto it = envelope.find("fieldErrors");
  if (it == envelope.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(it->size());
  for (const auto& e : *it) {
    if (!e.is_object()) return std::nullopt;
    out.push_back(plainText(e, "fieldName") + ": " + plainText(e, "errorMessage"));
  }
  return out;
}

}  // namespace

std::string requestUrl(std::string_view apiBase, std::string_view path) {
  while (!apiBase.empty() && apiBase.back() == '/') apiBase.remove_suffix(1);
  std::string url(apiBase);
  url += path;
  return url;
}

OvAPIError refusal(RefusedReply reply) {
  const int status = reply.status;
  const bool success = status >= 200 && status <= 299;
  OvAPIError error("Orvik Samel request failed (HTTP " + std::to_string(status) + ").", status);
  // A success status with a refusal envelope is the lender refusing the
  // request; one without an envelope is a reply the library cannot read.
  error.kind = success ? (reply.hasEnvelopeMember ? OvAPIError::Kind::validation : OvAPIError::Kind::server)
                       : kindOfStatus(status);
  if (reply.isObject) {
    if (reply.message) error.message = std::move(*reply.message);
    error.fieldErrors = std::move(reply.fieldErrors);
  }
  return error;
}

Result<nlohmann::json, OvAPIError> judgeReply(int status, std::string_view body) {
  auto parsed = parseOutsideJson(body, kMaxReplyDepth, kMaxReplyBytes);
  const bool hasEnvelope = parsed.is_object();
  if (status >= 200 && status <= 299 && hasEnvelope) {
    auto ok = parsed.find("isSuccess");
    if (ok != parsed.end() && isTrue(*ok)) {
      auto data = parsed.find("data");
      if (data != parsed.end() && data->is_object()) return std::move(*data);
      return nlohmann::json::object();
    }
  }
  RefusedReply refused;
  refused.status = status;
  refused.isObject = hasEnvelope;
  if (hasEnvelope) {
    refused.hasEnvelopeMember = parsed.contains("isSuccess") || parsed.contains("data") ||
                                parsed.contains("message") || parsed.contains("fieldErrors");
    auto msg = parsed.find("message");
    if (msg != parsed.end() && msg->is_string()) refused.message = msg->get<std::string>();
    refused.fieldErrors = fieldErrorsOf(parsed);
  }
  return refusal(std::move(refused));
}

std::shared_ptr<OvAPIClient> OvAPIClient::create(std::string apiBase, std::string clientId, OvSigner signer,
                                                 HttpTransportPtr session, Now now, Threads threads) {
  return std::shared_ptr<OvAPIClient>(new OvAPIClient(std::move(apiBase), std::move(clientId), std::move(signer),
                                                      std::move(session), std::move(now), std::move(threads)));
}

namespace {
OvAPIClient::Threads withDefaults(OvAPIClient::Threads t) {
  if (!t.background || !t.signingTimer) {
    auto pool = BackgroundPool::shared();
    if (!t.background) {
      std::weak_ptr<BackgroundPool> weak = pool;
      t.background = [weak](std::function<void()> task) {
        if (auto p = weak.lock()) p->post(std::move(task));
      };
      t.onBackground = [weak] {
        auto p = weak.lock();
        return p && p->isPoolThread();
      };
    }
    if (!t.signingTimer) t.signingTimer = pool->scheduler();
  }
  return t;
}
}  // namespace

OvAPIClient::OvAPIClient(std::string apiBase, std::string clientId, OvSigner signer, HttpTransportPtr session,
                         Now now, Threads threads)
    : apiBase_(std::move(apiBase)),
      clientId_(std::move(clientId)),
      signer_(std::move(signer)),
      session_(session ? std::move(session) : defaultHttpTransport()),
      now_(now ? std::move(now) : Now([] { return std::chrono::system_clock::now(); })),
      threads_(withDefaults(std::move(threads))) {}

void OvAPIClient::post(std::string path, nlohmann::json body, PostCompletion done, std::stop_token stop) {
  auto write = [body = std::move(body)] { return writeCanonicalJson(body); };
  // Reading a reply into a tree is the costliest step of such a call: it is
  // read on the background runner, so that concurrent replies are read in parallel.
  auto read = [done = std::move(done)](ReplyResult reply) {
    if (!reply) return done(reply.error());
    auto judged = judgeReply(reply.value().status, reply.value().body);
    if (judged) return done(std::move(judged).value());
    done(OvError(judged.error()));
  };
  // The call holds the client, so a reconfiguration cannot release it mid-request.
  threads_.background([self = shared_from_this(), path = std::move(path), write = std::move(write),
                       read = std::move(read), stop = std::move(stop)]() mutable {
    self->run(path, write, std::move(read), /*handOver=*/true, std::move(stop));
  });
}

void OvAPIClient::postForReply(std::string path, BodyWriter write, ReplyCompletion done, std::stop_token stop) {
  threads_.background([self = shared_from_this(), path = std::move(path), write = std::move(write),
                       done = std::move(done), stop = std::move(stop)]() mutable {
    self->run(path, write, std::move(done), /*handOver=*/false, std::move(stop));
  });
}

namespace {

// The host's signer under the library's rules: an absent or throwing signer
// is a signing failure like any other.
TimedOperation<std::string> signingStep(OvSigner signer, std::shared_ptr<const OvSignRequest> request) {
  return [signer = std::move(signer), request = std::move(request)](
             std::stop_token st, std::function<void(Result<std::string, OvError>)> cb) {
    if (!signer) {
      cb(OvError::other("No signer was configured."));
      return;
    }
    try {
      signer(*request, st, cb);
    } catch (const std::exception& e) {
      cb(OvError::other(e.what()));
    } catch (...) {
      cb(OvError::other("The signer failed."));
    }
  };
}

// The signature, or why the request cannot be sent with it.
Result<std::string, OvError> usableSignature(Result<std::string, OvError> signature) {
  if (!signature) {
    if (auto* api = signature.error().apiError()) return OvError(*api);
    return OvError(OvAPIError(OvAPIError::Kind::authorisation, kAuthoriseMessage));
  }
  // A signature goes into a header line. One with a line break or another
  // control character is the signer's fault, not the network's.
  const std::string& sig = signature.value();
  if (std::any_of(sig.begin(), sig.end(), [](char c) { return (c >= 0 && c < 0x20 && c != '\t') || c == 0x7F; })) {
    return OvError(OvAPIError(OvAPIError::Kind::authorisation, kAuthoriseMessage));
  }
  return signature;
}

}  // namespace

void OvAPIClient::run(const std::string& path, const BodyWriter& write, ReplyCompletion done, bool handOver,
                      std::stop_token stop) {
  auto text = write();
  if (!text) {
    done(text.error());
    return;
  }
  auto timestamp = canonicalTimestamp(now_());
  // One copy of the request, shared by the signer and the sender.
  auto request = std::make_shared<const OvSignRequest>("POST", path, std::move(timestamp), std::move(text).value());
  withTimeout<std::string>(
      threads_.signingTimer, signingLimit, signingStep(signer_, request),
      [self = shared_from_this(), path, request, done = std::move(done), handOver,
       stop](Result<std::string, OvError> signature) mutable {
        auto usable = usableSignature(std::move(signature));
        if (!usable) {
          done(usable.error());
          return;
        }
        self->send(path, *request, std::move(usable).value(), std::move(done), handOver, stop);
      },
      stop);
}

void OvAPIClient::send(const std::string& path, const OvSignRequest& request, std::string signature,
                       ReplyCompletion done, bool handOver, std::stop_token stop) {
  if (!session_) {
    done(OvError(OvAPIError(OvAPIError::Kind::network, kReachMessage)));
    return;
  }
  HttpRequest http;
  http.method = "POST";
  http.url = requestUrl(apiBase_, path);
  http.timeout = httpTimeout;
  http.headers = {{"Content-Type", "application/json"},
                  {"X-Client-Id", clientId_},
                  {"X-Timestamp", request.timestamp()},
                  {"X-Signature", std::move(signature)}};
  http.body = request.body();
  // A signer may answer on a thread of its own, which must not be kept waiting.
  http.callerMayWait = threads_.onBackground && threads_.onBackground();
  // A transport that answers from its own thread (libcurl's serves concurrent
  // requests from one) must not be kept busy reading a reply into a tree: with
  // `handOver` the reply goes on from the background runner. A transport that
  // answers within send() is already on the runner's thread.
  auto sending = std::make_shared<std::atomic<std::thread::id>>(std::this_thread::get_id());
  session_->send(std::move(http), std::move(stop),
                 [self = shared_from_this(), sending, handOver,
                  done = std::move(done)](Result<HttpResponse, HttpError> reply) mutable {
                   // A failure has nothing to read.
                   if (!reply) {
                     done(OvError(OvAPIError(kindOf(reply.error()), kReachMessage)));
                     return;
                   }
                   if (!handOver || sending->load() == std::this_thread::get_id()) {
                     done(std::move(reply).value());
                     return;
                   }
                   self->threads_.background([done = std::move(done), reply = std::move(reply)]() mutable {
                     done(std::move(reply).value());
                   });
                 });
  sending->store(std::thread::id());
}

}  // namespace ov
