#pragma once
// Stands for Acme Invest's own server, the one place that holds the client
// secret. The app never signs: for each lender request it sends the four
// fields, with its signed-in customer's session, to the server, which checks
// who asks for what and answers with the signature (ov::HttpSigner). Here the
// server is the SDK's example signing backend, run as a child process on a
// loopback port for as long as the app runs.

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

#include <ovjourney/ov_signer.hpp>

namespace acme {

class AcmeBackend {
 public:
  struct Launch {
    // Handed to the server in its environment; empty: the server reads
    // `secretFile`, or OVJOURNEY_SECRET from the app's environment.
    std::string secret;
    std::optional<std::string> secretFile;
    // The customer signed in to Acme; the server signs only their requests.
    std::string partnerId;
    std::string customerRef;
  };

  // Starts the server and waits for its address. Throws std::runtime_error
  // with a sentence for the user when it cannot.
  static std::unique_ptr<AcmeBackend> start(const Launch& launch);
  // Stops the server.
  ~AcmeBackend();
  AcmeBackend(const AcmeBackend&) = delete;
  AcmeBackend& operator=(const AcmeBackend&) = delete;

  // The signing function to hand to OvJourney::configure: it asks the server,
  // with this run's session.
  ov::OvSigner signer() const { return signer_; }
  std::string description() const;

 private:
  AcmeBackend() = default;
  GSubprocess* process_ = nullptr;
  GDataInputStream* output_ = nullptr;
  std::string url_;
  std::string customer_;
  ov::OvSigner signer_;
};

}  // namespace acme
