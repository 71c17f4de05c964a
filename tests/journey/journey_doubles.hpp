#pragma once
// Doubles for the platform boundary of a journey: a scripted web view, a
// presenter that keeps screens in memory, camera access, URL opener and store
// with answers the test controls, and a link source answered by hand.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "journey/journey_controller.hpp"
#include "ovjourney/ov_journey.hpp"
#include "ovjourney/platform/key_value_store.hpp"
#include "ovjourney/platform/media_access.hpp"
#include "ovjourney/platform/presenter.hpp"
#include "ovjourney/platform/url_opener.hpp"
#include "ovjourney/platform/web_view.hpp"
#include "ovjourney/testing/manual_executor.hpp"

namespace ov::test {

class ScriptedWebView : public WebView {
 public:
  explicit ScriptedWebView(WebViewConfiguration c) : config(c) {}

  void setDelegate(std::weak_ptr<WebViewDelegate> d) override { delegate = std::move(d); }
  void addUserScript(const std::string& source) override { userScripts.push_back(source); }
  void addScriptMessageHandler(const std::string& name,
                               std::function<void(const ScriptMessage&)> handler) override {
    handlers[name] = std::move(handler);
  }
  void load(const WebRequest& request) override { loads.push_back(request); }
  std::optional<std::string> url() const override { return currentUrl; }
  double estimatedProgress() const override { return progress; }
  void evaluateJavaScript(const std::string& script, std::function<void(ScriptResult)> done) override {
    evaluated.push_back(script);
    pendingEvaluations.push_back(std::move(done));
  }
  void setBackForwardGesturesEnabled(bool enabled) override { gestures = enabled; }
  void setInspectable(bool value) override { inspectable = value; }
  void restrictScriptMessages(const std::string& origin) override { scriptOrigin = origin; }

  // The page navigates a frame to `url`, asked about once with its frame
  // known, while the main frame shows currentUrl. A main-frame navigation the
  // delegate allows commits: the URL changes and the load finishes.
  NavigationDecision navigate(const std::string& url, FrameTarget target = FrameTarget::main, bool gesture = false) {
    auto d = delegate.lock();
    if (!d) return NavigationDecision::cancel;
    NavigationDecision decision = d->decidePolicy(action(url, target, gesture));
    if (decision == NavigationDecision::allow && target == FrameTarget::main) {
      currentUrl = url;
      d->urlDidChange(currentUrl);
      d->didFinishNavigation();
    }
    return decision;
  }

  NavigationAction action(const std::string& url, FrameTarget target, bool gesture = false,
                          std::optional<std::string> redirectedFrom = std::nullopt) const {
    NavigationAction a;
    a.url = url;
    a.target = target;
    a.userGesture = gesture;
    a.committedUrl = currentUrl;
    a.redirectedFrom = std::move(redirectedFrom);
    return a;
  }

  // A main-frame navigation in the order the WebKitGTK view reports it
  // (recorded from the engine): the action is asked as an undetermined one;
  // a server redirect moves the URL to its target at once (reported) and is
  // asked again. A web page's response is asked last, as the main frame's;
  // refused there, the load fails as interrupted by policy and the URL
  // property falls back to the committed page, which the view does not
  // report. Allowed, the page commits and finishes. A URL no page can show
  // (an app's link) is asked as the main frame's when the engine redirects
  // to it, or else when the main frame fails to show it; either way the load
  // ends interrupted by policy and the page stays.
  NavigationDecision navigateAsWebKitGtk(const std::string& url, std::optional<std::string> redirectTo = {},
                                         bool gesture = false) {
    auto d = delegate.lock();
    if (!d) return NavigationDecision::cancel;
    const std::optional<std::string> committed = currentUrl;
    if (d->decidePolicy(action(url, FrameTarget::undetermined, gesture)) == NavigationDecision::cancel) {
      return NavigationDecision::cancel;
    }
    auto web = [](const std::string& u) { return u.rfind("http:", 0) == 0 || u.rfind("https:", 0) == 0; };
    std::string target = url;
    std::optional<std::string> from;
    if (redirectTo) {
      from = url;
      target = *redirectTo;
      currentUrl = target;
      d->urlDidChange(currentUrl);
      currentUrl = committed;
      if (d->decidePolicy(action(target, FrameTarget::undetermined, false, from)) == NavigationDecision::cancel) {
        d->didFailNavigation(WebError{WebError::Kind::policyInterrupted, "refused redirect"});
        return NavigationDecision::cancel;
      }
      if (!web(target)) {
        d->decidePolicy(action(target, FrameTarget::main, false, from));
        d->didFailNavigation(WebError{WebError::Kind::policyInterrupted, "stopped redirect"});
        return NavigationDecision::cancel;
      }
    }
    if (!web(target)) {
      d->decidePolicy(action(target, FrameTarget::main));
      d->didFailNavigation(WebError{WebError::Kind::policyInterrupted, "cannot show the URL"});
      return NavigationDecision::cancel;
    }
    if (d->decidePolicy(action(target, FrameTarget::main, false, from)) == NavigationDecision::cancel) {
      d->didFailNavigation(WebError{WebError::Kind::policyInterrupted, "refused response"});
      return NavigationDecision::cancel;
    }
    currentUrl = target;
    d->urlDidChange(currentUrl);
    d->didFinishNavigation();
    return NavigationDecision::allow;
  }

