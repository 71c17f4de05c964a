#include "webkit_view.hpp"

#include <webkit/webkit.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace ov::gtk {

namespace {

// Bridge channel. The page world has no message handler at all: the injected
// script there only dispatches the message to the document. A listener in an
// isolated world, injected in the top frame only, forwards it to the handler
// together with the top frame's own location, which the page cannot fake.
// Sub-frames get neither script, so nothing they run can reach the handler;
// a cross-origin frame cannot reach the top document either.
constexpr const char* kBridgeWorld = "ovjourney-bridge";

std::string bridgeEventType(const std::string& name) { return "ovjourney-bridge:" + name; }

std::string jsString(const std::string& text) { return nlohmann::json(text).dump(); }

// The bridge contract's channel (scriptMessageChannel(name)) in the page
// world, as pages written for the bridge expect it: the object path named by
// kScriptMessageRoot, made as needed, ending in a postMessage for `name`.
std::string pageShim(const std::string& name) {
  std::string path = "[";
  std::string_view root = kScriptMessageRoot;
  root.remove_prefix(root.starts_with("window.") ? 7 : 0);
  for (std::size_t start = 0; start <= root.size();) {
    const std::size_t dot = std::min(root.find('.', start), root.size());
    path += (path.size() > 1 ? ", " : "") + jsString(std::string(root.substr(start, dot - start)));
    start = dot + 1;
  }
  path += "]";
  return "(function () {\n"
         "  var type = " + jsString(bridgeEventType(name)) + ";\n"
         "  var post = function (m) { document.dispatchEvent(new CustomEvent(type, { detail: String(m) })); };\n"
         "  var o = window;\n"
         "  " + path + ".forEach(function (k) { o = o[k] = o[k] || {}; });\n"
         "  o[" + jsString(name) + "] = { postMessage: post };\n"
         "})();";
}

// The isolated world has the engine's own handler object, which WebKitGTK
// names the same way. What a page posts is outside input: a message over the
// size limit, one from a page of another origin than the journey's, or one
// past the rate limit is dropped here, in the page, so it never crosses to the
// UI process. The page cannot reach this world's clock, counters or checks.
constexpr int kMessagesPerSecond = 20;

std::string isolatedListener(const std::string& name, const std::string& origin) {
  return "(function () {\n"
         "  var origin = " + jsString(origin) + ", limit = " + std::to_string(kMaxScriptMessageBytes) + ";\n"
         "  var windowStart = 0, sent = 0;\n"
         "  function here() {\n"
         "    var l = window.location, d = l.protocol === 'https:' ? '443' : l.protocol === 'http:' ? '80' : '';\n"
         "    var base = l.protocol + '//' + l.hostname;\n"
         "    return [base + (l.port ? ':' + l.port : ''), base + ':' + (l.port || d)];\n"
         "  }\n"
         "  document.addEventListener(" + jsString(bridgeEventType(name)) + ", function (e) {\n"
         "    var m = e.detail;\n"
         "    if (typeof m !== 'string' || m.length > limit) return;\n"
         "    if (origin && here().indexOf(origin) < 0) return;\n"
         "    var now = Date.now();\n"
         "    if (now - windowStart >= 1000) { windowStart = now; sent = 0; }\n"
         "    if (++sent > " + std::to_string(kMessagesPerSecond) + ") return;\n"
         "    var u = navigator.userActivation;\n"
         "    window.webkit.messageHandlers[" + jsString(name) + "].postMessage(\n"
         "      { body: m, url: String(window.location.href), gesture: !!(u && u.isActive) });\n"
         "  }, true);\n"
         "})();";
}

// A person's input in the top frame, told to the view as it happens, so a
// navigation the engine calls user-initiated can be placed in the main frame
// (a gesture inside a sub-frame never reaches the top document).
constexpr const char* kGestureHandler = "ovjourneyGesture";
constexpr const char* kGestureListener =
    "(function () {\n"
    "  function mark(e) { if (e.isTrusted) window.webkit.messageHandlers.ovjourneyGesture.postMessage(''); }\n"
    "  ['pointerdown', 'mousedown', 'keydown', 'touchstart', 'click'].forEach(function (t) {\n"
    "    window.addEventListener(t, mark, true);\n"
    "  });\n"
    "})();";

// Whether any frame under the top one is of another origin (or opaque).
constexpr const char* kCrossOriginFramesProbe =
    "(function walk(w) {\n"
    "  for (var i = 0; i < w.frames.length; i++) {\n"
    "    var f = w.frames[i];\n"
    "    try { if (f.location.origin !== window.location.origin) return true; } catch (e) { return true; }\n"
    "    if (walk(f)) return true;\n"
    "  }\n"
    "  return false;\n"
    "})(window)";

bool isWebScheme(const char* uri) {
  gchar* raw = uri ? g_uri_parse_scheme(uri) : nullptr;
  if (!raw) return false;
  const bool web = g_ascii_strcasecmp(raw, "http") == 0 || g_ascii_strcasecmp(raw, "https") == 0 ||
                   g_ascii_strcasecmp(raw, "about") == 0 || g_ascii_strcasecmp(raw, "data") == 0 ||
                   g_ascii_strcasecmp(raw, "blob") == 0;
  g_free(raw);
  return web;
}

std::string uriOf(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? std::string(uri) : std::string();
}

std::optional<std::string> nonEmpty(const char* text) {
  if (!text || !*text) return std::nullopt;
  return std::string(text);
}

NavigationAction actionFor(WebKitURIRequest* request, FrameTarget target) {
  NavigationAction action;
  action.url = request ? nonEmpty(webkit_uri_request_get_uri(request)) : std::nullopt;
  action.target = target;
  return action;
}

NavigationAction actionFor(const char* uri, FrameTarget target) {
  NavigationAction action;
  action.url = nonEmpty(uri);
  action.target = target;
  return action;
}

WebError errorFor(const GError* error, bool timedOut) {
  WebError out;
  out.description = error && error->message ? error->message : "";
  if (timedOut) {
    out.kind = WebError::Kind::other;
    out.description = "The request timed out.";
  } else if (error && error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
    out.kind = WebError::Kind::cancelled;
  } else if (error && error->domain == WEBKIT_POLICY_ERROR &&
             error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) {
    out.kind = WebError::Kind::policyInterrupted;
  } else {
    out.kind = WebError::Kind::other;
  }
  return out;
}

// Same URL apart from the fragment.
bool sameDocument(const char* a, const char* b) {
  if (!a || !b) return false;
  std::string_view x(a), y(b);
  x = x.substr(0, x.find('#'));
  y = y.substr(0, y.find('#'));
  return x == y;
}

SecurityOrigin originOf(const char* uri) {
  SecurityOrigin origin;
  if (!uri || !*uri) return origin;
  WebKitSecurityOrigin* so = webkit_security_origin_new_for_uri(uri);
  if (!so) return origin;
  if (const char* p = webkit_security_origin_get_protocol(so)) origin.scheme = p;
  if (const char* h = webkit_security_origin_get_host(so)) origin.host = h;
  origin.port = webkit_security_origin_get_port(so);
  webkit_security_origin_unref(so);
  return origin;
}

// Whether the engine would save this response as a file instead of showing it.
bool isDownload(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  if (!headers) return false;
  char* disposition = nullptr;
  bool attachment = false;
  if (soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) {
    attachment = disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
  }
  g_free(disposition);
  return attachment;
}

WebKitNetworkSession* sharedSession() {
  // One ephemeral session for every journey: nothing the lender's pages store
  // outlives the process, and later views start faster.
  static WebKitNetworkSession* session = [] {
    WebKitNetworkSession* s = webkit_network_session_new_ephemeral();
    // The journey never writes a file the user did not ask for: responses
    // that would be saved are refused (see decidePolicy), and whatever else
    // starts a download (a link with a download attribute, a blob) is
    // cancelled before it has a destination.
    g_signal_connect(s, "download-started", G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer) {
                       webkit_download_cancel(download);
                     }),
                     nullptr);
    return s;
  }();
  return session;
}

}  // namespace

