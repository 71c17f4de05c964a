#pragma once
// The HTTP exchange as the library needs it: one request, the whole reply in
// memory. The default implementation is libcurl's (CurlTransport); tests and
// host apps may supply their own.

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "ovjourney/result.hpp"

namespace ov {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;  // sent in this order
  std::string body;
  std::chrono::milliseconds timeout{30'000};
  // The calling thread is a background worker that may wait for the reply. A
  // transport with nothing else under way may then carry the exchange on it,
  // answering before send returns, instead of handing it to a thread of its own.
  bool callerMayWait = false;
};

struct HttpResponse {
  int status = 0;  // the HTTP status; 0 when the reply was not HTTP
  HttpHeaders headers;
  std::string body;
};

// No answer: no connection, TLS failure, timeout or cancellation.
struct HttpError {
  enum class Kind { network, timeout, cancelled };
  Kind kind = Kind::network;
  std::string description;
  friend bool operator==(const HttpError&, const HttpError&) = default;
};

class HttpTransport {
 public:
  using Completion = std::function<void(Result<HttpResponse, HttpError>)>;
  virtual ~HttpTransport() = default;

  // Starts `request` without waiting for it. `done` is called exactly once, on
  // any thread (callers accept it even before send returns). A stop request on `stop` ends the
  // exchange early with a cancelled error. Must be callable from any thread
  // and concurrently.
  virtual void send(HttpRequest request, std::stop_token stop, Completion done) = 0;
};

using HttpTransportPtr = std::shared_ptr<HttpTransport>;

}  // namespace ov
