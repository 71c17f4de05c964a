#include "ovjourney/version.hpp"

namespace ov {

// Compiled into the library, so it reports the library's version, not the
// version of the headers the caller was built with.
const char* version() { return OVJOURNEY_VERSION_STRING; }

}  // namespace ov