struct WebKitView::Signals {
  static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    auto delegate = self->delegate_.lock();
    if (!delegate) return FALSE;
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        // WebKitGTK does not say which frame a navigation action targets. It is
        // asked as an undetermined one here (every rule that holds for any
        // frame applies) and asked again as the main frame's when the main
        // frame goes on with it (its response, a redirect to a URL no page
        // can show, or its failure to show one), where main-frame-only rules
        // can still stop it.
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        NavigationAction nav = self->navigationFor(action, FrameTarget::undetermined);
        const bool redirect = webkit_navigation_action_is_redirect(action);
        auto answer = delegate->decidePolicy(nav);
        if (answer == NavigationDecision::allow && !redirect && nav.url) self->lastNavigationUrl_ = *nav.url;
        if (answer == NavigationDecision::allow) webkit_policy_decision_use(decision);
        else webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        // A request for a new window targets no frame. No new view is ever
        // made: an allowed request goes to the delegate, which may load it here.
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        NavigationAction nav = self->navigationFor(action, FrameTarget::none);
        webkit_policy_decision_ignore(decision);
        if (delegate->decidePolicy(nav) == NavigationDecision::allow) delegate->requestNewWindow(nav);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const bool mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(response);
        WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
        if (!mainFrame) {
          // A sub-frame's document: remember whether the page now holds a
          // frame of another origin (see permissionRequest).
          const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
          if (!(originOf(uri) == originOf(self->committedUri_.c_str()))) self->crossOriginFrames_ = true;
        }
        // Until a load we started has begun, what the engine reports belongs
        // to the navigation that load replaces (see load()).
        const bool ours = mainFrame && self->load_.own != LoadState::Own::awaitingStart;
        auto refuse = [&] {
          if (ours) self->load_.engine = LoadState::Engine::refused;
          webkit_policy_decision_ignore(decision);
          return TRUE;
        };
        if (ours) {
          NavigationAction nav = actionFor(request, FrameTarget::main);
          nav.committedUrl = nonEmpty(self->committedUri_.c_str());
          if (delegate->decidePolicy(nav) == NavigationDecision::cancel) return refuse();
        }
        // What the engine would save rather than show is refused, as the
        // phone's engine does: the load fails as interrupted by policy.
        if (isDownload(response)) return refuse();
        return FALSE;  // the engine's own handling: show it
      }
      default:
        return FALSE;
    }
  }

  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    self->touchIdleTimer();
    switch (event) {
      case WEBKIT_LOAD_STARTED: {
        self->heldUri_.reset();
        const bool ownBegins = self->load_.own == LoadState::Own::awaitingStart;
        self->load_.own = LoadState::Own::underway;
        self->load_.engine = LoadState::Engine::provisional;
        self->chainUrl_ = ownBegins ? self->requestedUrl_ : self->lastNavigationUrl_;
        self->mainAskedUrl_.clear();
        if (self->load_.failure == LoadState::FailureReport::toldStopOnStart) {
          // Its time ran out before the engine began; its failure is reported.
          self->load_.failure = LoadState::FailureReport::alreadyTold;
          webkit_web_view_stop_loading(self->view_);
        } else if (ownBegins) {
          self->startIdleTimer();
        }
        break;
      }
      case WEBKIT_LOAD_REDIRECTED: {
        // A held move back to the committed page was this redirect's.
        self->reportHeldUri();
        const std::string target = uriOf(self->view_);
        const std::string from = std::exchange(self->chainUrl_, target);
        // A redirect to a URL no page can show (an app's link) is the main
        // frame's: it is asked about as such now, not when it fails.
        if (!isWebScheme(target.c_str()) && self->mainAskedUrl_ != target) {
          self->mainAskedUrl_ = target;
          auto delegate = self->delegate_.lock();
          NavigationAction nav = actionFor(target.c_str(), FrameTarget::main);
          nav.committedUrl = nonEmpty(self->committedUri_.c_str());
          nav.redirectedFrom = nonEmpty(from.c_str());
          if (delegate && delegate->decidePolicy(nav) == NavigationDecision::cancel) {
            self->load_.engine = LoadState::Engine::refused;
            webkit_web_view_stop_loading(self->view_);
          }
        }
        break;
      }
      case WEBKIT_LOAD_COMMITTED:
        self->cancelLoadTimer();
        self->reportHeldUri();
        self->load_.engine = LoadState::Engine::settled;
        self->committedUri_ = uriOf(self->view_);
        self->crossOriginFrames_ = false;  // a new document: its frames are yet to come
        break;
      case WEBKIT_LOAD_FINISHED: {
        self->heldUri_.reset();
        self->load_.engine = LoadState::Engine::settled;
        if (self->load_.own == LoadState::Own::awaitingStart) break;  // the replaced navigation's end
        self->cancelLoadTimer();
        self->cancelIdleTimer();
        // WebKit ends a failed load with "finished" too; only a real finish counts.
        if (self->load_.own == LoadState::Own::failed) break;
        if (auto d = self->delegate_.lock()) d->didFinishNavigation();
        break;
      }
      default:
        break;
    }
  }

  static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingUri, GError* error, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    self->heldUri_.reset();  // it was the fallback: not a page
    self->load_.engine = LoadState::Engine::settled;
    if (self->load_.own == LoadState::Own::awaitingStart) return TRUE;  // the replaced navigation, stopped by our load
    self->load_.own = LoadState::Own::failed;
    self->cancelIdleTimer();
    // The main frame tried to show a URL no page can be made of (an app's
    // link, which the policy let go on to learn whose it was): this is where
    // the engine says it was the main frame's. Not a page-load failure.
    const bool cannotShow = error && error->domain == WEBKIT_POLICY_ERROR &&
                            error->code == WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI && failingUri &&
                            !isWebScheme(failingUri);
    if (cannotShow) {
      auto delegate = self->delegate_.lock();
      if (delegate && self->mainAskedUrl_ != failingUri) {
        self->mainAskedUrl_ = failingUri;
        NavigationAction nav = actionFor(failingUri, FrameTarget::main);
        nav.committedUrl = nonEmpty(self->committedUri_.c_str());
        (void)delegate->decidePolicy(nav);
      }
    }
    const auto report = std::exchange(self->load_.failure, LoadState::FailureReport::asItComes);
    if (report == LoadState::FailureReport::alreadyTold) return TRUE;
    const bool timedOut = report == LoadState::FailureReport::asTimeout;
    self->cancelLoadTimer();
    WebError failure = errorFor(error, timedOut);
    if (cannotShow) failure.kind = WebError::Kind::policyInterrupted;
    if (auto d = self->delegate_.lock()) d->didFailNavigation(failure);
    return TRUE;  // never WebKit's own error page: the journey shows its own
  }

  static void uriChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    self->touchIdleTimer();
    const std::string now = uriOf(view);
    // Before our load begins, the replaced navigation can still move the URL
    // (to its redirect target, or back to the last committed page); those
    // moves are not the page the view is going to.
    const bool awaitingOwn = self->load_.own == LoadState::Own::awaitingStart;
    if (awaitingOwn && !sameDocument(now.c_str(), self->requestedUrl_.c_str())) return;
    // A load that is being abandoned (its response refused, or failed before
    // it committed) moves the URL back to the committed page before the
    // failure is reported. That page is not new: it is not reported.
    if (self->load_.engine == LoadState::Engine::refused) return;
    if (self->load_.engine == LoadState::Engine::provisional && now == self->committedUri_) {
      // Either that fallback (a failure follows) or a redirect that happens
      // to lead back to the committed page (the redirect event follows): it
      // is held until the engine says which.
      self->heldUri_ = now;
      return;
    }
    self->heldUri_.reset();
    // Outside a load, moves are the page's own (history, fragment): the
    // committed page is where the view now is. (Our own load moves the URL
    // before it starts; that page is not committed yet.)
    if (self->load_.engine == LoadState::Engine::settled && !awaitingOwn) self->committedUri_ = now;
    if (auto d = self->delegate_.lock()) d->urlDidChange(nonEmpty(now.c_str()));
  }

  static void progressChanged(WebKitWebView*, GParamSpec*, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    self->touchIdleTimer();
    if (auto d = self->delegate_.lock()) d->progressDidChange();
  }

  // Engine dialogs a page could open without the journey's say: a print
  // dialog, a file chooser, a colour picker. Each would be a window of its
  // own that outlives the journey; each is refused.
  static gboolean print(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }
  static gboolean fileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  static gboolean colorChooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer) {
    webkit_color_chooser_request_cancel(request);
    return TRUE;
  }

  static gboolean permissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;  // the engine's default: deny
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Sharing the screen is never a camera or a microphone: refused.
    if (webkit_user_media_permission_is_for_display_device(media)) {
      webkit_permission_request_deny(request);
      return TRUE;
    }
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    MediaCaptureType type = MediaCaptureType::cameraAndMicrophone;
    if (video && !audio) type = MediaCaptureType::camera;
    if (audio && !video) type = MediaCaptureType::microphone;
    // WebKitGTK names no requesting frame. The top page's origin is told as
    // the one asking only while no frame of another origin is (or was, since
    // the page committed) in the page; otherwise the asker is unknown.
    const SecurityOrigin top = originOf(webkit_web_view_get_uri(view));
    if (self->crossOriginFrames_) {
      askDelegate(self, request, SecurityOrigin{}, type);
      return TRUE;
    }
    struct Probe {
      std::weak_ptr<WebKitView> self;
      WebKitPermissionRequest* request;
      SecurityOrigin top;
      MediaCaptureType type;
    };
    auto* probe = new Probe{self->weak_from_this(), WEBKIT_PERMISSION_REQUEST(g_object_ref(request)), top, type};
    webkit_web_view_evaluate_javascript(
        view, kCrossOriginFramesProbe, -1, kBridgeWorld, nullptr, self->cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          const bool onlyTop = value && jsc_value_is_boolean(value) && !jsc_value_to_boolean(value);
          if (value) g_object_unref(value);
          if (error) g_error_free(error);
          auto self = probe->self.lock();
          if (!self) {
            webkit_permission_request_deny(probe->request);
          } else {
            if (!onlyTop) self->crossOriginFrames_ = true;
            askDelegate(self.get(), probe->request, onlyTop ? probe->top : SecurityOrigin{}, probe->type);
          }
          g_object_unref(probe->request);
        },
        probe);
    return TRUE;
  }

  static void askDelegate(WebKitView* self, WebKitPermissionRequest* request, const SecurityOrigin& origin,
                          MediaCaptureType type) {
    auto delegate = self->delegate_.lock();
    if (!delegate) {
      webkit_permission_request_deny(request);
      return;
    }
    g_object_ref(request);
    auto answered = std::make_shared<bool>(false);
    std::weak_ptr<WebKitView> weak = self->weak_from_this();
    delegate->requestMediaCapturePermission(origin, type, [request, answered, weak, origin](PermissionDecision d) {
      if (*answered) return;
      *answered = true;
      switch (d) {
        case PermissionDecision::grant: webkit_permission_request_allow(request); break;
        case PermissionDecision::deny: webkit_permission_request_deny(request); break;
        case PermissionDecision::prompt: {
          auto self = weak.lock();
          if (!self) {
            webkit_permission_request_deny(request);
            break;
          }
          askUser(self->widget(), request, origin);
          break;
        }
      }
      g_object_unref(request);
    });
  }

  // WebKitGTK has no permission prompt of its own: the view asks the user.
  static void askUser(GtkWidget* widget, WebKitPermissionRequest* request, const SecurityOrigin& origin) {
    std::string host = origin.host.empty() ? "This page" : origin.host;
    GtkRoot* root = gtk_widget_get_root(widget);
    GtkWidget* dialog = gtk_message_dialog_new(root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr,
                                               GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s wants to use your camera or microphone.",
                                               host.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Don't Allow", GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Allow", GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
    g_object_ref(request);
    g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                            auto* req = static_cast<WebKitPermissionRequest*>(data);
                            if (response == GTK_RESPONSE_ACCEPT) webkit_permission_request_allow(req);
                            else webkit_permission_request_deny(req);
                            // Answered once; the reference goes with the dialog.
                            g_signal_handlers_disconnect_by_data(d, data);
                            gtk_window_destroy(GTK_WINDOW(d));
                          }),
                          request, [](gpointer data, GClosure*) { g_object_unref(data); }, GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dialog));
  }

  static void gestureMessage(WebKitUserContentManager*, JSCValue*, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    self->gestureAt_ = g_get_monotonic_time();
    self->gestureUsed_ = false;
  }

  static void scriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* entry = static_cast<std::pair<WebKitView*, std::string>*>(data);
    auto* self = entry->first;
    auto it = self->handlers_.find(entry->second);
    // Only our isolated-world listener posts here, always this shape; the
    // checks below hold even if something else did, and all of them come
    // before the text is copied out of the engine's value.
    if (it == self->handlers_.end() || !jsc_value_is_object(value)) return;
    const gint64 now = g_get_monotonic_time();
    if (now - self->messageWindowStart_ >= G_USEC_PER_SEC) {
      self->messageWindowStart_ = now;
      self->messagesInWindow_ = 0;
    }
    if (++self->messagesInWindow_ > 2 * kMessagesPerSecond) return;
    auto property = [&](const char* name) {
      return std::unique_ptr<JSCValue, decltype(&g_object_unref)>(jsc_value_object_get_property(value, name),
                                                                   &g_object_unref);
    };
    auto body = property("body");
    if (!body || !jsc_value_is_string(body.get())) return;
    JSCValue* length = jsc_value_object_get_property(body.get(), "length");
    const double units = length ? jsc_value_to_double(length) : 0;
    if (length) g_object_unref(length);
    if (!(units <= static_cast<double>(kMaxScriptMessageBytes))) return;
    char* text = jsc_value_to_string(body.get());
    ScriptMessage message;
    if (text && std::strlen(text) <= kMaxScriptMessageBytes) message.body = std::string(text);
    g_free(text);
    if (!message.body) return;
    message.isMainFrame = true;  // the listener runs in the top frame only
    auto url = property("url");
    if (url && jsc_value_is_string(url.get())) {
      char* u = jsc_value_to_string(url.get());
      message.frameUrl = std::string(u);
      g_free(u);
    }
    auto gesture = property("gesture");
    message.userGesture = gesture && jsc_value_is_boolean(gesture.get()) && jsc_value_to_boolean(gesture.get());
    auto handler = it->second;  // the handler may replace itself
    handler(message);
  }
};

