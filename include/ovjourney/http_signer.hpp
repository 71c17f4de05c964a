#pragma once
// A ready-made signer that asks the host's own backend for each signature:
// the four fields of the request go to the backend as JSON, with the app's
// own session, and the backend answers {"signature": "..."}. The client secret
// stays on the backend, which decides per signed-in user what it signs (see
// README, "Signing in production").
//
//   ov::HttpSigner::Options options;
//   options.url = "https://api.example.com/ovjourney/sign";
//   options.addSession = [](ov::HttpHeaders& h) { h.emplace_back("Authorization", "Bearer " + myToken()); };
//   auto signer = ov::HttpSigner::create(options);
//   if (signer) ov::OvJourney::configure(env, "My app", clientId, returnUrl, signer.value(), false);

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "ovjourney/ov_error.hpp"
#include "ovjourney/ov_sign_request.hpp"
#include "ovjourney/ov_signer.hpp"
#include "ovjourney/platform/http_transport.hpp"
#include "ovjourney/result.hpp"

namespace ov {

class HttpSigner {
 public:
  struct Options {
    // The backend's signing endpoint. HTTPS; plain HTTP only to a loopback
    // host (127.x.x.x, [::1], localhost), for development.
    std::string url;
    // Adds the app's own credentials for its backend (a bearer token, a
    // session cookie) to each request. Called for every request, so a
    // refreshed session is picked up, on background threads and possibly for
    // several requests at once; it must not block for long. Empty: no headers
    // are added.
    std::function<void(HttpHeaders& headers)> addSession;
    // How long one signing exchange may take, connection included.
    std::chrono::milliseconds timeLimit{10'000};
    // Carries the exchange; null: the library's default (libcurl).
    HttpTransportPtr transport;
  };

  // Fails with a configuration error for a URL that is not HTTPS (or HTTP to
  // a loopback host), a time limit that is not positive, or no transport.
  static Result<HttpSigner> create(Options options);

  // The signer, for OvJourney::configure. HttpSigner itself is one too.
  OvSigner signer() const;

  // Sends the request's four fields and calls `done` exactly once, on the
  // transport's thread:
  //   - the backend's "signature" on a 2xx answer that carries one;
  //   - an OvAPIError of kind `authorisation` when the backend refuses (4xx),
  //     which reaches the caller of the library unchanged;
  //   - another error when the backend cannot be reached, does not answer
  //     within the time limit, fails (5xx) or answers something else, which
  //     the library reports as its "Couldn't authorise the request..." error;
  //   - the cancellation error once `stop` is requested.
  void operator()(const OvSignRequest& request, std::stop_token stop,
                  std::function<void(Result<std::string, OvError>)> done) const;

  // The user-facing sentences of a refusal: the backend no longer knows the
  // app's session (401), is asked too often (429), or refuses the request (other 4xx).
  static const char* sessionRefusedMessage();
  static const char* tooManyRequestsMessage();
  static const char* requestRefusedMessage();

 private:
  struct State;
  explicit HttpSigner(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  std::shared_ptr<const State> state_;
};

}  // namespace ov
