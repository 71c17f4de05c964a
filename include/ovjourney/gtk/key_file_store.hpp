#pragma once
// The library's small persistent settings in a GLib key file, by default
// $XDG_CONFIG_HOME/ovjourney/settings.ini. Every change is written at once,
// atomically (a new file renamed over the old one), so a crash never leaves
// a half-written file.

#include <string>

#include <ovjourney/platform/key_value_store.hpp>

namespace ov::gtk {

class KeyFileStore final : public KeyValueStore {
 public:
  // Empty `path`: the default location above.
  explicit KeyFileStore(std::string path = {});

  std::optional<bool> boolValue(const std::string& key) const override;
  void setBool(const std::string& key, bool value) override;
  void remove(const std::string& key) override;

  const std::string& path() const { return path_; }
  static std::string defaultPath();

 private:
  std::string path_;
};

}  // namespace ov::gtk
