#pragma once
// The library's small persistent settings in a GLib key file, one per host
// application: by default $XDG_CONFIG_HOME/ovjourney/<app id>.ini, where the
// app id is the default GApplication's id, else the program name. So one
// app's pending journey is never seen, resumed or cleared by another. Every change is written at once,
// atomically (a new file renamed over the old one), so a crash never leaves
// a half-written file.

#include <string>

#include <ovjourney/platform/key_value_store.hpp>

namespace ov::gtk {

class KeyFileStore final : public KeyValueStore {
 public:
  // Empty `path`: the default location above, settled at first use.
  explicit KeyFileStore(std::string path = {});

  std::optional<bool> boolValue(const std::string& key) const override;
  void setBool(const std::string& key, bool value) override;
  void remove(const std::string& key) override;

  const std::string& path() const;
  // The default file for the host app as it is now.
  static std::string defaultPath();
  // The host app's id as a file name: the GApplication id, else the program
  // name; characters other than letters, digits, ".", "-" and "_" become "_".
  static std::string hostAppId();

 private:
  mutable std::string path_;
};

}  // namespace ov::gtk
