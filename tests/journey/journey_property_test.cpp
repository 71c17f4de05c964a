// Whatever the page, the user, the network and the platform do, and in
// whatever order, a launched journey delivers exactly one result, the pending
// mark is set until then and cleared with it, every camera request is
// answered once, and nothing (controller, timers, fetches) outlives it.
// Thousands of seeded random runs; a failure names its seed and its steps.

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "journey/journey_launch.hpp"
#include "journey/launch_platform.hpp"
#include "ovjourney/testing/view_query.hpp"

namespace ov::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr unsigned kRuns = 2000;  // OVJ_PROPERTY_RUNS sets another count
constexpr int kSteps = 60;
const std::string kJourney = "https://journey.example";

// Drives one journey with random actions and records what is needed to judge it. launch() comes
// first, because it fills web, header and owner, which step() and drain() use unchecked; step()
// and checkAlways() then alternate, and drain() ends the run. Each random choice comes from rng_,
// so the seed alone decides the sequence, and adding or reordering a draw changes what an existing
// seed replays.
class RandomJourney {
 public:
  explicit RandomJourney(unsigned seed) : rng_(seed) {}

  // items must not be empty, as size() - 1 would wrap around. The reference points into items, so
  // a caller passing a temporary vector has to use or copy the element within the same expression.
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(rng_)];
  }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  void launch() {
    launchJourney(
        links.getLink(), p.root,
        [this](const std::string& name, const json&) { events.push_back(name); },
        [this](OvJourneyResult r) {
          results.push_back(std::move(r));
          // The mark is read inside the callback because the order matters: it must be gone by the
          // time the host hears the result, and a look after the step could not tell.
          markAtResult = p.pending();
        });
    // A failed ASSERT leaves only this function. The test's loop looks at HasFatalFailure before
    // stepping, so web is not used while it is still null.
    ASSERT_NE(p.presenter->journeyScreen(), nullptr);
    header = p.presenter->journeyScreen()->parts.header;
    // Held weakly, so the test can see the controller go without keeping it alive itself.
    owner = p.presenter->journeyScreen()->parts.owner;
    web = p.webViews.back();
    p.ui->runUntilIdle();
  }

  std::string randomUrl() {
    static const std::vector<std::string> urls = {
        kJourney + "/sso?code=a", kJourney + "/login", kJourney + "/login/otp", kJourney + "/loan-process/onboarding",
        kJourney + "/loan-process/holdings", kJourney + "/loan-process/kyc", kJourney + "/loan-process/disbursement",
        kJourney + "/welcome", kJourney + "/loan-process/", "https://other.example/loan-process/kyc",
        "https://journey2.example/loan-process/kyc", "acme://loan-done?status=live&lan=L1", "acme://loan-done/",
        "tel:+9100", "about:blank", "javascript:alert(1)"};
    return pick(urls);
  }

  void step() {
    // Both ends are included, so the range has to grow with each new case below.
    const int action = std::uniform_int_distribution<int>(0, 17)(rng_);
    // Only the action numbers are kept, such as "3 0 12 "; the values drawn inside an action come
    // back by replaying the seed.
    trace += std::to_string(action) + " ";
    switch (action) {
      case 0: p.ui->runUntilIdle(); break;
      case 1:
        if (links.open() > 0) {
          static const std::vector<std::string> answers = {
              "https://journey.example/sso?code=x", "https://journey2.example/sso?code=y",
              "https://journey.example/sso/?code=z", "http://journey.example/sso?code=w", "error"};
          const std::string& a = pick(answers);
          if (a == "error") {
            links.answer(OvError(OvAPIError("down")));
          } else {
            links.answer(a);
          }
        }
        break;
      // 46s lies just past the 45 s timer of a link fetch, 30s just short of it.
      case 2: p.ui->advance(pick(std::vector<std::chrono::milliseconds>{500ms, 1s, 5s, 30s, 46s, 121s})); break;
      case 3: web->navigate(randomUrl(), FrameTarget::main, chance(0.3)); break;
      case 4: {
        // Any frame, shown page and gesture; what is not the lender's own
        // main-frame page with a person's gesture carries a forged mark.
        const FrameTarget target = pick(std::vector<FrameTarget>{FrameTarget::main, FrameTarget::sub,
                                                                 FrameTarget::undetermined, FrameTarget::none});
        NavigationAction a = web->action(randomUrl(), target, chance(0.5));
        if (chance(0.3)) a.committedUrl = "https://other.example/kyc";
        if (chance(0.2)) a.redirectedFrom = pick(std::vector<std::string>{kJourney + "/finish", "https://other.example/r"});
        const bool onLenders = a.committedUrl && a.committedUrl->rfind(kJourney + "/", 0) == 0;
        const bool fromLender = !a.redirectedFrom || a.redirectedFrom->rfind(kJourney + "/", 0) == 0;
        // The ordinary address stays in the list, so the action can also go out without a forged
        // mark.
        std::vector<std::string> forged = {*a.url};
        // The forged return link is offered only when the journey must refuse it. If FORGED later
        // shows up as a result's lan, a refusal was missed, and checkAlways needs no knowledge of
        // the step that sent it.
        if (target != FrameTarget::main || !onLenders || !fromLender) {
          forged.push_back("acme://loan-done?status=live&lan=FORGED");
        }
        // The rule for tel: is not the one above: a new window asked for with a gesture on the
        // lender's page may open it, so FrameTarget::none alone does not earn the mark, and a
        // redirect plays no part.
        if (target == FrameTarget::sub || !a.userGesture || !onLenders) forged.push_back("tel:+91FORGED");
        forged.push_back("smb://host/FORGED");
        a.url = pick(forged);
        // The delegate is weak and is gone once the controller is, while web lives on here; later
        // steps then simply do nothing.
        if (auto d = web->delegate.lock()) {
          if (target == FrameTarget::none) d->requestNewWindow(a);
          else d->decidePolicy(a);
        }
        break;
      }
      case 5:
        if (auto d = web->delegate.lock())
          d->requestNewWindow(web->action(randomUrl(), chance(0.8) ? FrameTarget::none : FrameTarget::main, chance(0.5)));
        break;
      case 6:
      case 7: {
        static const std::vector<std::string> bodies = {
            R"({"event":"journey.completed","payload":{"applicationId":"A1"}})",
            R"({"event":"journey.exited"})",
            R"({"event":"session.expired"})",
            R"({"event":"step.changed","payload":{"step":"kyc"}})",
            R"({"event":"openExternal","payload":{"url":"https://docs.example/a.pdf"}})",
            R"({"event":7})",
            "[object Object]"};
        // The main-frame flag and the frame's address are drawn apart, so contradictory messages
        // occur too, such as a main frame reporting another origin.
        const bool main = chance(0.85);
        const std::optional<std::string> frame =
            chance(0.85) ? web->currentUrl : std::optional<std::string>("https://other.example/x");
        web->post(pick(bodies), main, frame, chance(0.5));
        break;
      }
      case 8:
        web->failLoad(pick(std::vector<WebError::Kind>{WebError::Kind::cancelled, WebError::Kind::policyInterrupted,
                                                       WebError::Kind::other}));
        break;
      case 9: {
        const int r = std::uniform_int_distribution<int>(0, 2)(rng_);
        web->answerEvaluations(r == 0 ? ScriptResult(json(true))
                                      : r == 1 ? ScriptResult(json(false)) : ScriptResult(ScriptError{"x"}));
        break;
      }
      case 10: ui::press(header, "Close"); break;
      case 11:
        if (auto* screen = p.presenter->journeyScreen()) {
          const ui::View overlay = screen->overlay;  // pressing may replace it
          ui::press(overlay, chance(0.5) ? "Try again" : "Close");
        }
        break;
      case 12:
        if (!p.presenter->sheets.empty()) {
          // Copied out of the presenter, since the press may remove the sheet from the vector. A
          // label the sheet lacks presses nothing.
          const ui::View sheet = pick(p.presenter->sheets).content;
          ui::press(sheet, pick(std::vector<std::string>{"Leave for now", "Keep going", "Open Settings", "Not now"}));
        }
        break;
      case 13: {
        using S = MediaAuthorizationStatus;
        const std::vector<S> statuses = {S::authorized, S::notDetermined, S::denied, S::restricted};
        p.media->status = {{MediaType::video, pick(statuses)}, {MediaType::audio, pick(statuses)}};
        if (auto d = web->delegate.lock()) {
          // Counted only when a delegate is there to receive the request, and before the call,
          // since the answer may arrive during it.
          ++mediaRequests;
          d->requestMediaCapturePermission(
              SecurityOrigin{"https", chance(0.7) ? "journey.example" : "other.example", 0},
              pick(std::vector<MediaCaptureType>{MediaCaptureType::camera, MediaCaptureType::microphone,
                                                 MediaCaptureType::cameraAndMicrophone}),
              [this](PermissionDecision) { ++mediaDecisions; });
        }
        break;
      }
      case 14:
        if (!p.media->pending.empty()) p.media->answer(chance(0.5));
        break;
      case 15: web->setProgress(pick(std::vector<double>{0.1, 0.5, 1.0})); break;
      case 16: p.opener->canOpen = [ok = chance(0.5)](const std::string&) { return ok; }; break;
      case 17:
        // The platform destroys the window under the journey (rare).
        if (chance(0.1)) p.presenter->presented.clear();
        break;
    }
  }

  // The invariants that hold at every moment.
  void checkAlways() {
    ASSERT_LE(results.size(), 1u) << trace;
    if (results.empty()) {
      ASSERT_TRUE(p.pending()) << trace;
    } else {
      ASSERT_FALSE(markAtResult) << "mark still set when the result arrived; " << trace;
      ASSERT_FALSE(p.pending()) << trace;
    }
    // Requests may still be waiting here, so fewer decisions are fine; the test demands equality
    // after drain().
    ASSERT_LE(mediaDecisions, mediaRequests) << trace;
    // Nothing a frame, another origin's page or a page without a person's
    // gesture sends ends the journey or reaches the desktop.
    if (!results.empty() && results[0].asCompleted()) {
      ASSERT_NE(results[0].asCompleted()->lan, std::optional<std::string>("FORGED")) << trace;
    }
    for (const std::string& url : p.opener->opened) {
      ASSERT_EQ(url.find("FORGED"), std::string::npos) << url << "; " << trace;
      // rfind(…, 0) gives 0 only when the address begins with smb:, and npos otherwise.
      ASSERT_NE(url.rfind("smb:", 0), 0u) << trace;
    }
    // ("journey.started" may recur: a retry before any journey page connects afresh.)
    for (const char* once : {"journey.submitted", "journey.completed"}) {
      ASSERT_LE(std::count(events.begin(), events.end(), once), 1) << once << "; " << trace;
    }
  }

  // Leaves by every way a user has until the journey is over, answering
  // whatever still waits.
  void drain() {
    // Goes on while a result, the controller's release or a camera answer is outstanding. The
    // limit of 50 keeps a stuck journey from hanging the test; at one second a round it also
    // outlasts the 45 s link timer.
    for (int i = 0; i < 50 && (results.empty() || !owner.expired() || !p.media->pending.empty()); ++i) {
      p.ui->runUntilIdle();
      while (links.open() > 0) links.answer(OvError(OvAPIError("down")));
      while (!p.media->pending.empty()) p.media->answer(false);
      web->answerEvaluations(ScriptResult(json(false)));
      ui::press(header, "Close");
      if (!p.presenter->sheets.empty()) {
        const ui::View sheet = p.presenter->sheets.front().content;
        // The short circuit tries the exit sheet's button first and falls back to "Not now" when
        // the sheet has no such button.
        if (!ui::press(sheet, "Leave for now")) ui::press(sheet, "Not now");
      }
      p.ui->runUntilIdle();
      p.ui->advance(1s);
    }
    p.ui->runUntilIdle();
  }

  // Installs the doubles as the library's platform when built and removes them when destroyed, so
  // each seed starts with fresh ones.
  LaunchPlatform p;
  LinkSource links;
  std::shared_ptr<ScriptedWebView> web;
  ui::View header;
  std::weak_ptr<void> owner;
  std::vector<OvJourneyResult> results;
  std::vector<std::string> events;
  // Starts as true, so the check in checkAlways passes only if the result callback really saw the
  // mark cleared.
  bool markAtResult = true;
  int mediaRequests = 0;
  int mediaDecisions = 0;
  std::string trace;

 private:
  std::mt19937 rng_;
};

