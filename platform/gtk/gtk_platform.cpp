#include <ovjourney/gtk/gtk_platform.hpp>

#include <ovjourney/gtk/glib_ui_executor.hpp>
#include <ovjourney/gtk/key_file_store.hpp>
#include <ovjourney/ov_journey.hpp>

#include "desktop_services.hpp"
#include "gtk_presenter.hpp"
#include "webkit_view.hpp"

namespace ov::gtk {

OvPlatform makePlatform(const PlatformOptions& options) {
  OvPlatform p;
  p.uiExecutor = std::make_shared<GlibUiExecutor>();
  p.presenter = std::make_shared<GtkPresenter>();
  WebKitViewOptions viewOptions;
  viewOptions.mockCaptureDevices = options.mockCaptureDevices;
  // The platform holds the engine: its processes last as long as the platform does.
  p.makeWebView = [viewOptions, engine = WebEngine::current()](const WebViewConfiguration& config) -> WebViewPtr {
    return WebKitView::create(config, viewOptions, engine);
  };
  p.store = std::make_shared<KeyFileStore>(options.settingsPath);
  p.mediaAccess = options.mediaStatus ? std::make_shared<DesktopMediaAccess>(*options.mediaStatus)
                                      : std::make_shared<DesktopMediaAccess>();
  p.urlOpener = std::make_shared<DesktopUrlOpener>();
  return p;
}

void install(const PlatformOptions& options) { OvJourney::setPlatform(makePlatform(options)); }

void prewarm() {
  if (auto engine = WebEngine::existing()) engine->prewarm();
}

ScreenPtr screenFor(GtkWindow* window) { return hostScreenFor(window); }

GtkWindow* windowFor(const ScreenPtr& screen) { return windowOf(screen); }

}  // namespace ov::gtk
