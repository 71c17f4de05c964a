#pragma once
// The host app's signing function. The library holds no credential: every
// request to the lender API carries the signature this function gives.

#include <functional>
#include <stop_token>
#include <string>

#include "ovjourney/ov_error.hpp"
#include "ovjourney/ov_sign_request.hpp"
#include "ovjourney/result.hpp"

namespace ov {

// Called from background threads, possibly for several requests at once, so
// it must be safe to call from any thread. It must call `done` exactly once,
// from any thread, with the signature text (sent unchanged in "X-Signature")
// or an error. An OvAPIError is reported to the caller unchanged; any other
// error becomes the library's "Couldn't authorise the request..." error.
// The library waits at most 30 seconds; after that `stop` is requested and
// the signer should answer promptly (the request is not answered before it does).
using OvSigner = std::function<void(const OvSignRequest& request, std::stop_token stop,
                                    std::function<void(Result<std::string, OvError>)> done)>;

}  // namespace ov
