#pragma once
// Small persistent settings of the library (the pending-journey mark). GTK: a
// key file under $XDG_CONFIG_HOME; tests: in memory.

#include <memory>
#include <optional>
#include <string>

namespace ov {

class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;

  // Absent when the key was never set or was removed.
  virtual std::optional<bool> boolValue(const std::string& key) const = 0;
  virtual void setBool(const std::string& key, bool value) = 0;
  virtual void remove(const std::string& key) = 0;
};

using KeyValueStorePtr = std::shared_ptr<KeyValueStore>;

}  // namespace ov
