#include <ovjourney/gtk/key_file_store.hpp>

#include <glib.h>
#include <glib/gstdio.h>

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

void save(const std::string& path, GKeyFile* file) {
  gchar* dir = g_path_get_dirname(path.c_str());
  g_mkdir_with_parents(dir, 0700);
  g_free(dir);
  // g_key_file_save_to_file writes through g_file_set_contents: a temporary
  // file renamed over the target.
  g_key_file_save_to_file(file, path.c_str(), nullptr);
}

}  // namespace

KeyFileStore::KeyFileStore(std::string path) : path_(path.empty() ? defaultPath() : std::move(path)) {}

std::string KeyFileStore::defaultPath() {
  gchar* p = g_build_filename(g_get_user_config_dir(), "ovjourney", "settings.ini", nullptr);
  std::string out(p);
  g_free(p);
  return out;
}

std::optional<bool> KeyFileStore::boolValue(const std::string& key) const {
  auto file = load(path_);
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(file.get(), kGroup, key.c_str(), &error);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  return value != FALSE;
}

void KeyFileStore::setBool(const std::string& key, bool value) {
  auto file = load(path_);
  g_key_file_set_boolean(file.get(), kGroup, key.c_str(), value);
  save(path_, file.get());
}

void KeyFileStore::remove(const std::string& key) {
  auto file = load(path_);
  if (!g_key_file_remove_key(file.get(), kGroup, key.c_str(), nullptr)) return;
  save(path_, file.get());
}

}  // namespace ov::gtk
