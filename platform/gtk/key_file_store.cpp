#include <ovjourney/gtk/key_file_store.hpp>

#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace ov::gtk {

namespace {

constexpr const char* kGroup = "ovjourney";

struct KeyFileDeleter {
  void operator()(GKeyFile* f) const { g_key_file_free(f); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// The file as it is now; empty when missing or unreadable (a damaged file
// reads as no settings rather than failing the caller).
KeyFilePtr load(const std::string& path) {
  KeyFilePtr file(g_key_file_new());
  g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
  return file;
}

// Replaces the file whole: the text goes to a new file beside it, which is
// then renamed over it, so whenever the app ends or crashes the file is the
// old one or the new one, never part of either. There is no fsync: a mark must
// outlive the app, which the rename gives, and waiting for the disk held the
// UI thread for a millisecond or more at every journey's start and end (tens
// of milliseconds when the disk was busy).
void save(const std::string& path, GKeyFile* file) {
  gchar* dir = g_path_get_dirname(path.c_str());
  g_mkdir_with_parents(dir, 0700);
  g_free(dir);
  gsize length = 0;
  std::unique_ptr<gchar, decltype(&g_free)> text(g_key_file_to_data(file, &length, nullptr), &g_free);
  if (!text) return;
  // A name of our own beside the file; the text is then written into it as
  // it stands (GLib's "no guarantees" mode: no temporary file, no fsync).
  std::string temporary = path + ".XXXXXX";
  const int fd = g_mkstemp_full(temporary.data(), O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return;
  close(fd);
  const bool written = g_file_set_contents_full(temporary.c_str(), text.get(), static_cast<gssize>(length),
                                                G_FILE_SET_CONTENTS_NONE, 0600, nullptr);
  if (!written || g_rename(temporary.c_str(), path.c_str()) != 0) g_unlink(temporary.c_str());
}

}  // namespace

KeyFileStore::KeyFileStore(std::string path) : path_(std::move(path)) {}

std::string KeyFileStore::hostAppId() {
  const char* id = nullptr;
  if (GApplication* app = g_application_get_default()) id = g_application_get_application_id(app);
  if (!id || !*id) id = g_get_prgname();
  if (!id || !*id) id = program_invocation_short_name;
  // The id becomes a file name: nothing in it may leave the folder.
  std::string out;
  for (const char* c = id ? id : ""; *c; ++c) {
    const char ch = *c;
    const bool safe = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
                      ch == '-' || ch == '_';
    out += safe ? ch : '_';
  }
  if (out.empty() || out.find_first_not_of('.') == std::string::npos) out = "app";
  return out;
}

std::string KeyFileStore::defaultPath() {
  const std::string name = hostAppId() + ".ini";
  gchar* p = g_build_filename(g_get_user_config_dir(), "ovjourney", name.c_str(), nullptr);
  std::string out(p);
  g_free(p);
  return out;
}

const std::string& KeyFileStore::path() const {
  // Chosen at first use rather than at construction: the host app may make
  // its GApplication after the platform.
  if (path_.empty()) path_ = defaultPath();
  return path_;
}

std::optional<bool> KeyFileStore::boolValue(const std::string& key) const {
  auto file = load(path());
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(file.get(), kGroup, key.c_str(), &error);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  return value != FALSE;
}

void KeyFileStore::setBool(const std::string& key, bool value) {
  auto file = load(path());
  g_key_file_set_boolean(file.get(), kGroup, key.c_str(), value);
  save(path(), file.get());
}

void KeyFileStore::remove(const std::string& key) {
  auto file = load(path());
  if (!g_key_file_remove_key(file.get(), kGroup, key.c_str(), nullptr)) return;
  save(path(), file.get());
}

}  // namespace ov::gtk
