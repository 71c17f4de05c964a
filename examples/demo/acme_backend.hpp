#pragma once
// Stands for Acme Invest's own server. A partner app never holds its client
// secret: it sends the request description to its server, which signs it and
// sends the signature back. Here the "server" is a worker thread with its own
// copy of the secret, so signing happens off the UI thread and answers arrive
// from another thread, as they would over the network.

#include <memory>
#include <string>
#include <thread>

#include <ovjourney/ov_signer.hpp>

namespace acme {

class AcmeBackend {
 public:
  // `secret` comes from wherever the run got it (a file, the environment, or
  // the development lender started for this run); never from code.
  explicit AcmeBackend(std::string secret);
  // Stops the worker; requests still waiting are answered with an error.
  ~AcmeBackend();
  AcmeBackend(const AcmeBackend&) = delete;
  AcmeBackend& operator=(const AcmeBackend&) = delete;

  // The signing function to hand to OvJourney::configure. Safe to call from
  // any thread; it only queues the request. It stays usable after the
  // backend is gone and then answers with an error.
  ov::OvSigner signer() const;

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
  std::thread worker_;
};

}  // namespace acme
