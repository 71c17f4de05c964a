#include "journey/journey_controller.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>
#include <utility>

#include "overlay/screens.hpp"
#include "facade/facade_state.hpp"
#include "models/json_values.hpp"
#include "ovjourney/log.hpp"
#include "text/text.hpp"

namespace ov {
namespace {

using nlohmann::json;

constexpr const char* kLogPrefix = "[OvJourneySDK] ";
// Bounds of a bridge message: the envelope and its payload together.
constexpr std::size_t kMaxMessageDepth = 32;
constexpr std::size_t kMaxMessageBytes = 256 * 1024;
// A payload value's text in a debug line.
constexpr std::size_t kMaxDebugValueChars = 1024;
constexpr std::string_view kSignInPath = "/sso";
constexpr std::string_view kLoginPrefix = "/login";
constexpr std::string_view kStepPrefix = "/loan-process/";
constexpr std::string_view kSubmittedStep = "disbursement";

constexpr const char* kLinkFailedMessage =
    "We couldn't sign you in. Check your connection and try again. Your progress is saved.";
constexpr const char* kInvalidLinkMessage = "Something went wrong on our side. Please try again in a moment.";
constexpr const char* kLoadFailedMessage = "Check your connection and try again. Your progress is saved.";
constexpr const char* kSessionExpiredMessage = "We couldn't keep you signed in. Please try again in a moment.";
constexpr const char* kOpenFailedMessage = "Couldn't open the app for this step.";

const std::set<std::string, std::less<>> kNothingPledgedSteps = {"onboarding", "holdings", "set-limit"};

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The path as browsers report it for routing: percent-decoded, without query
// or fragment, and without one trailing "/".
std::string routingPath(const Url& url) {
  std::string path = url.path();
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string lowerScheme(const Url& url) { return url.scheme() ? toLower(*url.scheme()) : std::string(); }

json textOrNull(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// Debug text of a payload: [key: value, ...], values as JSON.
std::string describe(const json& payload) {
  if (!payload.is_object() || payload.empty()) return "[:]";
  std::string out = "[";
  bool first = true;
  for (const auto& [key, value] : payload.items()) {
    if (!first) out += ", ";
    first = false;
    out += key;
    out += ": ";
    out += boundedJsonText(value, kMaxDebugValueChars);
  }
  out += "]";
  return out;
}

// The platform's presenter holds the journey's screen, which owns the
// controller: the controller must not own the presenter in turn.
JourneyServices withoutPresenter(JourneyServices services) {
  services.presenter = nullptr;
  return services;
}

}  // namespace

std::string JourneyController::bridgeScript() {
  return "window.OVJourneySDK = { postMessage: function (m) {\n  " + scriptMessageChannel(handlerName) +
         ".postMessage(String(m));\n} };";
}

std::shared_ptr<JourneyController> JourneyController::create(GetLink getLink, OvEnvironment environment,
                                                             ReturnLink returnLink, std::string partnerName,
                                                             bool debug, JourneyEventCallback onEvent,
                                                             JourneyFinish onFinish, JourneyServices services) {
  return std::make_shared<JourneyController>(Private{}, std::move(getLink), std::move(environment),
                                             std::move(returnLink), std::move(partnerName), debug,
                                             std::move(onEvent), std::move(onFinish), std::move(services));
}

JourneyController::JourneyController(Private, GetLink getLink, OvEnvironment environment, ReturnLink returnLink,
                                     std::string partnerName, bool debug, JourneyEventCallback onEvent,
                                     JourneyFinish onFinish, JourneyServices services)
    : getLink_(std::move(getLink)),
      environment_(std::move(environment)),
      returnLink_(std::move(returnLink)),
      partnerName_(std::move(partnerName)),
      debug_(debug),
      onEvent_(std::move(onEvent)),
      onFinish_(std::move(onFinish)),
      services_(withoutPresenter(services)),
      presenter_(services.presenter),
      model_(std::make_shared<JourneyModel>()) {}

JourneyController::~JourneyController() {
  probeTimer_.cancel();
  fetchStop_.request_stop();
  // The platform tore the screen down without the journey finishing (its
  // window was destroyed under it): the caller still gets its one result.
  if (started_ && !finished_ && onFinish_) {
    services_.executor->post([onFinish = onFinish_, step = step_] { onFinish(OvJourneyResult::exited(step)); });
  }
}

// ---- View set-up --------------------------------------------------------------

std::shared_ptr<JourneyScreen> JourneyController::loadView() {
  std::weak_ptr<JourneyController> weak = weak_from_this();

  WebViewConfiguration config;
  config.allowsInlineMediaPlayback = true;
  config.mediaPlaybackRequiresUserAction = false;
  config.backgroundRgb = 0xF6F6F4;
  webView_ = services_.makeWebView(config);
  webView_->addScriptMessageHandler(handlerName, [weak, executor = std::weak_ptr<UiExecutor>(services_.executor)](
                                                     const ScriptMessage& message) {
    auto exec = executor.lock();
    if (!exec) return;
    exec->post([weak, message] {
      if (auto self = weak.lock()) self->handleBridgeMessage(message);
    });
  });
  webView_->addUserScript(bridgeScript());
  webView_->setDelegate(weak);
  webView_->setBackForwardGesturesEnabled(true);
  if (debug_) webView_->setInspectable(true);

  JourneyScreenParts parts;
  parts.header = SdkHeader{[weak] {
                             if (auto self = weak.lock()) self->close();
                           },
                           // "Secured" only where every sign-in link is https:
                           // a local lender may serve plain http.
                           !environment_.allowsHTTP()}
                     .body();
  parts.webView = webView_;
  parts.overlay = overlayView();
  parts.onCloseRequest = [weak] {
    if (auto self = weak.lock()) self->close();
  };
  parts.owner = shared_from_this();
  auto presenter = presenter_.lock();
  if (!presenter) return nullptr;
  auto screen = presenter->makeJourneyScreen(std::move(parts));
  screen_ = screen;
  screen->setProgressHidden(true);
  return screen;
}

void JourneyController::start() {
  if (started_) return;
  started_ = true;
  loadSignInLink(false);
}

ui::View JourneyController::overlayView() {
  std::weak_ptr<JourneyController> weak = weak_from_this();
  return JourneyOverlay{model_, partnerName_,
                        [weak] {
                          if (auto self = weak.lock()) self->retry();
                        },
                        [weak] {
                          if (auto self = weak.lock()) self->close();
                        }}
      .body();
}

void JourneyController::refreshOverlay() {
  if (auto screen = screen_.lock()) screen->setOverlay(overlayView());
}

// ---- Small operations ------------------------------------------------------------

void JourneyController::setPhase(JourneyPhase phase) {
  model_->setPhase(phase);
  if (auto screen = screen_.lock()) {
    screen->setOverlayHidden(phase == JourneyPhase::journey || phase == JourneyPhase::completed);
    screen->setProgressHidden(phase != JourneyPhase::journey || model_->progress() >= 1.0);
    screen->setOverlay(overlayView());
  }
}

void JourneyController::setProgress(double progress) {
  model_->setProgress(progress);
  if (auto screen = screen_.lock()) {
    screen->setProgress(static_cast<float>(progress), true);
    screen->setProgressHidden(progress >= 1.0 || model_->phase() != JourneyPhase::journey);
    screen->setOverlay(overlayView());
  }
}

void JourneyController::debugLine(const std::string& text) const {
  if (!debug_) return;
  std::string line = kLogPrefix + text;
  if (services_.log) {
    services_.log(line);
  } else {
    logLine(LogLevel::debug, line);
  }
}

void JourneyController::emit(const std::string& name, json payload) {
  if (!payload.is_object()) payload = json::object();
  debugLine(name + " " + describe(payload));
  if (onEvent_) onEvent_(name, payload);
}

void JourneyController::fail(const std::string& code, const std::string& message) {
  invalidateProbe();
  failCode_ = code;
  model_->setFailMessage(message);
  setPhase(JourneyPhase::failed);
  emit("journey.failed", {{"code", code}});
}

void JourneyController::finish(OvJourneyResult result) {
  if (finished_) return;
  finished_ = true;
  invalidateProbe();
  // Nobody waits for a link any more: let the fetch end now.
  fetchStop_.request_stop();
  auto deliver = [onFinish = onFinish_, result = std::move(result)] {
    if (onFinish) onFinish(result);
  };
  auto screen = screen_.lock();
  auto presenter = presenter_.lock();
  if (screen && presenter) {
    presenter->dismiss(screen, true, std::move(deliver));
  } else {
    services_.executor->post(std::move(deliver));
  }
}

// ---- Connecting ---------------------------------------------------------------------

void JourneyController::loadSignInLink(bool renewing) {
  invalidateProbe();
  setPhase(renewing ? JourneyPhase::reconnecting : JourneyPhase::connecting);
  setProgress(0.0);
  fetchingLink_ = true;
  freshLinkLoaded_ = false;

  // A newer connection supersedes an older fetch still running.
  fetchStop_.request_stop();
  fetchStop_ = std::stop_source();
  const std::uint64_t connection = ++connection_;
  std::weak_ptr<JourneyController> weak = weak_from_this();
  auto fetch = [weak, connection, stop = fetchStop_.get_token()] {
    auto self = weak.lock();
    if (!self) return;
    // The fetch keeps the controller alive until it ends.
    withTimeout<std::string, OvError>(
        schedulerOn(self->services_.executor), linkTimeout, self->getLink_,
        [self, connection](Result<std::string, OvError> result) {
          self->services_.executor->post([self, connection, result = std::move(result)]() mutable {
            self->linkArrived(connection, std::move(result));
          });
        },
        OvError::cancelled(), stop);
  };
  // The first fetch starts at once, so that it runs while the launch screen
  // is laid out and shown; a renewal starts from its own turn of the loop,
  // outside whatever web view callback asked for it.
  if (renewing) {
    services_.executor->post(std::move(fetch));
  } else {
    fetch();
  }
}

void JourneyController::abandon() {
  // Never shown: the caller has its answer already, and nothing may follow it.
  finished_ = true;
  ++connection_;
  fetchStop_.request_stop();
  invalidateProbe();
}

void JourneyController::linkArrived(std::uint64_t connection, Result<std::string, OvError> result) {
  if (connection != connection_) return;
  fetchingLink_ = false;
  if (finished_) return;

  if (!result.ok()) {
    debugLine("sign-in failed: " + result.error().description());
    fail(OvJourneyErrorCode::linkFailed, kLinkFailedMessage);
    return;
  }
  const std::string& link = result.value();
  std::optional<Url> url = facade::signInURL(link, environment_);
  if (!url) {
    debugLine("SSO returned a link that is not a sign-in link: " + link.substr(0, link.find('?')));
    fail(OvJourneyErrorCode::invalidLink, kInvalidLinkMessage);
    return;
  }
  webOrigin_ = WebOrigin{lowerScheme(*url), url->host() ? toLower(*url->host()) : std::string(), url->port()};
  freshLinkLoaded_ = true;
  webView_->restrictScriptMessages(url->origin());
  webView_->load(WebRequest{url->text(), pageTimeout, pageIdleTimeout});
}

// ---- Routing --------------------------------------------------------------------------

bool JourneyController::isSameOrigin(const Url& url) const {
  if (!webOrigin_) return false;
  if (!url.scheme() || toLower(*url.scheme()) != webOrigin_->scheme) return false;
  if (!url.host() || toLower(*url.host()) != webOrigin_->host) return false;
  return url.port() == webOrigin_->port;
}

bool JourneyController::handleReturnLink(const std::string& url) {
  if (!returnLink_.matches(url)) return false;
  // A later failure may move the phase on from completed; the return link
  // still completes only once.
  if (model_->phase() == JourneyPhase::completed || reachedReturnLink_) return true;
  reachedReturnLink_ = true;
  ReturnLink::Completion completion = ReturnLink::readCompletion(url);
  invalidateProbe();
  setPhase(JourneyPhase::completed);
  emit("journey.completed", {{"status", completion.status},
                             {"lan", textOrNull(completion.lan)},
                             {"applicationId", textOrNull(applicationId_)}});
  finish(OvJourneyResult::completed(completion.status, completion.lan, applicationId_));
  return true;
}

NavigationDecision JourneyController::decidePolicy(const NavigationAction& action) {
  std::optional<Url> url = action.url ? Url::parse(*action.url) : std::nullopt;
  if (!url) return NavigationDecision::cancel;
  if (returnLink_.matches(*action.url)) {
    // Only the lender's page, in the main frame, ends the journey. Until the
    // platform knows which frame asked, the navigation goes on (to nowhere:
    // the view cannot show the link) so that the main frame's own attempt is
    // asked about again.
    if (action.target == FrameTarget::undetermined) return NavigationDecision::allow;
    if (action.target == FrameTarget::main && lenderAsked(action)) {
      handleReturnLink(*action.url);
    } else {
      debugLine("refused the return link from a frame or page that is not the lender's");
    }
    return NavigationDecision::cancel;
  }
  if (action.target != FrameTarget::sub && action.target != FrameTarget::undetermined && isSameOrigin(*url) &&
      startsWith(routingPath(*url), kLoginPrefix)) {
    renewSession("login.redirect");
    return NavigationDecision::cancel;
  }
  const std::string scheme = lowerScheme(*url);
  if (scheme == "http" || scheme == "https" || scheme == "about" || scheme == "data" || scheme == "blob") {
    return NavigationDecision::allow;
  }
  // No scheme, or another app's (telephone, mail, an app link): handed to the
  // desktop only when the person asked for it on the lender's page.
  if (action.target != FrameTarget::sub) {
    openExternalIfAsked(*action.url, action.userGesture, action.committedUrl);
  } else {
    debugLine("refused an outside link from a sub-frame");
  }
  return NavigationDecision::cancel;
}

bool JourneyController::lenderAsked(const NavigationAction& action) const {
  auto sameOrigin = [this](const std::optional<std::string>& text) {
    std::optional<Url> u = text ? Url::parse(*text) : std::nullopt;
    return u && isSameOrigin(*u);
  };
  // The page on show must be the lender's, and a redirect must come from the
  // lender's server.
  if (!sameOrigin(action.committedUrl)) return false;
  return !action.redirectedFrom || sameOrigin(action.redirectedFrom);
}

void JourneyController::requestNewWindow(const NavigationAction& action) {
  if (action.target != FrameTarget::none) return;
  std::optional<Url> url = action.url ? Url::parse(*action.url) : std::nullopt;
  if (!url) return;
  // A new window can come from any frame: it never ends the journey.
  if (returnLink_.matches(*action.url)) {
    debugLine("refused the return link in a new window");
    return;
  }
  const std::string scheme = lowerScheme(*url);
  if (scheme == "http" || scheme == "https") {
    webView_->load(WebRequest{*action.url, pageTimeout, std::chrono::milliseconds(0)});
  } else {
    openExternalIfAsked(*action.url, action.userGesture, action.committedUrl);
  }
}

void JourneyController::didFinishNavigation() { handleURL(webView_->url()); }

void JourneyController::didFailNavigation(const WebError& error) { handleLoadError(error); }

void JourneyController::urlDidChange(const std::optional<std::string>& url) {
  // The URL of this report, not the view's URL when the task runs: the view
  // may have moved on (or back) by then.
  services_.executor->post([weak = weak_from_this(), url] {
    if (auto self = weak.lock()) self->handleURL(url);
  });
}

void JourneyController::progressDidChange() {
  services_.executor->post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->setProgress(self->webView_->estimatedProgress());
  });
}

void JourneyController::handleURL(const std::optional<std::string>& text) {
  if (!text) return;
  // The URL of a main-frame load reaching the return link says nothing of who
  // sent it there: only the navigation policy (which knows) completes.
  if (returnLink_.matches(*text)) return;
  std::optional<Url> url = Url::parse(*text);
  if (!url || !isSameOrigin(*url)) return;
  const JourneyPhase before = model_->phase();
  // While (re)connecting, only pages that follow the fresh link count. The
  // page the journey was on can still report itself (its load finishing just
  // after it asked for a renewal): that is no page of the new sign-in.
  if ((before == JourneyPhase::connecting || before == JourneyPhase::reconnecting) && !freshLinkLoaded_) return;
  const std::string path = routingPath(*url);
  if (path == kSignInPath) {
    startDeadLinkProbe();
    return;
  }
  invalidateProbe();
  if (startsWith(path, kLoginPrefix)) {
    renewSession("login.redirect");
    return;
  }
  const JourneyPhase phase = model_->phase();
  if (phase == JourneyPhase::connecting || phase == JourneyPhase::reconnecting) {
    const char* event = phase == JourneyPhase::connecting ? "journey.started" : "session.resumed";
    setPhase(JourneyPhase::journey);
    emit(event, {{"path", path}});
  }
  if (model_->phase() == JourneyPhase::journey && startsWith(path, kStepPrefix)) {
    sawJourney_ = true;
    std::string_view rest = std::string_view(path).substr(kStepPrefix.size());
    std::string candidate;
    while (!rest.empty()) {
      const std::size_t slash = rest.find('/');
      std::string_view piece = rest.substr(0, slash);
      if (!piece.empty()) {
        candidate = std::string(piece);
        break;
      }
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    if (!candidate.empty() && step_ != candidate) {
      step_ = candidate;
      emit("step.changed", {{"step", candidate}});
    }
    if (candidate == kSubmittedStep && !submitted_) {
      submitted_ = true;
      emit("journey.submitted", {{"applicationId", textOrNull(applicationId_)}});
    }
  }
}

void JourneyController::handleLoadError(const WebError& error) {
  if (error.kind == WebError::Kind::cancelled || error.kind == WebError::Kind::policyInterrupted) return;
  const JourneyPhase phase = model_->phase();
  const bool connecting = phase == JourneyPhase::connecting || phase == JourneyPhase::reconnecting;
  if (!connecting && sawJourney_) return;
  fail(OvJourneyErrorCode::loadFailed, kLoadFailedMessage);
}

namespace {

// Schemes of the desktop's file layer (local files, network shares, archives,
// the trash, ...): a web page never gets to open them.
bool isFileLayerScheme(const std::string& scheme) {
  static const std::set<std::string, std::less<>> kFileLayer = {
      "file", "smb",   "sftp",   "ftp",   "ftps", "dav",  "davs",  "nfs",     "afp",   "ssh",    "trash",
      "recent", "computer", "network", "archive", "burn", "admin", "mtp", "gphoto2", "afc", "google-drive", "resource"};
  return kFileLayer.contains(scheme);
}

}  // namespace

void JourneyController::openExternalIfAsked(const std::string& url, bool userGesture,
                                            const std::optional<std::string>& committedUrl) {
  std::optional<Url> parsed = Url::parse(url);
  const std::string scheme = parsed ? lowerScheme(*parsed) : std::string();
  std::optional<Url> shown = committedUrl ? Url::parse(*committedUrl) : std::nullopt;
  const char* refusal = nullptr;
  if (!userGesture) {
    refusal = "no gesture";
  } else if (!shown || !isSameOrigin(*shown)) {
    refusal = "not on the lender's page";
  } else if (isFileLayerScheme(scheme)) {
    refusal = "a file location";
  } else if (!scheme.empty() && scheme == returnLink_.scheme) {
    refusal = "the app's own scheme";
  } else {
    const auto now = services_.executor->now();
    std::erase_if(externalOpens_, [&](auto t) { return now - t >= externalOpenWindow; });
    if (!externalOpens_.empty() && now - externalOpens_.back() < externalOpenSpacing) {
      refusal = "one per gesture";
    } else if (externalOpens_.size() >= externalOpenLimit) {
      refusal = "too many";
    } else {
      externalOpens_.push_back(now);
    }
  }
  if (refusal) {
    debugLine(std::string("refused to open an outside link (") + refusal + "): " + url.substr(0, url.find('?')));
    return;
  }
  openExternalURL(url);
}

void JourneyController::openExternalURL(const std::string& url) {
  std::weak_ptr<JourneyController> weak = weak_from_this();
  auto answered = [weak](bool opened) {
    if (opened) return;
    auto self = weak.lock();
    if (!self) return;
    // One alert at a time: repeats while it is up say nothing new.
    if (self->alertShown_ || self->finished_) return;
    auto presenter = self->presenter_.lock();
    if (!presenter) return;
    self->alertShown_ = true;
    Alert alert;
    alert.message = kOpenFailedMessage;
    alert.actions.push_back(AlertAction{"OK", AlertAction::Style::normal, [weak] {
                                          if (auto s = weak.lock()) s->alertShown_ = false;
                                        }});
    presenter->presentAlert(self->screen_.lock(), std::move(alert), true);
  };
  // Other apps' links (telephone, mail, payments) go to those apps. A link to
  // a file on this device does not: the system would open or even run it on
  // a web page's say-so. It ends as a link no app could open.
  std::optional<Url> parsed = Url::parse(url);
  if (parsed && isFileLayerScheme(lowerScheme(*parsed))) {
    services_.executor->post([answered] { answered(false); });
    return;
  }
  services_.urlOpener->open(url, answered);
}

// ---- Bridge -----------------------------------------------------------------------------

void JourneyController::handleBridgeMessage(const ScriptMessage& message) {
  // Only the journey's own pages, in the main frame, may drive the journey.
  if (!message.isMainFrame || !message.frameUrl) return;
  std::optional<Url> sender = Url::parse(*message.frameUrl);
  if (!sender || !isSameOrigin(*sender)) return;
  if (!message.body) return;

  // A page's message is outside input: one nested or sized beyond what any
  // journey page sends is dropped like a malformed one, before anything
  // copies or prints it.
  json parsed = parseOutsideJson(*message.body, kMaxMessageDepth, kMaxMessageBytes);
  if (parsed.is_discarded() || !parsed.is_object()) return;
  json payload = json::object();
  if (auto it = parsed.find("payload"); it != parsed.end() && it->is_object()) payload = *it;
  auto eventIt = parsed.find("event");
  if (eventIt == parsed.end() || !eventIt->is_string()) return;
  const std::string event = eventIt->get<std::string>();

  if (event == "journey.completed") {
    if (auto it = payload.find("applicationId"); it != payload.end() && it->is_string()) {
      applicationId_ = it->get<std::string>();
    }
    if (!submitted_) {
      submitted_ = true;
      emit("journey.submitted", {{"applicationId", textOrNull(applicationId_)}});
    }
  } else if (event == "journey.exited") {
    emit("journey.exited", {{"lastStep", textOrNull(step_)}});
    finish(OvJourneyResult::exited(step_));
  } else if (event == "session.expired") {
    renewSession("bridge");
  } else if (event == "openExternal") {
    if (auto it = payload.find("url"); it != payload.end() && it->is_string()) {
      const std::string target = it->get<std::string>();
      if (Url::parse(target)) openExternalIfAsked(target, message.userGesture, message.frameUrl);
    }
  } else if (event == "step.changed") {
    if (auto it = payload.find("step"); it != payload.end() && it->is_string()) step_ = it->get<std::string>();
    emit("step.changed", payload);
  }
}

// ---- Renewal and the dead-link probe ---------------------------------------------------------

void JourneyController::renewSession(const std::string& reason) {
  if (fetchingLink_) return;
  const JourneyPhase phase = model_->phase();
  if (phase == JourneyPhase::completed || phase == JourneyPhase::failed) return;

  const auto now = services_.executor->now();
  std::erase_if(renewals_, [&](auto t) { return now - t > renewalWindow; });
  if (renewals_.size() >= renewalLimit) {
    fail(OvJourneyErrorCode::sessionExpired, kSessionExpiredMessage);
    return;
  }
  renewals_.push_back(now);
  emit("session.renewed", {{"reason", reason}, {"step", textOrNull(step_)}});
  loadSignInLink(true);
}

void JourneyController::invalidateProbe() {
  probeTimer_.cancel();
  ++probeGeneration_;
}

void JourneyController::startDeadLinkProbe() {
  invalidateProbe();
  scheduleProbeTick(probeGeneration_, std::make_shared<int>(0));
}

void JourneyController::scheduleProbeTick(std::uint64_t generation, std::shared_ptr<int> ticks) {
  std::weak_ptr<JourneyController> weak = weak_from_this();
  probeTimer_ = services_.executor->postDelayed(probeInterval, [weak, generation, ticks] {
    auto self = weak.lock();
    if (!self || self->probeGeneration_ != generation) return;
    // Repeat first, then hand this tick's work to its own task, so a slow
    // evaluation never delays the next tick.
    self->scheduleProbeTick(generation, ticks);
    self->services_.executor->post([weak, generation, ticks] {
      if (auto s = weak.lock()) s->probeTick(generation, ticks);
    });
  });
}

void JourneyController::probeTick(std::uint64_t generation, const std::shared_ptr<int>& ticks) {
  if (probeGeneration_ != generation) return;  // stopped after this tick was queued
  *ticks += 1;
  if (*ticks > probeEvaluations) {
    invalidateProbe();
    return;
  }
  std::weak_ptr<JourneyController> weak = weak_from_this();
  webView_->evaluateJavaScript(probeScript, [weak, generation](ScriptResult result) {
    auto self = weak.lock();
    // An answer about a page the journey has already left says nothing.
    if (!self || self->probeGeneration_ != generation) return;
    if (result.ok() && result.value().is_boolean() && result.value().get<bool>()) {
      self->invalidateProbe();
      self->renewSession("link.dead");
    }
  });
}

// ---- Camera and microphone ------------------------------------------------------------------

void JourneyController::requestMediaCapturePermission(const SecurityOrigin& origin, MediaCaptureType type,
                                                      std::function<void(PermissionDecision)> decide) {
  services_.executor->post([weak = weak_from_this(), origin, type, decide = std::move(decide)]() mutable {
    if (auto self = weak.lock()) {
      self->requestMediaAccess(origin, type, std::move(decide));
    } else {
      decide(PermissionDecision::deny);
    }
  });
}

bool JourneyController::isJourneyOrigin(const SecurityOrigin& origin) const {
  if (!webOrigin_) return false;
  return toLower(origin.scheme) == webOrigin_->scheme && toLower(origin.host) == webOrigin_->host &&
         origin.port == static_cast<int>(webOrigin_->port.value_or(0));
}

namespace {

struct MediaRequest {
  std::vector<MediaType> types;
  std::size_t next = 0;
  bool ok = true;
  SecurityOrigin origin;
  std::function<void(PermissionDecision)> decide;
  std::weak_ptr<JourneyController> controller;
  std::weak_ptr<MediaAccess> access;
};

}  // namespace

void JourneyController::requestMediaAccess(const SecurityOrigin& origin, MediaCaptureType type,
                                           std::function<void(PermissionDecision)> decide) {
  auto request = std::make_shared<MediaRequest>();
  switch (type) {
    case MediaCaptureType::camera: request->types = {MediaType::video}; break;
    case MediaCaptureType::microphone: request->types = {MediaType::audio}; break;
    default: request->types = {MediaType::video, MediaType::audio}; break;
  }
  request->origin = origin;
  request->decide = std::move(decide);
  request->controller = weak_from_this();
  request->access = services_.mediaAccess;

  // Walks the media types in order; a prompt suspends the walk until answered.
  struct Walker {
    static void run(const std::shared_ptr<MediaRequest>& r) {
      auto access = r->access.lock();
      while (access && r->next < r->types.size()) {
        const MediaType t = r->types[r->next++];
        switch (access->authorizationStatus(t)) {
          case MediaAuthorizationStatus::authorized: break;
          case MediaAuthorizationStatus::notDetermined:
            access->requestAccess(t, [r](bool granted) {
              r->ok = r->ok && granted;
              run(r);
            });
            return;
          case MediaAuthorizationStatus::denied:
          case MediaAuthorizationStatus::restricted: r->ok = false; break;
        }
      }
      auto decide = std::move(r->decide);
      auto self = r->controller.lock();
      if (!self || !access) {
        decide(PermissionDecision::deny);
        return;
      }
      if (r->ok) {
        decide(self->isJourneyOrigin(r->origin) ? PermissionDecision::grant : PermissionDecision::prompt);
      } else {
        decide(PermissionDecision::deny);
        self->presentCameraDeniedSheet();
      }
    }
  };
  Walker::run(request);
}

// ---- Leaving and the sheets -------------------------------------------------------------------

void JourneyController::close() {
  switch (model_->phase()) {
    case JourneyPhase::journey:
      if (!submitted_) {
        presentExitSheet();
        return;
      }
      [[fallthrough]];
    case JourneyPhase::completed:
      finish(OvJourneyResult::completed("pending", std::nullopt, applicationId_));
      return;
    case JourneyPhase::failed:
      finish(OvJourneyResult::failed(failCode_, model_->failMessage()));
      return;
    case JourneyPhase::connecting:
    case JourneyPhase::reconnecting:
      emit("journey.exited", {{"lastStep", textOrNull(step_)}});
      finish(OvJourneyResult::exited(step_));
      return;
  }
}

void JourneyController::closeFromHost() {
  if (finished_) return;
  emit("journey.exited", {{"lastStep", textOrNull(step_)}});
  // The journey's window goes, and with it whatever is shown over it.
  finish(OvJourneyResult::exited(step_));
}

void JourneyController::retry() {
  renewals_.clear();
  loadSignInLink(sawJourney_);
}

namespace {

SheetOptions sheetOptions() {
  SheetOptions options;
  options.mediumDetentOnly = true;
  options.grabberVisible = true;
  options.cornerRadius = 24.0;
  options.backgroundRgb = 0xFFFFFF;
  return options;
}

// The sheet a set of callbacks belongs to; weak, so the sheet's own tree
// (which holds these callbacks) does not keep the sheet alive.
using SheetRef = std::shared_ptr<std::weak_ptr<Screen>>;

}  // namespace

void JourneyController::presentExitSheet() {
  SheetRef sheetRef = std::make_shared<std::weak_ptr<Screen>>();
  std::weak_ptr<JourneyController> weak = weak_from_this();
  std::weak_ptr<Presenter> presenter = presenter_;
  const bool nothingPledged = !step_ || kNothingPledgedSteps.contains(*step_);
  ExitSheet sheet{partnerName_, nothingPledged,
                  [sheetRef, weak, presenter] {
                    auto shown = sheetRef->lock();
                    auto p = presenter.lock();
                    if (!shown || !p) return;
                    p->dismiss(shown, true, [weak] {
                      auto self = weak.lock();
                      if (!self) return;
                      self->emit("journey.exited", {{"lastStep", textOrNull(self->step_)}});
                      self->finish(OvJourneyResult::exited(self->step_));
                    });
                  },
                  [sheetRef, presenter] {
                    auto shown = sheetRef->lock();
                    auto p = presenter.lock();
                    if (shown && p) p->dismiss(shown, true, {});
                  }};
  if (auto p = presenter.lock()) *sheetRef = p->presentSheet(screen_.lock(), sheet.body(), sheetOptions(), true);
}

void JourneyController::presentCameraDeniedSheet() {
  SheetRef sheetRef = std::make_shared<std::weak_ptr<Screen>>();
  std::weak_ptr<Presenter> presenter = presenter_;
  std::weak_ptr<UrlOpener> opener = services_.urlOpener;
  CameraDeniedSheet sheet{[sheetRef, presenter, opener] {
                            // Dismissing may destroy this callback: take what it needs first.
                            auto p = presenter.lock();
                            auto o = opener.lock();
                            if (auto shown = sheetRef->lock(); shown && p) p->dismiss(shown, true, {});
                            if (!o) return;
                            const std::string settings = o->appSettingsUrl();
                            if (!settings.empty() && Url::parse(settings)) o->open(settings, {});
                          },
                          [sheetRef, presenter] {
                            auto p = presenter.lock();
                            if (auto shown = sheetRef->lock(); shown && p) p->dismiss(shown, true, {});
                          }};
  if (auto p = presenter.lock()) *sheetRef = p->presentSheet(screen_.lock(), sheet.body(), sheetOptions(), true);
}

}  // namespace ov
