#include "ovjourney_sandbox/demo_signer.hpp"

#include <memory>

#include "ovjourney_sandbox/signing.hpp"

namespace ovsandbox {

ov::OvSigner makeDemoSigner(std::string secret) {
  // Shared so copies of the signer do not each hold a copy of the secret.
  auto key = std::make_shared<const std::string>(std::move(secret));
  return [key](const ov::OvSignRequest& r, std::stop_token,
               std::function<void(ov::Result<std::string, ov::OvError>)> done) {
    done(hmacSha256Hex(*key, signingText(r.method(), r.path(), r.timestamp(), r.body())));
  };
}

}  // namespace ovsandbox
