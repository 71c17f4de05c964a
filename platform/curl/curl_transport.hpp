#pragma once
// HttpTransport over libcurl: one worker thread drives a multi handle, so
// concurrent requests share its connection cache (one TLS handshake per host,
// not per request). A request whose caller may wait, sent while nothing else
// is under way, is carried on the caller's thread instead, over connections
// kept for such requests. TLS certificates and host names are always verified, redirects
// are not followed (a signed request must not travel to another address),
// headers that would break the header block are refused, and only http and
// https are spoken.

#include <cstddef>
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
    // The largest reply body read, in bytes. A reply that announces more
    // (Content-Length) or sends more is cut off at once and ends as a network
    // error saying so: a reply is a small JSON document, and a faulty or
    // hostile server must not make the app hold megabytes it will never use.
    std::size_t maxReplyBytes = kDefaultMaxReplyBytes;
    // The same for the header block (every header line together).
    std::size_t maxHeaderBytes = kDefaultMaxHeaderBytes;
  };
  static constexpr std::size_t kDefaultMaxReplyBytes = 4u << 20;
  static constexpr std::size_t kDefaultMaxHeaderBytes = 64u << 10;

  static std::shared_ptr<CurlTransport> create();
  static std::shared_ptr<CurlTransport> create(Options options);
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