  void failLoad(WebError::Kind kind) {
    if (auto d = delegate.lock()) d->didFailNavigation(WebError{kind, "scripted failure"});
  }

  void setProgress(double value) {
    progress = value;
    if (auto d = delegate.lock()) d->progressDidChange();
  }

  // The page posts `body` through the bridge (from the main frame of the
  // current page unless told otherwise).
  void post(std::optional<std::string> body, bool mainFrame = true,
            std::optional<std::string> frameUrl = std::nullopt, bool gesture = false) {
    auto it = handlers.find(JourneyController::handlerName);
    if (it == handlers.end()) return;
    it->second(ScriptMessage{std::move(body), mainFrame, frameUrl ? frameUrl : currentUrl, gesture});
  }
  void postEvent(const std::string& event, nlohmann::json payload = nlohmann::json::object(), bool gesture = false) {
    post(nlohmann::json{{"event", event}, {"payload", std::move(payload)}}.dump(), true, std::nullopt, gesture);
  }

  // Answers every evaluation waiting so far.
  void answerEvaluations(const ScriptResult& result) {
    auto pending = std::move(pendingEvaluations);
    pendingEvaluations.clear();
    for (auto& done : pending) done(result);
  }

  WebViewConfiguration config;
  std::weak_ptr<WebViewDelegate> delegate;
  std::vector<std::string> userScripts;
  std::map<std::string, std::function<void(const ScriptMessage&)>> handlers;
  std::vector<WebRequest> loads;
  std::optional<std::string> currentUrl;
  double progress = 0;
  std::vector<std::string> evaluated;
  std::deque<std::function<void(ScriptResult)>> pendingEvaluations;
  bool gestures = false;
  bool inspectable = false;
  std::string scriptOrigin;
};

struct PlainScreen : Screen {
  explicit PlainScreen(std::string n) : name(std::move(n)) {}
  std::string name;
};

class FakeJourneyScreen : public JourneyScreen {
 public:
  explicit FakeJourneyScreen(JourneyScreenParts p) : parts(std::move(p)), overlay(parts.overlay) {}
  void setOverlay(ui::View v) override { overlay = std::move(v); }
  void setOverlayHidden(bool hidden) override { overlayHidden = hidden; }
  void setProgress(float value, bool) override { progress = value; }
  void setProgressHidden(bool hidden) override { progressHidden = hidden; }

  JourneyScreenParts parts;
  ui::View overlay;
  bool overlayHidden = false;
  float progress = 0;
  bool progressHidden = false;
};

// A full-size screen of view trees (the loan screen), kept as its parts.
class FakeViewScreen : public ViewScreen {
 public:
  explicit FakeViewScreen(ViewScreenParts p) : parts(std::move(p)) {}
  void invalidate() override { ++invalidations; }
  ViewScreenParts parts;
  int invalidations = 0;
};

struct ShownSheet {
  ScreenPtr handle;
  ui::View content;
  SheetOptions options;
};

// Keeps presented screens alive until dismissed, like a window stack. Dismissal
// completes on a later turn of the executor, as an animation would.
class FakePresenter : public Presenter {
 public:
  explicit FakePresenter(std::shared_ptr<ManualExecutor> e) : executor(std::move(e)) {}

