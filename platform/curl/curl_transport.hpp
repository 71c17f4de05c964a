#pragma once
// HttpTransport over libcurl: one worker thread drives a multi handle, so all
// requests share its connection cache (one TLS handshake per host, not per
// request). TLS certificates and host names are always verified, redirects
// are not followed (a signed request must not travel to another address),
// headers that would break the header block are refused, and only http and
// https are spoken.

#include <memory>
#include <string>

#include "ovjourney/platform/http_transport.hpp"

namespace ov {

class CurlTransport : public HttpTransport {
 public:
  struct Options {
    // Extra CA bundle to trust (PEM file), e.g. a development certificate;
    // empty means the system's store.
    std::string caFile;
  };

  static std::shared_ptr<CurlTransport> create(Options options = {});
  // The transport used when OvJourney::configure is given no session.
  static std::shared_ptr<CurlTransport> shared();

  // Safe from any thread, also from inside a completion on the transport's
  // own worker; requests still open are answered as cancelled.
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  void send(HttpRequest request, std::stop_token stop, Completion done) override;

 private:
  explicit CurlTransport(Options options);
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace ov