TEST(JourneyProperty, ExactlyOneResultAndTheMarkClearedWhateverHappens) {
  ASSERT_TRUE(OvJourney::configure(OvEnvironment::uat(), "Acme", "client-1", "acme://loan-done",
                                   [](const OvSignRequest&, std::stop_token, auto done) { done(std::string("s")); },
                                   false));
  const char* only = std::getenv("OVJ_PROPERTY_SEED");  // replays one failing run
  // A soak runs more seeds than CI does (scripts/fuzz runs 10 000).
  const char* runs = std::getenv("OVJ_PROPERTY_RUNS");
  const unsigned first = only ? static_cast<unsigned>(std::atoi(only)) : 0;
  // A seed of 17 gives the range 17 to 18, one run, whatever the run count says. Without a seed, a
  // count of 10000 runs seeds 0 to 9999, and an unset, zero or non-numeric count falls back to
  // kRuns.
  const unsigned last = only ? first + 1 : runs && std::atoi(runs) > 0 ? static_cast<unsigned>(std::atoi(runs)) : kRuns;
  for (unsigned seed = first; seed < last; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomJourney run(seed);
    run.launch();
    // An ASSERT inside step() or checkAlways() returns from that method alone, so the loop itself
    // has to stop on a fatal failure.
    for (int i = 0; i < kSteps && !::testing::Test::HasFatalFailure(); ++i) {
      run.step();
      run.checkAlways();
    }
    if (::testing::Test::HasFatalFailure()) return;
    run.drain();
    run.checkAlways();
    ASSERT_EQ(run.results.size(), 1u) << run.trace;
    EXPECT_TRUE(run.owner.expired()) << "controller outlived its journey; " << run.trace;
    EXPECT_EQ(run.links.open(), 0u) << run.trace;
    EXPECT_EQ(run.mediaDecisions, run.mediaRequests) << run.trace;
    EXPECT_EQ(run.p.ui->pendingTimers(), 0u) << "a timer outlived the journey; " << run.trace;
    // The EXPECTs above are not fatal, so one seed reports all that it left behind; the test then
    // stops at that seed rather than repeating the failure for later ones.
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace ov::test