namespace {
std::weak_ptr<WebEngine>& currentEngine() {
  static std::weak_ptr<WebEngine> engine;
  return engine;
}
}  // namespace

std::shared_ptr<WebEngine> WebEngine::current() {
  auto engine = currentEngine().lock();
  if (!engine) {
    engine = std::shared_ptr<WebEngine>(new WebEngine());
    currentEngine() = engine;
  }
  return engine;
}

std::shared_ptr<WebEngine> WebEngine::existing() { return currentEngine().lock(); }

WebEngine::~WebEngine() {
  if (anchor_) g_object_unref(anchor_);
}

WebKitWebView* WebEngine::anchor() {
  // A hidden view that is never shown: every journey's view is made related
  // to it, so they share one web process that stays up between journeys
  // instead of each starting its own.
  if (!anchor_) {
    anchor_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", sharedSession(), nullptr));
    g_object_ref_sink(anchor_);
  }
  return anchor_;
}

void WebEngine::prewarm(const std::string& host) {
  // Looking the lender's host up ahead has the network process set up its
  // name and proxy resolution (reading the system's proxy settings), which its
  // first request would otherwise wait for. Nothing is sent to the host.
  if (!host.empty() && host != prefetchedHost_) {
    prefetchedHost_ = host;
    webkit_network_session_prefetch_dns(sharedSession(), host.c_str());
  }
  if (warmed_) return;
  warmed_ = true;
  // An empty document of our own, from no server, starts the web process.
  webkit_web_view_load_html(anchor(), "", "about:blank");
  // Asking the session for its (empty, ephemeral) cookies goes through the
  // network process and so starts it; nothing is requested from anyone.
  webkit_website_data_manager_fetch(webkit_network_session_get_website_data_manager(sharedSession()),
                                    WEBKIT_WEBSITE_DATA_COOKIES, nullptr,
                                    +[](GObject* source, GAsyncResult* result, gpointer) {
                                      GList* data = webkit_website_data_manager_fetch_finish(
                                          WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
                                      g_list_free_full(data, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
                                    },
                                    nullptr);
}

std::shared_ptr<WebKitView> WebKitView::create(const WebViewConfiguration& config, const WebKitViewOptions& options,
                                               std::shared_ptr<WebEngine> engine) {
  auto self = std::shared_ptr<WebKitView>(new WebKitView());
  self->engine_ = engine ? std::move(engine) : WebEngine::current();
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, config.mediaPlaybackRequiresUserAction);
  webkit_settings_set_enable_mock_capture_devices(settings, options.mockCaptureDevices);
  self->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, "settings", settings,
                                             "related-view", self->engine_->anchor(), nullptr));
  g_object_unref(settings);
  g_object_unref(ucm);
  g_object_ref_sink(self->view_);
  self->cancellable_ = g_cancellable_new();

  GdkRGBA bg{((config.backgroundRgb >> 16) & 0xFF) / 255.0f, ((config.backgroundRgb >> 8) & 0xFF) / 255.0f,
             (config.backgroundRgb & 0xFF) / 255.0f, 1.0f};
  webkit_web_view_set_background_color(self->view_, &bg);
  gtk_widget_set_hexpand(GTK_WIDGET(self->view_), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(self->view_), TRUE);

  auto* raw = self.get();
  g_signal_connect(self->view_, "decide-policy", G_CALLBACK(Signals::decidePolicy), raw);
  g_signal_connect(self->view_, "create", G_CALLBACK(Signals::create), raw);
  g_signal_connect(self->view_, "load-changed", G_CALLBACK(Signals::loadChanged), raw);
  g_signal_connect(self->view_, "load-failed", G_CALLBACK(Signals::loadFailed), raw);
  g_signal_connect(self->view_, "notify::uri", G_CALLBACK(Signals::uriChanged), raw);
  g_signal_connect(self->view_, "notify::estimated-load-progress", G_CALLBACK(Signals::progressChanged), raw);
  g_signal_connect(self->view_, "permission-request", G_CALLBACK(Signals::permissionRequest), raw);
  g_signal_connect(self->view_, "print", G_CALLBACK(Signals::print), raw);
  g_signal_connect(self->view_, "run-file-chooser", G_CALLBACK(Signals::fileChooser), raw);
  g_signal_connect(self->view_, "run-color-chooser", G_CALLBACK(Signals::colorChooser), raw);

  // The top frame's gestures, told from the isolated world (see kGestureListener).
  webkit_user_content_manager_register_script_message_handler(ucm, kGestureHandler, kBridgeWorld);
  g_signal_connect(ucm, (std::string("script-message-received::") + kGestureHandler).c_str(),
                   G_CALLBACK(Signals::gestureMessage), raw);
  WebKitUserScript* gestures = webkit_user_script_new_for_world(kGestureListener, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                                kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, gestures);
  webkit_user_script_unref(gestures);
  return self;
}

