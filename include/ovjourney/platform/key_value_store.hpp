#pragma once
// Small persistent settings of the library (the pending-journey marks). GTK: a
// key file under $XDG_CONFIG_HOME; tests: in memory.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// What a change to the pending marks came to.
struct PendingMarkChange {
  // addPendingMark: the new mark's id. The mark counts as this process's even
  // when it could not be written (it then does not outlive the process).
  std::string id;
  // Empty when everything was written; otherwise what was not, in words, for
  // the library's debug log.
  std::string problem;

  bool ok() const { return problem.empty(); }
};

class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;

  // Absent when the key was never set or was removed.
  virtual std::optional<bool> boolValue(const std::string& key) const = 0;
  virtual void setBool(const std::string& key, bool value) = 0;
  virtual void remove(const std::string& key) = 0;

  // ---- Pending-journey marks ----
  //
  // One mark per journey on screen, owned by the process that added it for as
  // long as that process lives, so that two running instances of one app
  // never clear or resume each other's journeys. A mark whose process has
  // ended is a leftover: a journey the app never saw end. The boolean at
  // OvJourney::pendingKey is kept for older versions: it is true while any
  // mark exists and goes with the last one, and a boolean set with no marks
  // beside it (an older version ended during a journey) is a leftover too.
  //
  // The defaults keep only that boolean, for stores that cannot tell marks
  // apart: every journey shares the mark with the empty id (the library
  // removes it with the last journey it shows), and the boolean set is the
  // one leftover. Called on the UI thread.

  // Adds a mark owned by this process.
  virtual PendingMarkChange addPendingMark();
  // Removes this process's mark `id`.
  virtual PendingMarkChange removePendingMark(const std::string& id);
  // Whether this process holds a mark now.
  virtual bool holdsPendingMark() const;
  // The leftovers now, by id.
  virtual std::vector<std::string> leftoverPendingMarks() const;
  // Removes those of `ids` that are still leftovers, never a mark that a
  // live process holds.
  virtual PendingMarkChange removeLeftoverPendingMarks(const std::vector<std::string>& ids);
};

using KeyValueStorePtr = std::shared_ptr<KeyValueStore>;

}  // namespace ov