  std::shared_ptr<JourneyScreen> makeJourneyScreen(JourneyScreenParts parts) override {
    auto screen = std::make_shared<FakeJourneyScreen>(std::move(parts));
    lastJourneyScreen = screen;
    return screen;
  }
  std::shared_ptr<ViewScreen> makeViewScreen(ViewScreenParts parts) override {
    return std::make_shared<FakeViewScreen>(std::move(parts));
  }
  bool canPresent(const ScreenPtr& over, const ScreenPtr&) const override {
    return !refusePresent && over && !presented.count(over.get());
  }
  bool present(const ScreenPtr& over, const ScreenPtr& screen, bool, std::function<void()> completion) override {
    if (!canPresent(over, screen)) return false;
    presented[over.get()] = screen;
    if (completion) executor->post(std::move(completion));
    return true;
  }
  void dismiss(const ScreenPtr& screen, bool, std::function<void()> completion) override {
    ++dismissCalls;
    // What goes away lives until the completion, like a closing animation:
    // the callback that asked for the dismissal may still be running.
    auto gone = std::make_shared<std::vector<ShownSheet>>();
    for (auto it = sheets.begin(); it != sheets.end();) {
      if (it->handle == screen || dynamic_cast<JourneyScreen*>(screen.get())) {
        gone->push_back(std::move(*it));
        it = sheets.erase(it);
      } else {
        ++it;
      }
    }
    ScreenPtr keep;  // released only after the completion ran
    for (auto it = presented.begin(); it != presented.end(); ++it) {
      if (it->second == screen) {
        keep = it->second;
        presented.erase(it);
        break;
      }
    }
    executor->post([keep, gone, completion = std::move(completion)] {
      if (completion) completion();
    });
  }
  ScreenPtr presentSheet(const ScreenPtr& over, ui::View content, const SheetOptions& options, bool) override {
    // Like a window stack: a screen shows one sheet at a time.
    if (!over || !sheets.empty()) return nullptr;
    auto handle = std::make_shared<PlainScreen>("sheet");
    sheets.push_back(ShownSheet{handle, std::move(content), options});
    return handle;
  }
  void presentAlert(const ScreenPtr&, Alert alert, bool) override { alerts.push_back(std::move(alert)); }
  std::vector<SceneInfo> connectedScenes() const override { return scenes; }
  ScreenPtr presentedScreen(const ScreenPtr& screen) const override {
    auto it = presented.find(screen.get());
    return it == presented.end() ? nullptr : it->second;
  }

  FakeJourneyScreen* journeyScreen() const {
    auto s = lastJourneyScreen.lock();
    return s.get();
  }

  std::shared_ptr<ManualExecutor> executor;
  bool refusePresent = false;
  std::map<Screen*, ScreenPtr> presented;
  std::weak_ptr<FakeJourneyScreen> lastJourneyScreen;
  std::vector<ShownSheet> sheets;
  std::vector<Alert> alerts;
  std::vector<SceneInfo> scenes;
  int dismissCalls = 0;
};

class FakeMediaAccess : public MediaAccess {
 public:
  MediaAuthorizationStatus authorizationStatus(MediaType type) const override {
    auto it = status.find(type);
    return it == status.end() ? MediaAuthorizationStatus::notDetermined : it->second;
  }
  void requestAccess(MediaType type, std::function<void(bool)> done) override {
    prompts.push_back(type);
    pending.push_back(std::move(done));
  }
  // Answers the oldest open prompt.
  void answer(bool granted) {
    auto done = std::move(pending.front());
    pending.pop_front();
    done(granted);
  }

  std::map<MediaType, MediaAuthorizationStatus> status;
  std::vector<MediaType> prompts;
  std::deque<std::function<void(bool)>> pending;
};

class FakeUrlOpener : public UrlOpener {
 public:
  explicit FakeUrlOpener(std::shared_ptr<ManualExecutor> e) : executor(std::move(e)) {}
  void open(const std::string& url, std::function<void(bool)> done) override {
    opened.push_back(url);
    const bool ok = canOpen(url);
    if (done) executor->post([done, ok] { done(ok); });
  }
  std::string appSettingsUrl() const override { return settingsUrl; }

  std::shared_ptr<ManualExecutor> executor;
  std::function<bool(const std::string&)> canOpen = [](const std::string&) { return true; };
  std::string settingsUrl = "settings://privacy/camera";
  std::vector<std::string> opened;
};

// The settings of one app as every running instance of it sees them, in
// memory: this process's pending marks are the ones it added; the test adds
// other processes' marks and ends those processes. Kept as the key file store
// keeps them: the boolean pendingKey stands while any mark does, and a
// boolean with no marks (an older version) is the leftover "older-version".
class MemoryStore : public KeyValueStore {
 public:
  static constexpr const char* kOlderVersion = "older-version";

