#pragma once
// NOT FOR PRODUCTION. A signer for development tools, demos and a host app's
// own integration tests against the sandbox: it signs each request with the
// sandbox's scheme from a secret handed in at run time (read from a file or
// the environment by the caller, see loadSecret). A real host app keeps its
// secret on its own server and signs there.
//
// Header-only over the sandbox library's signing functions, so the sandbox
// component needs nothing from the library but its headers.

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "ovjourney/ov_signer.hpp"
#include "ovjourney_sandbox/signing.hpp"

namespace ovsandbox {

inline ov::OvSigner makeDemoSigner(std::string secret) {
  // Shared so copies of the signer do not each hold a copy of the secret.
  auto key = std::make_shared<const std::string>(std::move(secret));
  return [key](const ov::OvSignRequest& r, std::stop_token,
               std::function<void(ov::Result<std::string, ov::OvError>)> done) {
    done(hmacSha256Hex(*key, signingText(r.method(), r.path(), r.timestamp(), r.body())));
  };
}

}  // namespace ovsandbox
