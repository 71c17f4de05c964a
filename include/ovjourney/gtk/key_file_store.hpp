#pragma once
// The library's small persistent settings in a GLib key file, one per host
// application: by default $XDG_CONFIG_HOME/ovjourney/<app id>.ini, where the
// app id is the default GApplication's id, else the program name. So one
// app's pending journey is never seen, resumed or cleared by another. Every change is written at once,
// atomically (a new file renamed over the old one), so a crash never leaves
// a half-written file.
//
// Pending marks live beside the file, in the folder "<file>.marks": one file
// per journey on screen, which the process that made it holds under an
// flock(2) lock for as long as it lives. A mark file that nobody holds is a
// leftover, whichever way its process ended. (flock rather than fcntl locks:
// an flock lock belongs to the open file, so this process looking at its own
// mark never drops the lock it holds on it.) Changes to the file and the
// marks are made under a lock of the folder, so two instances of one app
// never lose each other's changes.
//
// Only a regular file is read, and at most kMaxFileSize of it: a FIFO or a
// device never blocks the UI thread, and a larger file reads as no settings
// and is never written over. A symbolic link is followed; a write replaces
// the file it names and leaves the link. What cannot be written is reported
// by the mark operations, never dropped quietly.

#include <cstddef>
#include <map>
#include <string>

#include <ovjourney/platform/key_value_store.hpp>

namespace ov::gtk {

class KeyFileStore final : public KeyValueStore {
 public:
  static constexpr std::size_t kMaxFileSize = 64 * 1024;

  // Empty `path`: the default location above, settled at first use.
  explicit KeyFileStore(std::string path = {});
  // Lets go of this process's marks: a journey still on screen is then a
  // leftover, as when the app ends.
  ~KeyFileStore() override;
  KeyFileStore(const KeyFileStore&) = delete;
  KeyFileStore& operator=(const KeyFileStore&) = delete;

  std::optional<bool> boolValue(const std::string& key) const override;
  void setBool(const std::string& key, bool value) override;
  void remove(const std::string& key) override;

  PendingMarkChange addPendingMark() override;
  PendingMarkChange removePendingMark(const std::string& id) override;
  bool holdsPendingMark() const override;
  std::vector<std::string> leftoverPendingMarks() const override;
  PendingMarkChange removeLeftoverPendingMarks(const std::vector<std::string>& ids) override;

  const std::string& path() const;
  // The folder of the pending marks: path() + ".marks".
  std::string marksPath() const;
  // The default file for the host app as it is now.
  static std::string defaultPath();
  // The host app's id as a file name: the GApplication id, else the program
  // name; characters other than letters, digits, ".", "-" and "_" become "_".
  static std::string hostAppId();

 private:
  std::string dropPendingKeyWithLastMark() const;

  mutable std::string path_;
  // This process's marks, by id, with the descriptor that holds each one's
  // lock (-1: the mark could not be written and lives only here).
  std::map<std::string, int> held_;
};

}  // namespace ov::gtk
