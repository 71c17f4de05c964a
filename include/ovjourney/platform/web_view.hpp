#pragma once
// The embedded browser as the journey host needs it, and the delegate through
// which the browser reports back. A platform implements WebView (GTK: on
// WebKitWebView); tests replace it with a scripted one.
//
// Threading: every call into a WebView and every delegate call happen on the
// UI executor's thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ovjourney/result.hpp"

namespace ov {

// Which frame a navigation is meant for.
enum class FrameTarget {
  main,  // the top-level document
  sub,   // an iframe
  none,  // no frame: the page asked for a new window
  // A frame the platform cannot place yet (WebKitGTK's navigation actions
  // carry no frame). It asks again with `main` if the main frame goes on to
  // load the URL (see decidePolicy); a sub-frame's navigation is never asked
  // about again.
  undetermined,
};

struct NavigationAction {
  std::optional<std::string> url;  // absolute URL text; absent when the request has none
  FrameTarget target = FrameTarget::main;
  // A person's gesture (click, key, tap) in the top-level document started
  // this navigation: the engine says it was user-initiated and the gesture
  // was the main frame's. Each gesture is reported at most once this way.
  bool userGesture = false;
  // The page the main frame shows (its committed document) when the
  // navigation was asked about; absent before the first page.
  std::optional<std::string> committedUrl;
  // For a server redirect: the URL that answered with it.
  std::optional<std::string> redirectedFrom;
};

enum class NavigationDecision { allow, cancel };

// A failed load, reduced to what the journey host tells apart.
struct WebError {
  enum class Kind {
    cancelled,          // the load was cancelled (a newer load replaced it, stop, ...)
    policyInterrupted,  // our own navigation policy refused the load
    other,              // a real failure: network, TLS, HTTP layer, ...
  };
  Kind kind = Kind::other;
  std::string description;  // for logs; empty for cancelled/policyInterrupted is fine

  friend bool operator==(const WebError&, const WebError&) = default;
};

// The security origin of a page asking for a capture device. Port 0 means the
// origin names no port. All empty: the platform cannot tell which frame
// asked (a frame of another origin may have).
struct SecurityOrigin {
  std::string scheme;
  std::string host;
  int port = 0;

  friend bool operator==(const SecurityOrigin&, const SecurityOrigin&) = default;
};

enum class MediaCaptureType { camera, microphone, cameraAndMicrophone };

enum class PermissionDecision {
  grant,
  deny,
  prompt,  // let the browser ask the user itself
};

// A message a page posted through the bridge.
struct ScriptMessage {
  // The message body when it is text; absent for any other kind of value.
  std::optional<std::string> body;
  // Whether the sender is the top-level document.
  bool isMainFrame = false;
  // The URL of the sending frame's request (the main frame's, when isMainFrame).
  std::optional<std::string> frameUrl;
  // The sending document had a person's gesture (transient activation) when
  // it posted.
  bool userGesture = false;
};

// Largest bridge message a platform passes on, in bytes of text. Longer ones
// are dropped in the page, before they cross to the UI thread.
inline constexpr std::size_t kMaxScriptMessageBytes = 256 * 1024;

struct ScriptError {
  std::string description;
  friend bool operator==(const ScriptError&, const ScriptError&) = default;
};

// The untyped value a script evaluated to (boolean, number, text, array,
// object or null), or why it could not be evaluated.
using ScriptResult = Result<nlohmann::json, ScriptError>;

struct WebRequest {
  std::string url;                  // absolute URL text
  std::chrono::milliseconds timeout{60000};  // default cache policy of the protocol
  // A load that has begun but receives nothing and makes no progress for this
  // long, before it finishes, is stopped and reported failed. 0: no limit.
  std::chrono::milliseconds idleTimeout{0};
};

// Receives the browser's reports. WebView holds its delegate weakly.
class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;

  // A navigation is about to start. Answered synchronously, exactly once.
  //
  // A platform that cannot tell the target frame when the navigation starts
  // (WebKitGTK's navigation actions carry no frame) asks with
  // FrameTarget::undetermined at that point and asks again with
  // FrameTarget::main when the main frame goes on with it: when its main
  // resource responds, when it is redirected to a URL the view cannot show,
  // or when the main frame fails to show such a URL; a `cancel` then stops
  // that load, which is then reported as interrupted by policy. Asking twice
  // is safe: the second answer only differs for main-frame-only rules.
  virtual NavigationDecision decidePolicy(const NavigationAction& action) = 0;

