#pragma once
// Camera authorisation and URL opening on a Linux desktop.

#include <optional>

#include <ovjourney/platform/media_access.hpp>
#include <ovjourney/platform/url_opener.hpp>

namespace ov::gtk {

// A Linux desktop keeps no per-application camera or microphone consent
// outside sandboxed packages: access is authorised, and the engine itself
// finds out whether a device exists. A fixed status can be set (demos of the
// camera sheet, tests).
class DesktopMediaAccess final : public MediaAccess {
 public:
  DesktopMediaAccess() = default;
  explicit DesktopMediaAccess(MediaAuthorizationStatus fixed) : fixed_(fixed) {}

  MediaAuthorizationStatus authorizationStatus(MediaType type) const override;
  void requestAccess(MediaType type, std::function<void(bool granted)> done) override;

 private:
  std::optional<MediaAuthorizationStatus> fixed_;
};

// Opens URLs with the desktop's default handler for their scheme. The
// settings URL is the desktop's privacy settings (GNOME Settings' camera
// panel) when installed, and empty otherwise.
class DesktopUrlOpener final : public UrlOpener {
 public:
  static constexpr const char* kSettingsUrl = "x-ovjourney-settings:camera";

  // Local files and the desktop's other file locations are refused
  // (answered false): see namesLocalResource.
  void open(const std::string& url, std::function<void(bool opened)> done) override;
  std::string appSettingsUrl() const override;

  // Whether `url` names a file or another location of the desktop's file
  // layer (GIO's supported schemes, http and https aside).
  static bool namesLocalResource(const std::string& url);
};

}  // namespace ov::gtk