  std::optional<bool> boolValue(const std::string& key) const override {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void setBool(const std::string& key, bool value) override { values[key] = value; }
  void remove(const std::string& key) override { values.erase(key); }

  PendingMarkChange addPendingMark() override {
    const std::string id = "own-" + std::to_string(++added_);
    ours.insert(id);
    if (!failWrites.empty()) return {id, failWrites};
    if (marks.empty() && boolValue(OvJourney::pendingKey).value_or(false)) marks[kOlderVersion] = false;
    marks[id] = true;
    values[OvJourney::pendingKey] = true;
    return {id, {}};
  }
  PendingMarkChange removePendingMark(const std::string& id) override {
    if (!ours.erase(id) || !marks.count(id)) return {};
    if (!failWrites.empty()) {
      marks[id] = false;  // its owner let go, but it could not be deleted
      return {{}, failWrites};
    }
    marks.erase(id);
    dropBooleanWithLastMark();
    return {};
  }
  bool holdsPendingMark() const override { return !ours.empty(); }
  std::vector<std::string> leftoverPendingMarks() const override {
    std::vector<std::string> out;
    for (const auto& [id, alive] : marks) {
      if (!alive) out.push_back(id);
    }
    if (marks.empty() && boolValue(OvJourney::pendingKey).value_or(false)) out.push_back(kOlderVersion);
    return out;
  }
  PendingMarkChange removeLeftoverPendingMarks(const std::vector<std::string>& ids) override {
    ++leftoverRemovals;
    if (!failWrites.empty()) return {{}, failWrites};
    for (const std::string& id : ids) {
      if (auto it = marks.find(id); it != marks.end() && !it->second) marks.erase(it);
    }
    dropBooleanWithLastMark();
    return {};
  }

  // Another instance of the app, running, with a journey on screen.
  void addOtherProcessMark(const std::string& id) {
    marks[id] = true;
    values[OvJourney::pendingKey] = true;
  }
  void endOtherProcess(const std::string& id) { marks.at(id) = false; }

  std::map<std::string, bool> values;
  // Every mark in the store, by id: true while its process lives.
  std::map<std::string, bool> marks;
  std::set<std::string> ours;
  // Set: every write fails with this text (a read-only folder).
  std::string failWrites;
  int leftoverRemovals = 0;

 private:
  void dropBooleanWithLastMark() {
    if (marks.empty()) values.erase(OvJourney::pendingKey);
  }
  int added_ = 0;
};

// A host's own store that knows only booleans: the library's marks fall back
// to the one boolean.
class BoolOnlyStore : public KeyValueStore {
 public:
  std::optional<bool> boolValue(const std::string& key) const override {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void setBool(const std::string& key, bool value) override {
    if (!readOnly) values[key] = value;
  }
  void remove(const std::string& key) override {
    if (!readOnly) values.erase(key);
  }
  std::map<std::string, bool> values;
  bool readOnly = false;
};

// Link fetches wait here until the test answers them. A fetch asked to stop
// ends at once with a cancellation, as a well-behaved fetch does.
class LinkSource {
 public:
  struct Call {
    std::stop_token stop;
    std::function<void(Result<std::string, OvError>)> done;
    std::shared_ptr<std::stop_callback<std::function<void()>>> onStop;
    bool answered = false;
  };

  GetLink getLink() {
    return [this, alive = std::weak_ptr<int>(alive_)](std::stop_token stop,
                                                      std::function<void(Result<std::string, OvError>)> done) {
      if (alive.expired()) return;
      auto call = std::make_shared<Call>();
      call->stop = stop;
      call->done = std::move(done);
      if (ignoreStop) {
        calls.push_back(call);
        return;
      }
      std::weak_ptr<Call> weak = call;
      call->onStop = std::make_shared<std::stop_callback<std::function<void()>>>(
          stop, std::function<void()>([weak] {
            if (auto c = weak.lock(); c && !c->answered) {
              c->answered = true;
              c->done(OvError::cancelled());
            }
          }));
      calls.push_back(call);
    };
  }

  std::size_t open() const {
    std::size_t n = 0;
    for (auto& c : calls) n += c->answered ? 0 : 1;
    return n;
  }
  // Answers the oldest open fetch.
  void answer(Result<std::string, OvError> result) {
    for (auto& c : calls) {
      if (c->answered) continue;
      c->answered = true;
      c->done(std::move(result));
      return;
    }
    throw std::logic_error("no open link fetch");
  }

  bool ignoreStop = false;
  std::vector<std::shared_ptr<Call>> calls;

 private:
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace ov::test