  // The page asked for a new window (target FrameTarget::none). The delegate
  // never gets a new view; it may load the request in this one instead.
  virtual void requestNewWindow(const NavigationAction& action) = 0;

  // The main frame finished loading a page.
  virtual void didFinishNavigation() = 0;
  // A main-frame load failed, before or after the page committed.
  virtual void didFailNavigation(const WebError& error) = 0;

  // The main frame's URL changed to `url` (absent: no URL). `url` is the value
  // the engine reported with this change; by the time the delegate acts on it
  // the view may have moved on, so it must not read url() instead. A platform
  // does not report the engine falling back to the last committed page after
  // a load it abandoned (refused, failed): that page is not new.
  virtual void urlDidChange(const std::optional<std::string>& url) = 0;
  // WebView::estimatedProgress() changed.
  virtual void progressDidChange() = 0;

  // A page asks for a camera and/or microphone. `decide` must be called
  // exactly once, possibly later (after system prompts), on the UI thread.
  // If the delegate is gone the platform answers deny itself.
  virtual void requestMediaCapturePermission(const SecurityOrigin& origin, MediaCaptureType type,
                                             std::function<void(PermissionDecision)> decide) = 0;
};

// Set at creation (the platform may not change them later).
struct WebViewConfiguration {
  bool allowsInlineMediaPlayback = true;
  bool mediaPlaybackRequiresUserAction = false;
  // Painted behind pages while they load; 0xRRGGBB. The view is not opaque.
  std::uint32_t backgroundRgb = 0xF6F6F4;
};

// The bridge contract. Pages reach a handler registered with
// addScriptMessageHandler(name, ...) by calling
// `<kScriptMessageRoot>.<name>.postMessage(text)` in the page world; every
// platform exposes its channel there (scriptMessageChannel gives the path),
// so the scripts the core injects never depend on one engine.
inline constexpr const char* kScriptMessageRoot = "window.webkit.messageHandlers";
inline std::string scriptMessageChannel(const std::string& name) { return std::string(kScriptMessageRoot) + "." + name; }

class WebView {
 public:
  virtual ~WebView() = default;

  // Held weakly: reports to a released delegate are dropped.
  virtual void setDelegate(std::weak_ptr<WebViewDelegate> delegate) = 0;

  // Injects `source` at document start, in the main frame only, on every page.
  virtual void addUserScript(const std::string& source) = 0;
  // Delivers what pages post to scriptMessageChannel(name) (see the bridge
  // contract above). The handler is
  // owned by the web view: capture its target weakly.
  virtual void addScriptMessageHandler(const std::string& name,
                                       std::function<void(const ScriptMessage&)> handler) = 0;

  virtual void load(const WebRequest& request) = 0;
  // The URL of the main frame's current page; absent before the first load.
  virtual std::optional<std::string> url() const = 0;
  // 0.0 to 1.0, as the browser estimates it for the current load.
  virtual double estimatedProgress() const = 0;

  // Evaluates `script` in the main frame's page world. `done` is called exactly
  // once, on the UI thread, unless the web view is destroyed first.
  virtual void evaluateJavaScript(const std::string& script,
                                  std::function<void(ScriptResult)> done) = 0;

  // Back / forward swipe gestures.
  virtual void setBackForwardGesturesEnabled(bool enabled) = 0;
  // Whether developer tools may attach.
  virtual void setInspectable(bool inspectable) = 0;

  // Only pages of `origin` ("scheme://host[:port]", as Url::origin() writes
  // it) may post through the bridge from now on; a platform drops other
  // pages' messages as early as it can (in the page, where it can), besides
  // the delegate's own checks. Empty: no restriction.
  virtual void restrictScriptMessages(const std::string& origin) { (void)origin; }
};

using WebViewPtr = std::shared_ptr<WebView>;
using WebViewFactory = std::function<WebViewPtr(const WebViewConfiguration&)>;

}  // namespace ov
