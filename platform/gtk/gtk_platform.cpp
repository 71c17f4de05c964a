#include <ovjourney/gtk/gtk_platform.hpp>

#include <ovjourney/gtk/glib_ui_executor.hpp>
#include <ovjourney/gtk/key_file_store.hpp>
#include <ovjourney/ov_journey.hpp>

#include <algorithm>

#include "desktop_services.hpp"
#include "gtk_presenter.hpp"
#include "overlay/screens.hpp"
#include "text/url.hpp"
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

// The window a journey would be shown over: the active one, else the first
// on screen.
GtkWindow* likelyHost() {
  GListModel* windows = gtk_window_get_toplevels();
  GtkWindow* shown = nullptr;
  for (guint i = 0, n = g_list_model_get_n_items(windows); i < n; ++i) {
    auto* w = static_cast<GtkWindow*>(g_list_model_get_item(windows, i));
    g_object_unref(w);  // the list keeps it
    if (gtk_window_is_active(w)) return w;
    if (!shown && gtk_widget_get_mapped(GTK_WIDGET(w))) shown = w;
  }
  return shown;
}

// The host of the configured lender's API (without brackets), or empty.
std::string lenderHost() {
  auto environment = OvJourney::environment();
  if (!environment) return {};
  auto url = Url::parse(environment->apiBase());
  if (!url || !url->host()) return {};
  std::string host = *url->host();
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

// A journey window's first layout works out the sizes of texts the process
// has not measured yet, in faces it has not loaded yet, which takes longer
// than anything else in that frame. Laying the same header and launch screen
// out off screen at the size that window will have, while nothing waits on
// it, does that ahead of the tap. Again only when the size or the partner's
// name differs from the last time.
void warmScreens(GtkWindow* over) {
  struct Warmed {
    int width = 0, height = 0;
    std::string partner;
    bool done = false;
    bool pending = false;
  };
  static Warmed last;
  const int width = over ? gtk_widget_get_width(GTK_WIDGET(over)) : 0;
  const int height = over ? gtk_widget_get_height(GTK_WIDGET(over)) : 0;
  const std::string partner = OvJourney::partnerName();
  if (last.pending || (last.done && last.width == width && last.height == height && last.partner == partner)) return;
  last = Warmed{width, height, partner, true, true};
  // After the host's own frame, and after anything else waiting.
  GtkWindow* host = over ? GTK_WINDOW(g_object_ref(over)) : nullptr;
  g_idle_add_full(G_PRIORITY_LOW, +[](gpointer data) -> gboolean {
    auto* host = static_cast<GtkWindow*>(data);
    last.pending = false;
    warmJourneyLayout(host, SdkHeader{[] {}, true}.body(), LaunchView{last.partner, 0}.body());
    return G_SOURCE_REMOVE;
  }, host, [](gpointer data) { if (data) g_object_unref(data); });
}

}  // namespace

void prewarm(GtkWindow* over) {
  auto engine = WebEngine::existing();
  if (!engine) return;
  engine->prewarm(lenderHost());
  warmScreens(over ? over : likelyHost());
}

void prewarm() { prewarm(nullptr); }

ScreenPtr screenFor(GtkWindow* window) { return hostScreenFor(window); }

GtkWindow* windowFor(const ScreenPtr& screen) { return windowOf(screen); }

}  // namespace ov::gtk
