/*
 * Turns a journey's outcome into one line of text, and failure kinds into their string codes and
 * back. The reverse lookup compares against toCode, so both directions share one set of spellings.
 */
#include "ovjourney/ov_journey_result.hpp"

#include <ostream>

namespace ov {
namespace {

std::string optionalText(const std::optional<std::string>& v) { return v ? *v : "nil"; }

}  // namespace

std::string OvJourneyResult::description() const {
  if (const Completed* c = asCompleted()) {
    return "completed(status: " + c->status + ", lan: " + optionalText(c->lan) +
           ", applicationId: " + optionalText(c->applicationId) + ")";
  }
  if (const Exited* e = asExited()) return "exited(lastStep: " + optionalText(e->lastStep) + ")";
  // Dereferenced without a test: this relies on a result holding one of three cases, so what is
  // neither completed nor exited is failed.
  const Failed& f = *asFailed();
  return "failed(code: " + f.code + ", message: " + f.message + ")";
}

std::ostream& operator<<(std::ostream& out, const OvJourneyResult& result) {
  return out << result.description();
}

const char* toCode(OvJourneyFailure failure) {
  switch (failure) {
    case OvJourneyFailure::linkFailed: return OvJourneyErrorCode::linkFailed;
    case OvJourneyFailure::invalidLink: return OvJourneyErrorCode::invalidLink;
    case OvJourneyFailure::sessionExpired: return OvJourneyErrorCode::sessionExpired;
    case OvJourneyFailure::loadFailed: return OvJourneyErrorCode::loadFailed;
    case OvJourneyFailure::notConfigured: return OvJourneyErrorCode::notConfigured;
  }
  return OvJourneyErrorCode::loadFailed;
}

std::optional<OvJourneyFailure> journeyFailure(std::string_view code) {
  // A new kind must join this list as well as the switch in toCode, or its code is not recognised
  // here and gives no value.
  for (auto f : {OvJourneyFailure::linkFailed, OvJourneyFailure::invalidLink, OvJourneyFailure::sessionExpired,
                 OvJourneyFailure::loadFailed, OvJourneyFailure::notConfigured}) {
    if (code == toCode(f)) return f;
  }
  return std::nullopt;
}

}  // namespace ov