WebKitView::~WebKitView() {
  cancelLoadTimer();
  cancelIdleTimer();
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view_);
  g_signal_handlers_disconnect_by_data(view_, this);
  // Disconnecting frees each handler's closure data.
  g_signal_handlers_disconnect_matched(ucm, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(&Signals::scriptMessage), nullptr);
  g_signal_handlers_disconnect_by_data(ucm, this);
  webkit_user_content_manager_unregister_script_message_handler(ucm, kGestureHandler, kBridgeWorld);
  for (auto& entry : isolatedScripts_) webkit_user_script_unref(entry.second);
  for (auto& entry : handlers_) {
    webkit_user_content_manager_unregister_script_message_handler(ucm, entry.first.c_str(), kBridgeWorld);
  }
  webkit_user_content_manager_remove_all_scripts(ucm);
  webkit_web_view_stop_loading(view_);
  // The window that shows the view holds its own reference.
  g_object_unref(view_);
}

GtkWidget* WebKitView::widget() const { return GTK_WIDGET(view_); }

void WebKitView::setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }

void WebKitView::addUserScript(const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view_), script);
  webkit_user_script_unref(script);
}

void WebKitView::addScriptMessageHandler(const std::string& name, std::function<void(const ScriptMessage&)> handler) {
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view_);
  const bool fresh = handlers_.find(name) == handlers_.end();
  handlers_[name] = std::move(handler);
  if (!fresh) return;
  webkit_user_content_manager_register_script_message_handler(ucm, name.c_str(), kBridgeWorld);
  const std::string signal = "script-message-received::" + name;
  g_signal_connect_data(ucm, signal.c_str(), G_CALLBACK(Signals::scriptMessage),
                        new std::pair<WebKitView*, std::string>(this, name),
                        [](gpointer data, GClosure*) { delete static_cast<std::pair<WebKitView*, std::string>*>(data); },
                        GConnectFlags(0));
  const std::string shim = pageShim(name);
  WebKitUserScript* page = webkit_user_script_new(shim.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, page);
  webkit_user_script_unref(page);
  installListener(name);
}

