#pragma once
// An example of the partner's own signing service: the one place that holds
// the client secret. The app sends the four fields of each lender request
// (POST /sign, {"method", "path", "timestamp", "body"}) with its own session
// ("Authorization: Bearer TOKEN"); the service signs only what that signed-in
// customer may ask the lender for, and answers {"signature": "..."} or a 4xx
// with {"error": "<why>"}.
//
// What it checks, in order: the session is known; the session is within its
// rate; the method is POST; the path is one of the lender's three; the
// timestamp is within five minutes of this server's clock; the body is the
// library's canonical JSON; and the customer and partner it names are the
// session's own (eligibility names none). It never logs the secret, a session
// token or a body.
//
// The session table is a toy: a real service asks its own sign-in system.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace signing_backend {

// Who a session belongs to, as the lender knows them.
struct Customer {
  std::string partnerId;    // "ExternalPartnerId" / "externalPartnerId"
  std::string customerRef;  // "ExternalCustomerRef" / "externalCustomerId"
};

struct Options {
  std::string secret;
  // The app's session token -> the customer signed in with it.
  std::map<std::string, Customer> sessions;
  int port = 0;  // on 127.0.0.1; 0: a free port
  std::chrono::seconds maxClockSkew{300};
  // Per session, and per caller address for requests without a known session.
  std::size_t requestsPerMinute = 120;
  // One line per request (default: standard error).
  std::function<void(const std::string& line)> log;
};

// What the service answers: a status and a JSON body.
struct Answer {
  int status = 0;
  std::string body;
};

class Server {
 public:
  explicit Server(Options options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1 and serves on a thread of its own; false (startError()
  // says why) when the port cannot be bound.
  bool start();
  std::string startError() const;
  void stop();
  int port() const;
  // "http://127.0.0.1:PORT/sign"
  std::string url() const;
  // Requests that got a signature.
  std::size_t signedCount() const;

  // One request to /sign as the route answers it: the Authorization header
  // (if any), the caller's address and the request body.
  Answer answer(const std::optional<std::string>& authorization, const std::string& caller, std::string_view body);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// "2024-03-05T07:08:09.123Z" exactly, as the library stamps requests.
std::optional<std::chrono::system_clock::time_point> parseTimestamp(std::string_view text);

}  // namespace signing_backend
