#pragma once
// The transport used when configure is given no session. The core cannot
// depend on a platform, so the platform's transport registers itself here
// (the libcurl one does so when the library is loaded).

#include <functional>

#include "ovjourney/platform/http_transport.hpp"

namespace ov {

void setDefaultHttpTransportFactory(std::function<HttpTransportPtr()> factory);
// The registered transport, or nullptr when none is registered.
HttpTransportPtr defaultHttpTransport();

}  // namespace ov