void WebKitView::installListener(const std::string& name) {
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view_);
  if (auto it = isolatedScripts_.find(name); it != isolatedScripts_.end()) {
    webkit_user_content_manager_remove_script(ucm, it->second);
    webkit_user_script_unref(it->second);
    isolatedScripts_.erase(it);
  }
  const std::string listener = isolatedListener(name, scriptOrigin_);
  WebKitUserScript* isolated = webkit_user_script_new_for_world(listener.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld,
                                                                nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, isolated);
  isolatedScripts_[name] = isolated;  // keeps its reference, to remove it later
}

void WebKitView::restrictScriptMessages(const std::string& origin) {
  if (origin == scriptOrigin_) return;
  // Pages loaded from now on get a listener that knows the origin.
  scriptOrigin_ = origin;
  for (const auto& entry : handlers_) installListener(entry.first);
}

NavigationAction WebKitView::navigationFor(WebKitNavigationAction* action, FrameTarget target) {
  NavigationAction nav = actionFor(webkit_navigation_action_get_request(action), target);
  nav.committedUrl = nonEmpty(committedUri_.c_str());
  if (webkit_navigation_action_is_redirect(action)) nav.redirectedFrom = nonEmpty(chainUrl_.c_str());
  // The engine's flag alone would also hold for a click inside a sub-frame;
  // a gesture the top document saw just now places it in the main frame. A
  // link no page can show (an app's) uses up that gesture.
  if (webkit_navigation_action_is_user_gesture(action) && gestureAt_ &&
      g_get_monotonic_time() - *gestureAt_ <= kGestureLifetimeUs && !gestureUsed_) {
    nav.userGesture = true;
    if (!nav.url || !isWebScheme(nav.url->c_str())) gestureUsed_ = true;
  }
  return nav;
}

