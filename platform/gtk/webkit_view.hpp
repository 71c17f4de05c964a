#pragma once
// ov::WebView on a WebKitGTK 6.0 WebKitWebView.

#include <gtk/gtk.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <memory>

#include <ovjourney/platform/web_view.hpp>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitNavigationAction WebKitNavigationAction;
typedef struct _WebKitUserScript WebKitUserScript;

namespace ov::gtk {

struct WebKitViewOptions {
  // Fake camera and microphone, for tests and demos on machines without one.
  bool mockCaptureDevices = false;
};

// The engine's processes kept for journeys: a hidden view that every
// journey's view is related to, so that they share one web process. The
// platform holds it (and each view does); released, its web process ends
// once no view uses it.
class WebEngine {
 public:
  // The engine in use, made when there is none.
  static std::shared_ptr<WebEngine> current();
  // The engine in use, or null.
  static std::shared_ptr<WebEngine> existing();
  ~WebEngine();
  WebEngine(const WebEngine&) = delete;
  WebEngine& operator=(const WebEngine&) = delete;

  WebKitWebView* anchor();
  // Starts the web process and the network process now, loading nothing from
  // anyone, and looks `host` up (when not empty). Does nothing the second
  // time, but for a host not looked up yet.
  void prewarm(const std::string& host = {});
  bool prewarmed() const { return warmed_; }

 private:
  WebEngine() = default;
  WebKitWebView* anchor_ = nullptr;
  bool warmed_ = false;
  std::string prefetchedHost_;
};

class WebKitView final : public WebView, public std::enable_shared_from_this<WebKitView> {
 public:
  static std::shared_ptr<WebKitView> create(const WebViewConfiguration& config, const WebKitViewOptions& options,
                                            std::shared_ptr<WebEngine> engine = nullptr);
  ~WebKitView() override;

  WebKitView(const WebKitView&) = delete;
  WebKitView& operator=(const WebKitView&) = delete;

  // The widget to place in a window; owned by this object.
  GtkWidget* widget() const;
  WebKitWebView* webKitView() const { return view_; }

  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) override;
  void addUserScript(const std::string& source) override;
  void addScriptMessageHandler(const std::string& name, std::function<void(const ScriptMessage&)> handler) override;
  void load(const WebRequest& request) override;
  std::optional<std::string> url() const override;
  double estimatedProgress() const override;
  void evaluateJavaScript(const std::string& script, std::function<void(ScriptResult)> done) override;
  void setBackForwardGesturesEnabled(bool enabled) override;
  void setInspectable(bool inspectable) override;
  void restrictScriptMessages(const std::string& origin) override;

  // Signal trampolines (public so the C callbacks can reach them).
  struct Signals;

 private:
  WebKitView() = default;
  void cancelLoadTimer();
  void reportHeldUri();
  void installListener(const std::string& name);
  NavigationAction navigationFor(WebKitNavigationAction* action, FrameTarget target);
  // The idle limit of the load this view asked for: restarted by every sign
  // of life (progress, a URL move, a load event), stopped when it ends.
  void startIdleTimer();
  void touchIdleTimer();
  void cancelIdleTimer();

  // How long after the top document's gesture a navigation may claim it.
  static constexpr gint64 kGestureLifetimeUs = 1000 * 1000;

  std::shared_ptr<WebEngine> engine_;
  WebKitWebView* view_ = nullptr;
  std::weak_ptr<WebViewDelegate> delegate_;
  std::map<std::string, std::function<void(const ScriptMessage&)>> handlers_;
  GCancellable* cancellable_ = nullptr;
  guint loadTimer_ = 0;
  guint idleTimer_ = 0;
  std::chrono::milliseconds idleTimeout_{0};
  // Bridge listeners by handler name, and the origin they let post.
  std::map<std::string, WebKitUserScript*> isolatedScripts_;
  std::string scriptOrigin_;
  gint64 messageWindowStart_ = 0;
  int messagesInWindow_ = 0;
  // The top document's last gesture (monotonic µs), and whether a link no
  // page can show has used it.
  std::optional<gint64> gestureAt_;
  bool gestureUsed_ = false;
  // The URL the main frame's current load was asked for last (through its
  // redirects), the last navigation let through, and the URL no page can
  // show that the main frame was already asked about in this load.
  std::string chainUrl_;
  std::string lastNavigationUrl_;
  std::string mainAskedUrl_;
  // A frame of another origin has been in the page since it committed.
  bool crossOriginFrames_ = false;

  // One load at a time, seen from two sides: the load this view asked for
  // last, and the main-frame navigation the engine reports on (which, until
  // our load has begun, is still the one it replaces).
  struct LoadState {
    enum class Own {
      underway,       // the engine has begun it (or none was asked for yet)
      awaitingStart,  // load() was called and the engine has not begun it
      failed,         // it failed: the engine's closing "finished" is not a finish
    };
    enum class FailureReport {
      asItComes,        // report the engine's failure as it describes it
      asTimeout,        // its time ran out and it was stopped: report a timeout
      toldStopOnStart,  // its time ran out before it began: told already, stop it when it begins
      alreadyTold,      // stopped after being told: drop the engine's failure
    };
    enum class Engine {
      settled,      // no main-frame load between start and commit
      provisional,  // a main-frame load has started and not committed
      refused,      // ... and its response was refused here
    };
    Own own = Own::underway;
    FailureReport failure = FailureReport::asItComes;
    Engine engine = Engine::settled;
  };
  LoadState load_;
  std::string requestedUrl_;
  std::string committedUri_;      // the URL of the page the view shows
  std::optional<std::string> heldUri_;  // a move back to committedUri_ not yet known to be a redirect
};

}  // namespace ov::gtk
