// KeyValueStore's pending marks for a store that keeps only the boolean: the
// behaviour of versions before marks were owned.

#include "ovjourney/platform/key_value_store.hpp"

#include "ovjourney/ov_journey.hpp"

namespace ov {

namespace {
constexpr const char* kSharedMark = "";
}  // namespace

PendingMarkChange KeyValueStore::addPendingMark() {
  setBool(OvJourney::pendingKey, true);
  // setBool cannot say it failed; reading back can.
  if (boolValue(OvJourney::pendingKey) != std::optional<bool>(true)) {
    return {kSharedMark, "the settings store did not keep the pending mark"};
  }
  return {kSharedMark, {}};
}

PendingMarkChange KeyValueStore::removePendingMark(const std::string&) {
  remove(OvJourney::pendingKey);
  if (boolValue(OvJourney::pendingKey).has_value()) return {{}, "the settings store kept the pending mark"};
  return {};
}

bool KeyValueStore::holdsPendingMark() const { return false; }

std::vector<std::string> KeyValueStore::leftoverPendingMarks() const {
  if (boolValue(OvJourney::pendingKey).value_or(false)) return {kSharedMark};
  return {};
}

PendingMarkChange KeyValueStore::removeLeftoverPendingMarks(const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    if (id == kSharedMark) return removePendingMark(id);
  }
  return {};
}

}  // namespace ov
