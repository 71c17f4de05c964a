#include "desktop_services.hpp"

#include <gio/gio.h>
#include <glib.h>

#include <memory>
#include <string>

namespace ov::gtk {

namespace {

void answerLater(std::function<void(bool)> done, bool value) {
  if (!done) return;
  auto* heap = new std::function<void()>([done = std::move(done), value] { done(value); });
  g_idle_add_full(G_PRIORITY_DEFAULT,
                  [](gpointer data) -> gboolean {
                    (*static_cast<std::function<void()>*>(data))();
                    return G_SOURCE_REMOVE;
                  },
                  heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string settingsProgram() {
  gchar* path = g_find_program_in_path("gnome-control-center");
  std::string out = path ? path : "";
  g_free(path);
  return out;
}

}  // namespace

bool DesktopUrlOpener::namesLocalResource(const std::string& url) {
  gchar* raw = g_uri_parse_scheme(url.c_str());
  if (!raw) return false;  // nothing the desktop would open either
  gchar* scheme = g_ascii_strdown(raw, -1);
  g_free(raw);
  bool local = g_strcmp0(scheme, "file") == 0;
  // The desktop's file layer (GIO, with GVfs: trash, recent, admin, network
  // shares, archives, ...) opens its locations in file managers and
  // launchers, like a local file. The web's own schemes are not its kind.
  if (!local && g_strcmp0(scheme, "http") != 0 && g_strcmp0(scheme, "https") != 0) {
    const gchar* const* vfs = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
    for (; vfs && *vfs; ++vfs) {
      if (g_ascii_strcasecmp(*vfs, scheme) == 0) local = true;
    }
  }
  g_free(scheme);
  return local;
}

MediaAuthorizationStatus DesktopMediaAccess::authorizationStatus(MediaType) const {
  return fixed_.value_or(MediaAuthorizationStatus::authorized);
}

void DesktopMediaAccess::requestAccess(MediaType type, std::function<void(bool)> done) {
  answerLater(std::move(done), authorizationStatus(type) == MediaAuthorizationStatus::authorized);
}

void DesktopUrlOpener::open(const std::string& url, std::function<void(bool)> done) {
  if (url == kSettingsUrl) {
    const std::string program = settingsProgram();
    bool ok = false;
    if (!program.empty()) {
      const gchar* argv[] = {program.c_str(), "camera", nullptr};
      ok = g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                         nullptr);
    }
    answerLater(std::move(done), ok);
    return;
  }
  // A file (or another location of the desktop's file layer) is never opened
  // for a web page: it could be run.
  if (namesLocalResource(url)) {
    answerLater(std::move(done), false);
    return;
  }
  auto* pending = new std::function<void(bool)>(std::move(done));
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(bool)>> cb(static_cast<std::function<void(bool)>*>(data));
        GError* error = nullptr;
        const bool ok = g_app_info_launch_default_for_uri_finish(result, &error);
        if (error) g_error_free(error);
        if (*cb) (*cb)(ok);
      },
      pending);
}

std::string DesktopUrlOpener::appSettingsUrl() const { return settingsProgram().empty() ? "" : kSettingsUrl; }

}  // namespace ov::gtk
