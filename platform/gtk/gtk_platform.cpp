#include <ovjourney/gtk/gtk_platform.hpp>

#include <ovjourney/gtk/glib_ui_executor.hpp>
#include <ovjourney/gtk/key_file_store.hpp>
#include <ovjourney/ov_journey.hpp>

#include <algorithm>

#include "desktop_services.hpp"
#include "gtk_presenter.hpp"
#include "overlay/screens.hpp"
#include "view_renderer.hpp"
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

namespace {

// A fresh process lays out its first journey window with faces, sizes and
// icons it has not used yet. Measuring the header and launch screen once,
// off screen, while nothing waits on it, loads them ahead of the tap.
void warmScreens() {
  static bool warmed = false;
  if (warmed) return;
  warmed = true;
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_ref_sink(column);
  gtk_box_append(GTK_BOX(column), renderView(SdkHeader{[] {}, true}.body()));
  gtk_box_append(GTK_BOX(column), renderView(LaunchView{"P", 0.5}.body()));
  int min = 0, natural = 0;
  gtk_widget_measure(column, GTK_ORIENTATION_HORIZONTAL, -1, &min, &natural, nullptr, nullptr);
  gtk_widget_measure(column, GTK_ORIENTATION_VERTICAL, std::max(natural, kScreenWidth), &min, &natural, nullptr, nullptr);
  g_object_unref(column);
}

}  // namespace

void prewarm() {
  auto engine = WebEngine::existing();
  if (!engine) return;
  engine->prewarm();
  warmScreens();
}

ScreenPtr screenFor(GtkWindow* window) { return hostScreenFor(window); }

GtkWindow* windowFor(const ScreenPtr& screen) { return windowOf(screen); }

}  // namespace ov::gtk
