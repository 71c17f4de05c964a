#pragma once
// A signer for development tools and the demo app: it signs each request with
// the sandbox's scheme from a secret handed in at run time (read from a file
// or the environment by the caller, see loadSecret). A real host app would
// keep its secret on its own server and sign there.

#include <string>

#include "ovjourney/ov_signer.hpp"

namespace ovsandbox {

ov::OvSigner makeDemoSigner(std::string secret);

}  // namespace ovsandbox
