#pragma once
// Runs one loan application as a web journey: fetches and checks a sign-in
// link, loads it, follows the pages and bridge messages, renews lapsed
// sign-ins, answers camera requests, and ends with exactly one result.
//
// Everything here runs on the UI executor. The presented screen owns the
// controller; every callback it hands out (web view, timers, sheets, header,
// overlay) holds it weakly. A running link fetch keeps it alive until the
// fetch ends; finishing the journey cancels that fetch.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/journey_model.hpp"
#include "ovjourney/ov_environment.hpp"
#include "ovjourney/ov_error.hpp"
#include "ovjourney/ov_journey_event.hpp"
#include "ovjourney/ov_journey_result.hpp"
#include "ovjourney/platform/media_access.hpp"
#include "ovjourney/platform/presenter.hpp"
#include "ovjourney/platform/ui_executor.hpp"
#include "ovjourney/platform/url_opener.hpp"
#include "ovjourney/platform/web_view.hpp"
#include "ovjourney/return_link.hpp"
#include "text/url.hpp"
#include "runtime/with_timeout.hpp"

namespace ov {

// A journey event for the host app: a name and a string-keyed object of
// untyped values (absent values are null).
using JourneyEventCallback = OvJourneyEventCallback;
using JourneyFinish = std::function<void(OvJourneyResult)>;
// Fetches a fresh sign-in link. Must end soon after its stop token is triggered.
using GetLink = TimedOperation<std::string, OvError>;

// The journey's origin: scheme and host lower-cased (they are case-insensitive
// and browsers report them lower-cased), the port only when the link named one.
struct WebOrigin {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  friend bool operator==(const WebOrigin&, const WebOrigin&) = default;
};

// The platform services one journey uses.
struct JourneyServices {
  UiExecutorPtr executor;
  PresenterPtr presenter;
  WebViewFactory makeWebView;
  MediaAccessPtr mediaAccess;
  UrlOpenerPtr urlOpener;
  // Receives the debug lines (each without its line break). Empty: standard output.
  std::function<void(const std::string&)> log;
};

class JourneyController final : public WebViewDelegate,
                                public std::enable_shared_from_this<JourneyController> {
 public:
  static constexpr std::chrono::seconds linkTimeout{45};
  static constexpr std::chrono::milliseconds pageTimeout{60000};
  // A sign-in page that stops sending before it has loaded fails after this.
  static constexpr std::chrono::milliseconds pageIdleTimeout{30000};
  // Outside links: one per gesture, a few a minute.
  static constexpr std::chrono::milliseconds externalOpenSpacing{1000};
  static constexpr std::chrono::seconds externalOpenWindow{60};
  static constexpr std::size_t externalOpenLimit = 3;
  static constexpr std::chrono::seconds renewalWindow{120};
  static constexpr std::size_t renewalLimit = 3;
  static constexpr std::chrono::milliseconds probeInterval{1000};
  static constexpr int probeEvaluations = 30;
  static constexpr const char* handlerName = "OVJourneySDK";
  static constexpr const char* probeScript =
      "(document.body && document.body.innerText || '').indexOf('Could not continue') >= 0";
  // Gives pages window.OVJourneySDK.postMessage(m), which sends String(m).
  static std::string bridgeScript();

  static std::shared_ptr<JourneyController> create(GetLink getLink, OvEnvironment environment,
                                                   ReturnLink returnLink, std::string partnerName,
                                                   bool debug, JourneyEventCallback onEvent,
                                                   JourneyFinish onFinish, JourneyServices services);
  ~JourneyController() override;
  JourneyController(const JourneyController&) = delete;
  JourneyController& operator=(const JourneyController&) = delete;

  // Builds the web view and the screen (header, web view, progress line,
  // overlay). The screen owns the controller; the controller keeps the screen
  // and the presenter only weakly, so whoever presents it must hold it. Null
  // when the presenter is gone.
  std::shared_ptr<JourneyScreen> loadView();
  // Starts the first connection; called before the screen is presented, so
  // that the link fetch overlaps its first layout.
  void start();
  // Ends a started journey whose screen could not be shown: no event and no
  // result follow.
  void abandon();

  void setPhase(JourneyPhase phase);
  void setProgress(double progress);
  void emit(const std::string& name, nlohmann::json payload);
  void fail(const std::string& code, const std::string& message);
  void finish(OvJourneyResult result);
  void loadSignInLink(bool renewing);

  bool isSameOrigin(const Url& url) const;
  bool handleReturnLink(const std::string& url);
  void handleURL(const std::optional<std::string>& url);
  void handleLoadError(const WebError& error);
  void openExternalURL(const std::string& url);
  // Opens `url` outside only when a person asked for it on the lender's page
  // (see the checks); everything else is dropped (and logged in debug mode).
  void openExternalIfAsked(const std::string& url, bool userGesture, const std::optional<std::string>& committedUrl);
  void handleBridgeMessage(const ScriptMessage& message);
  void renewSession(const std::string& reason);
  void startDeadLinkProbe();
  void requestMediaAccess(const SecurityOrigin& origin, MediaCaptureType type,
                          std::function<void(PermissionDecision)> decide);
  void close();
  // The host app ends the journey (a logout, say): at once, whatever the
  // phase, without the exit sheet, as exited at the last step.
  void closeFromHost();
  // The load-failed screen's "Try again".
  void retry();

  // WebViewDelegate
  NavigationDecision decidePolicy(const NavigationAction& action) override;
  void requestNewWindow(const NavigationAction& action) override;
  void didFinishNavigation() override;
  void didFailNavigation(const WebError& error) override;
  void urlDidChange(const std::optional<std::string>& url) override;
  void progressDidChange() override;
  void requestMediaCapturePermission(const SecurityOrigin& origin, MediaCaptureType type,
                                     std::function<void(PermissionDecision)> decide) override;

  // State, for the screens and tests.
  const JourneyModel& model() const { return *model_; }
  const std::optional<std::string>& step() const { return step_; }
  const std::optional<std::string>& applicationId() const { return applicationId_; }
  bool submitted() const { return submitted_; }
  bool sawJourney() const { return sawJourney_; }
  bool fetchingLink() const { return fetchingLink_; }
  bool finished() const { return finished_; }
  bool probeRunning() const { return static_cast<bool>(probeTimer_); }
  const std::optional<WebOrigin>& webOrigin() const { return webOrigin_; }
  const std::string& failCode() const { return failCode_; }
  const WebViewPtr& webView() const { return webView_; }

 private:
  struct Private {};

 public:
  JourneyController(Private, GetLink getLink, OvEnvironment environment, ReturnLink returnLink,
                    std::string partnerName, bool debug, JourneyEventCallback onEvent,
                    JourneyFinish onFinish, JourneyServices services);

 private:
  void debugLine(const std::string& text) const;
  void linkArrived(std::uint64_t connection, Result<std::string, OvError> result);
  void invalidateProbe();
  void scheduleProbeTick(std::uint64_t generation, std::shared_ptr<int> ticks);
  void probeTick(std::uint64_t generation, const std::shared_ptr<int>& ticks);
  void refreshOverlay();
  void presentExitSheet();
  void presentCameraDeniedSheet();
  ui::View overlayView();
  bool isJourneyOrigin(const SecurityOrigin& origin) const;
  // The main frame shows the lender's page (and a redirect comes from it).
  bool lenderAsked(const NavigationAction& action) const;

  // Fixed at construction.
  const GetLink getLink_;
  const OvEnvironment environment_;
  const ReturnLink returnLink_;
  const std::string partnerName_;
  const bool debug_;
  const JourneyEventCallback onEvent_;
  const JourneyFinish onFinish_;
  const JourneyServices services_;  // without the presenter (held weakly below)
  const std::weak_ptr<Presenter> presenter_;
  const std::shared_ptr<JourneyModel> model_;

  WebViewPtr webView_;
  std::weak_ptr<JourneyScreen> screen_;
  std::optional<std::string> step_;
  std::optional<std::string> applicationId_;
  bool submitted_ = false;
  bool sawJourney_ = false;
  bool fetchingLink_ = false;
  std::vector<UiExecutor::Clock::time_point> renewals_;
  TimerHandle probeTimer_;
  bool finished_ = false;
  std::string failCode_ = "LOAD_FAILED";
  std::optional<WebOrigin> webOrigin_;

  bool started_ = false;
  // The link of the current connection has been handed to the web view.
  bool freshLinkLoaded_ = false;
  bool reachedReturnLink_ = false;
  bool alertShown_ = false;
  std::vector<UiExecutor::Clock::time_point> externalOpens_;
  // Each connection and each probe gets a number; work queued for an older
  // one is dropped when it runs.
  std::uint64_t connection_ = 0;
  std::uint64_t probeGeneration_ = 0;
  std::stop_source fetchStop_;
};

}  // namespace ov