void WebKitView::startIdleTimer() {
  cancelIdleTimer();
  if (idleTimeout_.count() <= 0) return;
  idleTimer_ = g_timeout_add(
      static_cast<guint>(idleTimeout_.count()),
      [](gpointer data) -> gboolean {
        auto* self = static_cast<WebKitView*>(data);
        self->idleTimer_ = 0;
        // Nothing arrived and nothing moved for the whole limit: the load is
        // told failed now and stopped; the engine's own report of the stop
        // (a failure or a finish) is not passed on.
        self->cancelLoadTimer();
        self->load_.own = LoadState::Own::failed;
        self->load_.failure = LoadState::FailureReport::alreadyTold;
        if (auto d = self->delegate_.lock()) d->didFailNavigation(WebError{WebError::Kind::other, "The page stopped loading."});
        webkit_web_view_stop_loading(self->view_);
        return G_SOURCE_REMOVE;
      },
      this);
}

void WebKitView::touchIdleTimer() {
  if (idleTimer_) startIdleTimer();
}

void WebKitView::cancelIdleTimer() {
  if (idleTimer_) {
    g_source_remove(idleTimer_);
    idleTimer_ = 0;
  }
}

void WebKitView::reportHeldUri() {
  if (!heldUri_) return;
  const std::string uri = std::exchange(*heldUri_, std::string());
  heldUri_.reset();
  if (auto d = delegate_.lock()) d->urlDidChange(nonEmpty(uri.c_str()));
}

