/*
 * Gives each error kind a fixed word, the same as its enumerator's spelling. The text is a string
 * literal, so callers may keep the pointer, and a value outside the enum yields "unknown".
 */
#include "ovjourney/ov_api_error.hpp"

namespace ov {

const char* toString(OvAPIError::Kind kind) {
  switch (kind) {
    case OvAPIError::Kind::unknown: return "unknown";
    case OvAPIError::Kind::configuration: return "configuration";
    case OvAPIError::Kind::invalidInput: return "invalidInput";
    case OvAPIError::Kind::network: return "network";
    case OvAPIError::Kind::timeout: return "timeout";
    case OvAPIError::Kind::cancelled: return "cancelled";
    case OvAPIError::Kind::authorisation: return "authorisation";
    case OvAPIError::Kind::validation: return "validation";
    case OvAPIError::Kind::server: return "server";
  }
  return "unknown";
}

}  // namespace ov
