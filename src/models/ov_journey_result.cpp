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
  const Failed& f = *asFailed();
  return "failed(code: " + f.code + ", message: " + f.message + ")";
}

std::ostream& operator<<(std::ostream& out, const OvJourneyResult& result) {
  return out << result.description();
}

}  // namespace ov