void WebKitView::cancelLoadTimer() {
  if (loadTimer_) {
    g_source_remove(loadTimer_);
    loadTimer_ = 0;
  }
}

void WebKitView::load(const WebRequest& request) {
  cancelLoadTimer();
  cancelIdleTimer();
  idleTimeout_ = request.idleTimeout;
  // A load replaces whatever navigation is under way. The engine still reports
  // on that one (its redirects, its failure, its end) after this call; until
  // this load has begun those reports are dropped.
  load_.own = LoadState::Own::awaitingStart;
  load_.failure = LoadState::FailureReport::asItComes;
  if (load_.engine == LoadState::Engine::refused) load_.engine = LoadState::Engine::provisional;
  requestedUrl_ = request.url;
  WebKitURIRequest* req = webkit_uri_request_new(request.url.c_str());
  webkit_web_view_load_request(view_, req);
  g_object_unref(req);
  // WebKitGTK has no per-request timeout: a load that has not been answered
  // in time is stopped and reported as failed.
  if (request.timeout.count() > 0) {
    loadTimer_ = g_timeout_add(
        static_cast<guint>(request.timeout.count()),
        [](gpointer data) -> gboolean {
          auto* self = static_cast<WebKitView*>(data);
          self->loadTimer_ = 0;
          if (self->load_.own != LoadState::Own::awaitingStart) {
            // The engine reports the stopped load as failed; it is told apart there.
            self->load_.failure = LoadState::FailureReport::asTimeout;
            webkit_web_view_stop_loading(self->view_);
          } else {
            // Not begun yet (the engine is still starting): nothing to stop now,
            // so report it here and stop it as soon as it begins.
            self->load_.failure = LoadState::FailureReport::toldStopOnStart;
            if (auto d = self->delegate_.lock()) d->didFailNavigation(WebError{WebError::Kind::other, "The request timed out."});
          }
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

std::optional<std::string> WebKitView::url() const { return nonEmpty(webkit_web_view_get_uri(view_)); }

double WebKitView::estimatedProgress() const { return webkit_web_view_get_estimated_load_progress(view_); }

void WebKitView::evaluateJavaScript(const std::string& script, std::function<void(ScriptResult)> done) {
  struct Call {
    std::weak_ptr<WebKitView> self;
    std::function<void(ScriptResult)> done;
  };
  auto* call = new Call{weak_from_this(), std::move(done)};
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(error);
          return;  // the view is gone
        }
        if (call->self.expired()) {
          if (error) g_error_free(error);
          if (value) g_object_unref(value);
          return;
        }
        if (!value) {
          ScriptError e{error && error->message ? error->message : "evaluation failed"};
          if (error) g_error_free(error);
          if (call->done) call->done(ScriptResult(e));
          return;
        }
        nlohmann::json out = nullptr;
        if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
          char* text = jsc_value_to_json(value, 0);
          if (text) out = nlohmann::json::parse(text, nullptr, false);
          if (out.is_discarded()) out = nullptr;
          g_free(text);
        }
        g_object_unref(value);
        if (call->done) call->done(ScriptResult(std::move(out)));
      },
      call);
}

void WebKitView::setBackForwardGesturesEnabled(bool enabled) {
  webkit_settings_set_enable_back_forward_navigation_gestures(webkit_web_view_get_settings(view_), enabled);
}

void WebKitView::setInspectable(bool inspectable) {
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), inspectable);
}

}  // namespace ov::gtk
