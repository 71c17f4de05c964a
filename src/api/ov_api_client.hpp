#pragma once
// OvAPIClient: sends one signed JSON request to the lender API and turns the
// reply into its "data" object or an error. Every field is fixed at
// construction, so one client serves any number of concurrent calls.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "ovjourney/ov_error.hpp"
#include "ovjourney/ov_signer.hpp"
#include "ovjourney/platform/http_transport.hpp"
#include "ovjourney/result.hpp"
#include "runtime/with_timeout.hpp"

namespace ov {

class OvAPIClient : public std::enable_shared_from_this<OvAPIClient> {
 public:
  using Now = std::function<std::chrono::system_clock::time_point()>;
  // Runs a task off the UI thread.
  using Runner = std::function<void(std::function<void()>)>;
  // The reply's "data" object, or an OvAPIError, or (only when the body cannot
  // be written as JSON) the writer's own error.
  using PostResult = Result<nlohmann::json, OvError>;
  using PostCompletion = std::function<void(PostResult)>;

  static constexpr std::chrono::seconds signingLimit{30};
  static constexpr std::chrono::milliseconds httpTimeout{30'000};

  // Where the work runs and which timer bounds the signer. The defaults are
  // the shared background pool and its timers; tests drive both by hand.
  struct Threads {
    Runner background;
    Scheduler signingTimer;
    // Whether the calling thread is one of `background`'s, which may wait for
    // a reply (the transport may then carry the exchange on it). Unset: never.
    std::function<bool()> onBackground;
  };

  static std::shared_ptr<OvAPIClient> create(std::string apiBase, std::string clientId, OvSigner signer,
                                             HttpTransportPtr session, Now now, Threads threads = {});

  // Signs and sends `body` as POST to the API base + `path`. `done` runs once,
  // on a background thread. A stop request cancels the signer or the exchange.
  void post(std::string path, nlohmann::json body, PostCompletion done, std::stop_token stop = {});

  // Writes the body text (called on a background thread) or fails with the writer's error.
  using BodyWriter = std::function<Result<std::string, OvError>()>;
  // The lender's answer as it came, or why there is none (the same errors as post's).
  using ReplyResult = Result<HttpResponse, OvError>;
  using ReplyCompletion = std::function<void(ReplyResult)>;
  // As post, with the body written by `write` and the reply handed over
  // unread, on the thread it arrives on: the caller reads it straight into its
  // record, which costs less than moving it to another thread first.
  void postForReply(std::string path, BodyWriter write, ReplyCompletion done, std::stop_token stop = {});

  const std::string& apiBase() const { return apiBase_; }
  const std::string& clientId() const { return clientId_; }
  const HttpTransportPtr& session() const { return session_; }

 private:
  OvAPIClient(std::string apiBase, std::string clientId, OvSigner signer, HttpTransportPtr session, Now now,
              Threads threads);
  // Writes and signs the request, then sends it. With `handOver`, a reply
  // that arrives on the transport's own thread is passed on from the runner.
  void run(const std::string& path, const BodyWriter& write, ReplyCompletion done, bool handOver,
           std::stop_token stop);
  void send(const std::string& path, const OvSignRequest& request, std::string signature, ReplyCompletion done,
            bool handOver, std::stop_token stop);

  const std::string apiBase_;
  const std::string clientId_;
  const OvSigner signer_;
  const HttpTransportPtr session_;
  const Now now_;
  const Threads threads_;
};

// The request URL: the base with every trailing "/" removed, then `path`.
std::string requestUrl(std::string_view apiBase, std::string_view path);

// Judges a reply: its "data" object (empty when not an object) on success,
// otherwise the OvAPIError built from the envelope and status.
Result<nlohmann::json, OvAPIError> judgeReply(int status, std::string_view body);

// Replies are small JSON documents. A reply nested deeper or longer than
// this is not read as an envelope at all (as if it were not JSON): what is
// built from it is copied and written out later, and must stay within bounds.
inline constexpr std::size_t kMaxReplyDepth = 64;
inline constexpr std::size_t kMaxReplyBytes = 8u << 20;

// What judgeReply found in a reply that is not a success, and the error it makes of it.
struct RefusedReply {
  int status = 0;
  // The reply is a JSON object.
  bool isObject = false;
  // ... with at least one of the envelope's members; an object without any is
  // some other document, which the library cannot read.
  bool hasEnvelopeMember = false;
  std::optional<std::string> message;  // a string "message"
  std::optional<std::vector<std::string>> fieldErrors;
};
OvAPIError refusal(RefusedReply reply);

// A field error's non-text value as text, at most this long.
inline constexpr std::size_t kMaxFieldValueChars = 1024;

}  // namespace ov
