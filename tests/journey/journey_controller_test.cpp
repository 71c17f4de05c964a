// The journey controller driven through its platform boundary: a scripted web
// view, an in-memory presenter, a manual executor whose clock the test moves.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "journey/journey_harness.hpp"
#include "ovjourney/testing/view_query.hpp"

namespace ov::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Names = std::vector<std::string>;

// ---- Connection and the happy path --------------------------------------------------

TEST(JourneyFlow, HappyPathEndsOnceWithTheReturnLinkResult) {
  JourneyHarness h;
  // Debug is on so that the two things it switches can be checked: the web view is inspectable,
  // and the events are also printed to h.logs. At this point the link fetch is still open and no
  // page has been reported.
  h.start(/*debug=*/true);
  EXPECT_EQ(h.phase(), JourneyPhase::connecting);
  EXPECT_TRUE(h.c().fetchingLink());
  ASSERT_EQ(h.links.open(), 1u);
  ASSERT_NE(h.presenter->journeyScreen(), nullptr);
  EXPECT_FALSE(h.presenter->journeyScreen()->overlayHidden);
  EXPECT_TRUE(h.web->inspectable);

  h.links.answer(std::string("  ") + JourneyHarness::link());  // spaces around are accepted
  h.run();
  // The loaded URL equals the plain link, so the two spaces in front of the answer were cut off
  // before the load and not only tolerated by the link check.
  ASSERT_EQ(h.web->loads.size(), 1u);
  EXPECT_EQ(h.web->loads[0].url, JourneyHarness::link());
  EXPECT_EQ(h.web->loads[0].timeout, 60s);
  // A link without a port leaves the origin's port empty; it isn't filled in with 443. Pages are
  // compared with this value as it stands, so filling it in would change which pages count as the
  // lender's.
  EXPECT_EQ(h.c().webOrigin(), (WebOrigin{"https", "journey.example", std::nullopt}));
  EXPECT_EQ(h.phase(), JourneyPhase::connecting);  // only pages move the phase

  // The sign-in page belongs to the journey's origin, yet seeing it doesn't start the journey. It
  // starts the dead-link probe instead, which runs until a later page takes over; the onboarding
  // page below ends the probe and the connecting phase together.
  h.web->navigate(JourneyHarness::link());
  h.run();
  EXPECT_EQ(h.phase(), JourneyPhase::connecting);
  EXPECT_TRUE(h.c().probeRunning());

  h.show("/loan-process/onboarding");
  EXPECT_EQ(h.phase(), JourneyPhase::journey);
  EXPECT_FALSE(h.c().probeRunning());
  EXPECT_TRUE(h.presenter->journeyScreen()->overlayHidden);

  // The page's own "completed" message only marks the application as submitted and stores its id.
  // The return link below has no id in its query, so the APP-7 in the final result can only come
  // from what was stored here.
  h.web->postEvent("journey.completed", {{"applicationId", "APP-7"}});
  h.run();
  h.show("/loan-process/disbursement");  // already submitted: no second "journey.submitted"

  // The phase changes inside this call, but the result is held back until the run() that carries
  // out the dismissal. A host that opens its next screen from the result relies on that order.
  EXPECT_EQ(h.web->navigate(kReturnUrl + "?status=live&lan=L1"), NavigationDecision::cancel);
  EXPECT_EQ(h.phase(), JourneyPhase::completed);
  EXPECT_TRUE(h.results.empty()) << "the result follows the dismissal";
  h.run();
  ASSERT_EQ(h.results.size(), 1u);
  EXPECT_EQ(h.results[0], OvJourneyResult::completed("live", "L1", "APP-7"));
  EXPECT_TRUE(h.controller.expired()) << "dismissal releases the controller";

  // The order matters as much as the names. "journey.started" comes before the first step's event,
  // and "journey.submitted" before the disbursement step, because the message arrived before that
  // page. Reaching the page afterwards adds its step event but no second submission.
  EXPECT_EQ(h.eventNames(), (Names{"journey.started", "step.changed", "journey.submitted", "step.changed",
                                   "journey.completed"}));
  EXPECT_EQ(h.events[0].second, json({{"path", "/loan-process/onboarding"}}));
  EXPECT_EQ(h.events[2].second, json({{"applicationId", "APP-7"}}));
  EXPECT_EQ(h.last("journey.completed"), json({{"status", "live"}, {"lan", "L1"}, {"applicationId", "APP-7"}}));
  ASSERT_FALSE(h.logs.empty());
  EXPECT_EQ(h.logs[0], "[OvJourneySDK] journey.started [path: \"/loan-process/onboarding\"]");
}

// After the first return link, the other ways to end are all tried: a second return link, an exit
// message from the page and close(). The second link is still cancelled, so it isn't handed back
// to the view, and its "rejected" status must not replace "live".
TEST(JourneyFlow, SecondReturnLinkIsCancelledAndChangesNothing) {
  JourneyHarness h;
  h.startInJourney();
  // The harness holds the controller weakly. Without this strong reference the dismissal in run()
  // would free it, and the late calls would no longer reach a controller that has already
  // finished.
  auto controller = h.controller.lock();  // keep it past the dismissal
  EXPECT_EQ(h.web->navigate(kReturnUrl + "?status=live"), NavigationDecision::cancel);
  // Counted after the first return link has raised its own events, so the difference checked at
  // the end belongs only to what came later.
  const std::size_t eventsBefore = h.events.size();
  EXPECT_EQ(h.web->navigate(kReturnUrl + "?status=rejected"), NavigationDecision::cancel);
  h.web->post(json{{"event", "journey.exited"}}.dump(), true, kOrigin + "/loan-process/x");
  controller->close();
  h.run();
  ASSERT_EQ(h.results.size(), 1u);
  EXPECT_EQ(h.results[0], OvJourneyResult::completed("live"));
  // The page's late exit still raises its event, but no second result.
  EXPECT_EQ(h.events.size(), eventsBefore + 1);
  EXPECT_EQ(h.events.back().first, "journey.exited");
}

TEST(JourneyFlow, EventsWithoutDebugAreNotPrintedAndStillDelivered) {
  JourneyHarness h;
  h.startInJourney();
  EXPECT_EQ(h.count("journey.started"), 1u);
  EXPECT_TRUE(h.logs.empty());
}

TEST(JourneyFlow, WithoutAnEventCallbackEventsAreOnlyLogged) {
  JourneyHarness h;
  h.start(/*debug=*/true, std::nullopt, /*withOnEvent=*/false);
  h.connect();
  h.show("/loan-process/kyc");
  h.web->postEvent("step.changed", {{"step", "kyc"}, {"n", nullptr}});
  h.run();
  // With no callback the log is the only trace of the events. The page gives the first two lines
  // and the message the third. The payload's keys are printed in sorted order, n before step,
  // although the message names step first, because the json type keeps its object keys sorted.
  EXPECT_EQ(h.logs, (std::vector<std::string>{"[OvJourneySDK] journey.started [path: \"/loan-process/kyc\"]",
                                              "[OvJourneySDK] step.changed [step: \"kyc\"]",
                                              "[OvJourneySDK] step.changed [n: null, step: \"kyc\"]"}));
  // The message's step is taken over even with nobody listening; state doesn't depend on the
  // callback.
  EXPECT_EQ(h.c().step(), "kyc");
}

// The step is the first segment after the prefix that isn't empty, once the path is decoded. For
// "/loan-process//kyc/extra/" the empty segment is skipped, kyc is taken and extra is ignored.
TEST(JourneyFlow, StepPagesSetTheStepFromTheFirstNonEmptySegment) {
  struct Case {
    std::string path;
    std::optional<std::string> step;
    bool sawJourney;
    std::size_t stepEvents;
  };
  // sawJourney and step are separate facts. "/loan-process///" has something after the prefix, so
  // it counts as a step page, but none of its segments has text, so the step stays empty and no
  // step event is raised.
  const std::vector<Case> cases = {
      {"/loan-process/holdings", "holdings", true, 1},
      {"/loan-process//kyc/extra/", "kyc", true, 1},
      {"/loan-process///", std::nullopt, true, 0},
      {"/loan-process/", std::nullopt, false, 0},  // the prefix alone is no step page
      {"/loan-process/%6Byc", "kyc", true, 1},     // paths are compared decoded
      {"/welcome", std::nullopt, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    JourneyHarness h;
    h.start();
    h.connect();
    h.show(c.path);
    h.show(c.path);  // the same page reported again changes nothing
    // A page needs no step to start the journey: "/welcome" and the bare prefix reach this phase
    // too. Showing each page twice checks that a repeated report raises neither event again.
    EXPECT_EQ(h.phase(), JourneyPhase::journey);
    EXPECT_EQ(h.c().step(), c.step);
    EXPECT_EQ(h.c().sawJourney(), c.sawJourney);
    EXPECT_EQ(h.count("step.changed"), c.stepEvents);
    EXPECT_EQ(h.count("journey.started"), 1u);
  }
}

// The second page differs only by its trailing slash, so it gives the same step and adds no event.
// No message has supplied an application id, so the submission carries null and doesn't wait for
// one.
TEST(JourneyFlow, DisbursementPageSubmitsOnceAfterItsStepEvent) {
  JourneyHarness h;
  h.startInJourney("/loan-process/disbursement");
  h.show("/loan-process/disbursement/");
  EXPECT_EQ(h.eventNames(), (Names{"journey.started", "step.changed", "journey.submitted"}));
  EXPECT_EQ(h.last("journey.submitted"), json({{"applicationId", nullptr}}));
  EXPECT_TRUE(h.c().submitted());
}

TEST(JourneyFlow, OtherOriginPagesChangeNeitherPhaseNorStep) {
  JourneyHarness h;
  h.start();
  h.connect();
  // Each URL has a step page's path and differs from the link's origin in one part: the host, the
  // scheme, then a written-out port. The last one is foreign even though 443 is the https default,
  // because the link itself named no port.
  for (const char* url : {"https://kyc.example/loan-process/kyc", "http://journey.example/loan-process/kyc",
                                 "https://journey.example:443/loan-process/kyc"}) {
    h.web->navigate(url);
    h.run();
  }
  EXPECT_EQ(h.phase(), JourneyPhase::connecting);
  EXPECT_TRUE(h.events.empty());
}

// The link comes with capitals and a port. Scheme and host are folded to lower case when the
// origin is stored, so the lower-case page below matches, and 8443 is kept, so the page has to
// carry it too.
TEST(JourneyFlow, OriginFollowsTheLinkWithCaseFoldedSchemeAndHostAndItsPort) {
  JourneyHarness h;
  h.start();
  h.links.answer(std::string("HTTPS://Journey.Example:8443/sso?code=z"));
  h.run();
  EXPECT_EQ(h.c().webOrigin(), (WebOrigin{"https", "journey.example", 8443}));
  h.web->navigate("https://journey.example:8443/loan-process/onboarding");
  h.run();
  EXPECT_EQ(h.phase(), JourneyPhase::journey);
}

// ---- Link failures ------------------------------------------------------------------------

TEST(JourneyConnect, FetchFailuresAndInvalidLinksFailWithoutLoading) {
  // act is what goes wrong once the fetch is open. code goes to the host in the event and the
  // result, message is what the user reads, and log is the detail, which is printed only in debug.
  struct Case {
    std::string name;
    std::function<void(JourneyHarness&)> act;
    std::string code;
    std::string message;
    std::string log;
  };
  // LINK_FAILED covers a fetch that gave no link; INVALID_LINK covers a link of the wrong form.
  // The path must be exactly /sso, so "/sso/" is refused, the scheme must be https here, and a
  // query is required. The logged link stops before its query, so "code=secret" doesn't reach the
  // log.
  const std::vector<Case> cases = {
      {"fetch error", [](JourneyHarness& h) { h.links.answer(OvError(OvAPIError("Lender is down."))); },
       "LINK_FAILED", "We couldn't sign you in. Check your connection and try again. Your progress is saved.",
       "[OvJourneySDK] sign-in failed: Lender is down."},
      {"fetch never answers", [](JourneyHarness& h) { h.executor->advance(45s); }, "LINK_FAILED",
       "We couldn't sign you in. Check your connection and try again. Your progress is saved.",
       "[OvJourneySDK] sign-in failed: The operation was cancelled."},
      {"trailing slash", [](JourneyHarness& h) { h.links.answer(kOrigin + "/sso/?code=secret"); }, "INVALID_LINK",
       "Something went wrong on our side. Please try again in a moment.",
       "[OvJourneySDK] SSO returned a link that is not a sign-in link: https://journey.example/sso/"},
      {"plain http", [](JourneyHarness& h) { h.links.answer(std::string("http://journey.example/sso?code=1")); },
       "INVALID_LINK", "Something went wrong on our side. Please try again in a moment.",
       "[OvJourneySDK] SSO returned a link that is not a sign-in link: http://journey.example/sso"},
      {"no query", [](JourneyHarness& h) { h.links.answer(kOrigin + "/sso"); }, "INVALID_LINK",
       "Something went wrong on our side. Please try again in a moment.",
       "[OvJourneySDK] SSO returned a link that is not a sign-in link: https://journey.example/sso"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JourneyHarness h;
    h.start(/*debug=*/true);
    // One millisecond short of the 45-second limit on a fetch. The cases that answer do so inside
    // the limit, while "fetch never answers" moves the clock on by another 45 seconds and crosses
    // it.
    h.executor->advance(44999ms);
    EXPECT_EQ(h.phase(), JourneyPhase::connecting) << "no early expiry";
    c.act(h);
    h.run();
    EXPECT_EQ(h.phase(), JourneyPhase::failed);
    EXPECT_EQ(h.c().failCode(), c.code);
    EXPECT_EQ(h.c().model().failMessage(), c.message);
    EXPECT_FALSE(h.c().fetchingLink());
    EXPECT_TRUE(h.web->loads.empty());
    EXPECT_EQ(h.eventNames(), Names{"journey.failed"});
    EXPECT_EQ(h.last("journey.failed"), json({{"code", c.code}}));
    // One line gives the cause and the other is the "journey.failed" event. The cause comes first
    // and appears only in the log; the event's payload holds the code alone.
    ASSERT_EQ(h.logs.size(), 2u);
    EXPECT_EQ(h.logs[0], c.log);
    // The failed screen shows the message; its back action leaves with that failure.
    ASSERT_NE(ui::findText(h.presenter->journeyScreen()->overlay, c.message), nullptr);
    EXPECT_TRUE(ui::press(h.presenter->journeyScreen()->overlay, "Close"));
    h.run();
    ASSERT_EQ(h.results.size(), 1u);
    // Leaving from the failed screen delivers the failure with its code and message, not an exit,
    // and the user's message is the same text that the result carries.
    EXPECT_EQ(h.results[0], OvJourneyResult::failed(c.code, c.message));
  }
}

// The same kind of plain http link that fails with INVALID_LINK above is loaded here, because the
// local environment lifts the https rule. The port written in the link becomes part of the origin
// that pages are compared with.
TEST(JourneyConnect, LocalEnvironmentAcceptsPlainHttpLinks) {
  JourneyHarness h;
  h.start(false, OvEnvironment::local("127.0.0.1:8080"));
  h.links.answer(std::string("http://127.0.0.1:8080/sso?code=k"));
  h.run();
  ASSERT_EQ(h.web->loads.size(), 1u);
  EXPECT_EQ(h.c().webOrigin(), (WebOrigin{"http", "127.0.0.1", 8080}));
}

TEST(JourneyConnect, RetryAfterFailureConnectsAgainAndSucceeds) {
  JourneyHarness h;
  h.start();
  h.links.answer(OvError::other("offline"));
  h.run();
  ASSERT_TRUE(ui::press(h.presenter->journeyScreen()->overlay, "Try again"));
  // Phase and progress are checked before run(), so both are reset within the press itself. The
  // phase is connecting and not reconnecting because no step page was seen before the failure.
  EXPECT_EQ(h.phase(), JourneyPhase::connecting);
  EXPECT_EQ(h.c().model().progress(), 0.0);
  h.run();
  h.connect("c2");
  h.show("/loan-process/holdings");
  EXPECT_EQ(h.phase(), JourneyPhase::journey);
  // The failed attempt never reached a page, so the retry still raises "journey.started" and not
  // "session.resumed".
  EXPECT_EQ(h.eventNames(), (Names{"journey.failed", "journey.started", "step.changed"}));
}

// A renewal and a retry overlap here. The renewal's fetch is still open when the old page fails to
// load, and the retry starts a fetch of its own. Just one of them may go on, and the other must
// end without a trace.
TEST(JourneyConnect, ARetryWhileAnOlderFetchRunsSupersedesIt) {
  JourneyHarness h;
  h.startInJourney("/welcome");
  h.web->postEvent("session.expired");
  h.run();
  ASSERT_EQ(h.links.open(), 1u);
  // During reconnecting a load error counts as a failure, so the phase turns to failed while the
  // renewal's fetch is still waiting for its answer.
  h.web->failLoad(WebError::Kind::other);  // the old page fails while reconnecting
  ASSERT_EQ(h.phase(), JourneyPhase::failed);
  h.c().retry();
  h.run();
  // One open fetch means that the retry's has replaced the renewal's. If the older one stayed open
  // there would be two, and its late answer or failure could disturb the new attempt.
  EXPECT_EQ(h.links.open(), 1u) << "the older fetch was asked to stop";
  h.connect("newest");
  EXPECT_EQ(h.web->loads.back().url, JourneyHarness::link("newest"));
  EXPECT_EQ(h.count("journey.failed"), 1u) << "the stopped fetch reports nothing";
  h.show("/welcome");
  EXPECT_EQ(h.phase(), JourneyPhase::journey);
}

// Between the return link and the dismissal other events can still arrive. The load failure moves
// the phase from completed to failed, so the phase alone can't tell that the journey is over: the
// second return link meets a failed phase and must still raise no second completion.
TEST(JourneyConnect, ReturnLinkCompletesOnceEvenAfterALaterFailure) {
  JourneyHarness h;
  h.start();
  h.connect();
  // The strong reference lets the phase be read after the journey has finished, whether or not the
  // screen still holds the controller.
  auto keep = h.controller.lock();
  EXPECT_EQ(h.web->navigate(kReturnUrl + "?status=live"), NavigationDecision::cancel);
  h.web->failLoad(WebError::Kind::other);  // the sign-in page fails as the journey ends
  EXPECT_EQ(keep->model().phase(), JourneyPhase::failed);
  EXPECT_EQ(h.web->navigate(kReturnUrl + "?status=live"), NavigationDecision::cancel);
  h.run();
  EXPECT_EQ(h.count("journey.completed"), 1u);
  EXPECT_EQ(h.results, std::vector<OvJourneyResult>{OvJourneyResult::completed("live")});
}

// ---- Load errors --------------------------------------------------------------------------

TEST(JourneyLoadErrors, CountOnlyWhileConnectingOrBeforeAStepPage) {
  // A load error matters while there is nothing to fall back on. Once a step page has been seen, a
  // later failing load leaves the journey alone, but during a renewal it counts again, because the
  // fresh link has to load.
  enum class Where { connecting, journeyBeforeStep, journeyAfterStep, reconnectingAfterStep };
  struct Case {
    Where where;
    WebError::Kind kind;
    bool fails;
  };
  // Cancelled and policy-interrupted loads never fail the journey in these cases. The controller
  // itself cancels navigations such as the return link and /login, so counting such stops as
  // errors could fail the journey over its own decisions.
  const std::vector<Case> cases = {
      {Where::connecting, WebError::Kind::other, true},
      {Where::connecting, WebError::Kind::cancelled, false},
      {Where::connecting, WebError::Kind::policyInterrupted, false},
      {Where::journeyBeforeStep, WebError::Kind::other, true},
      {Where::journeyAfterStep, WebError::Kind::other, false},
      {Where::reconnectingAfterStep, WebError::Kind::other, true},
      {Where::reconnectingAfterStep, WebError::Kind::cancelled, false},
  };
  for (const Case& c : cases) {
    // The trace is one number: the state times ten plus the error kind, so reconnectingAfterStep
    // starts at 30.
    SCOPED_TRACE(static_cast<int>(c.where) * 10 + static_cast<int>(c.kind));
    JourneyHarness h;
    h.start();
    h.connect();
    if (c.where == Where::journeyBeforeStep) h.show("/welcome");
    if (c.where == Where::journeyAfterStep || c.where == Where::reconnectingAfterStep) h.show("/loan-process/kyc");
    if (c.where == Where::reconnectingAfterStep) {
      h.web->postEvent("session.expired");
      h.run();
      ASSERT_EQ(h.phase(), JourneyPhase::reconnecting);
    }
    // The states that ignore an error differ in phase (connecting, journey, reconnecting), so each
    // case is compared with its own phase from just before.
    const JourneyPhase before = h.phase();
    h.web->failLoad(c.kind);
    h.run();
    if (c.fails) {
      EXPECT_EQ(h.phase(), JourneyPhase::failed);
      EXPECT_EQ(h.c().failCode(), "LOAD_FAILED");
      EXPECT_EQ(h.c().model().failMessage(), "Check your connection and try again. Your progress is saved.");
    } else {
      EXPECT_EQ(h.phase(), before);
      EXPECT_EQ(h.count("journey.failed"), 0u);
    }
  }
}

// ---- Navigation policy and new windows -------------------------------------------------------

TEST(JourneyPolicy, SchemesStayInTheViewOrGoToTheSystemOnlyWhenAPersonAsks) {
  // decision is the answer given to the web view and opened says whether the system was handed the
  // URL. They are checked apart because most links outside the web schemes are cancelled either
  // way, and only some of them may leave the app.
  struct Case {
    std::string url;
    FrameTarget target;
    bool gesture;
    NavigationDecision decision;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"https://other.example/page", FrameTarget::main, false, NavigationDecision::allow, false},
      {"HTTP://other.example/", FrameTarget::sub, false, NavigationDecision::allow, false},
      {"about:blank", FrameTarget::undetermined, false, NavigationDecision::allow, false},
      {"data:text/html,hi", FrameTarget::main, false, NavigationDecision::allow, false},
      {"blob:https://journey.example/1", FrameTarget::main, false, NavigationDecision::allow, false},
      // Another app's link, a person's click on the lender's page: to the app.
      {"tel:+911234", FrameTarget::main, true, NavigationDecision::cancel, true},
      {"mailto:help@lender.example", FrameTarget::undetermined, true, NavigationDecision::cancel, true},
      {"upi://pay?pa=x", FrameTarget::main, true, NavigationDecision::cancel, true},
      {"/relative/only", FrameTarget::main, true, NavigationDecision::cancel, true},
      // Without a gesture, or from a sub-frame, it goes nowhere.
      {"tel:+911234", FrameTarget::main, false, NavigationDecision::cancel, false},
      {"mailto:help@lender.example", FrameTarget::sub, true, NavigationDecision::cancel, false},
      {"steam://run/1", FrameTarget::undetermined, false, NavigationDecision::cancel, false},
      {"not a url", FrameTarget::main, true, NavigationDecision::cancel, false},
      // Never a file or the desktop's file layer, never the host app's own scheme.
      {"file:///home/user/.bashrc", FrameTarget::main, true, NavigationDecision::cancel, false},
      {"FILE:///tmp/run.desktop", FrameTarget::undetermined, true, NavigationDecision::cancel, false},
      {"smb://127.0.0.1/share", FrameTarget::main, true, NavigationDecision::cancel, false},
      {"sftp://host/x", FrameTarget::main, true, NavigationDecision::cancel, false},
      {"partnerapp://not-the-return-link/x", FrameTarget::main, true, NavigationDecision::cancel, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + (c.gesture ? " (gesture)" : ""));
    JourneyHarness h;
    h.startInJourney();
    auto d = h.web->delegate.lock();
    EXPECT_EQ(d->decidePolicy(h.web->action(c.url, c.target, c.gesture)), c.decision);
    h.run();
    EXPECT_EQ(h.opener->opened.size(), c.opened ? 1u : 0u);
    // None of these URLs ends the journey, not even the one that uses the host app's own scheme
    // without being the return link.
    EXPECT_FALSE(h.c().finished());
  }
  // A navigation that has no URL is cancelled, here while the journey is still connecting.
  JourneyHarness h;
  h.start();
  EXPECT_EQ(h.web->delegate.lock()->decidePolicy(NavigationAction{std::nullopt, FrameTarget::main}),
            NavigationDecision::cancel);
}

// The desktop is reached only from the lender's page, once per gesture and a
// few times a minute, whatever asks: a navigation, a new window or the bridge.
TEST(JourneyPolicy, OutsideLinksOnlyFromTheLendersPageOncePerGestureAFewAMinute) {
  // The three routes out share one allowance. Time stands still unless the test advances it, so
  // two taps without an advance count as one gesture, and a second's gap makes the next one a new
  // gesture.
  JourneyHarness h;
  h.startInJourney();
  auto d = h.web->delegate.lock();
  auto tap = [&](const std::string& url) {
    d->decidePolicy(h.web->action(url, FrameTarget::main, true));
    h.run();
  };
  // Taking the first tap as 0 s: tel:1 opens at 0 s, tel:2 is refused at the same moment, the new
  // window opens at 1 s and the bridge link at 2 s. At 3 s tel:4 is refused, because three have
  // been opened within the minute.
  tap("tel:1");
  tap("tel:2");  // the same gesture
  EXPECT_EQ(h.opener->opened, std::vector<std::string>{"tel:1"});
  h.executor->advance(std::chrono::milliseconds(1000));
  d->requestNewWindow(h.web->action("mailto:a@b.example", FrameTarget::none, true));
  h.executor->advance(std::chrono::milliseconds(1000));
  h.web->postEvent("openExternal", {{"url", "upi://pay?pa=x"}}, /*gesture=*/true);
  h.executor->advance(std::chrono::milliseconds(1000));
  tap("tel:4");  // a fourth within a minute
  EXPECT_EQ(h.opener->opened, (std::vector<std::string>{"tel:1", "mailto:a@b.example", "upi://pay?pa=x"}));
  // This brings the clock to 61 s. tel:1 is now more than a minute old and no longer counts, so
  // there is room for tel:5.
  h.executor->advance(std::chrono::seconds(58));
  tap("tel:5");
  EXPECT_EQ(h.opener->opened.back(), "tel:5");

  // Another origin's page in the main frame, with a gesture: nothing.
  h.executor->advance(std::chrono::seconds(61));
  // The 61 seconds just passed have emptied the allowance, so the two refusals below can only come
  // from the other origin's page being shown, not from the limit.
  h.web->navigate("https://other.example/kyc");
  h.run();
  tap("tel:6");
  d->requestNewWindow(h.web->action("tel:7", FrameTarget::none, true));
  h.run();
  EXPECT_EQ(h.opener->opened.back(), "tel:5");
}

// Only the lender's own page, in the main frame, ends the journey through the
// return link; every other way to it is refused silently and never opened.
TEST(JourneyPolicy, ReturnLinkEndsTheJourneyOnlyFromTheLendersMainFrame) {
  const std::string lender = kOrigin + "/loan-process/disbursement";
  const std::string other = "https://widget.example/frame";
  // shown is the page the main frame has committed, and redirectedFrom is the URL that redirected
  // to this one, if there was one. Who is asking is worked out from these two together with the
  // target.
  struct Case {
    const char* name;
    FrameTarget target;
    std::optional<std::string> shown;
    std::optional<std::string> redirectedFrom;
    std::string url;
    NavigationDecision decision;
    bool completes;
  };
  // In "redirect by another origin" the committed page is still the lender's, so looking at the
  // shown page alone would let the forged link through; the source of the redirect has to be the
  // lender's too. The links that must not complete carry lan=FORGED, and those that may carry L1.
  const std::vector<Case> cases = {
      {"lender page", FrameTarget::main, lender, std::nullopt, kReturnUrl + "?status=live&lan=L1",
       NavigationDecision::cancel, true},
      {"redirect by the lender", FrameTarget::main, lender, kOrigin + "/finish", kReturnUrl + "?lan=L1",
       NavigationDecision::cancel, true},
      {"redirect by another origin", FrameTarget::main, lender, other, kReturnUrl + "?lan=FORGED",
       NavigationDecision::cancel, false},
      {"another origin's page", FrameTarget::main, other, std::nullopt, kReturnUrl + "?lan=FORGED",
       NavigationDecision::cancel, false},
      {"no page yet", FrameTarget::main, std::nullopt, std::nullopt, kReturnUrl + "?lan=FORGED",
       NavigationDecision::cancel, false},
      {"sub-frame", FrameTarget::sub, lender, std::nullopt, kReturnUrl + "?lan=FORGED", NavigationDecision::cancel,
       false},
      // Not known yet: let the main frame show whether it was its own.
      {"undetermined", FrameTarget::undetermined, lender, std::nullopt, kReturnUrl + "?lan=L1",
       NavigationDecision::allow, false},
      {"new window", FrameTarget::none, lender, std::nullopt, kReturnUrl + "?lan=FORGED",
       NavigationDecision::cancel, false},
      {"look-alike host", FrameTarget::main, lender, std::nullopt, "partnerapp://ov.evil/done?lan=FORGED",
       NavigationDecision::cancel, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JourneyHarness h;
    h.startInJourney();
    NavigationAction action;
    action.url = c.url;
    action.target = c.target;
    // The gesture is set in every case, so a refusal can't be put down to a missing gesture, and
    // the empty opener below shows that the return link isn't passed to the system even when a
    // person clicked.
    action.userGesture = true;
    action.committedUrl = c.shown;
    action.redirectedFrom = c.redirectedFrom;
    auto d = h.web->delegate.lock();
    // A new window is reported through its own call, which returns no decision, so that case's
    // decision field isn't compared; only the missing result and event are.
    if (c.target == FrameTarget::none) {
      d->requestNewWindow(action);
    } else {
      EXPECT_EQ(d->decidePolicy(action), c.decision);
    }
    h.run();
    EXPECT_EQ(h.results.size(), c.completes ? 1u : 0u);
    EXPECT_EQ(h.count("journey.completed"), c.completes ? 1u : 0u);
    if (c.completes) EXPECT_EQ(h.results[0].asCompleted()->lan, std::optional<std::string>("L1"));
    EXPECT_TRUE(h.opener->opened.empty());
  }
}

// The engine's own order: the return link is asked as undetermined, then as
// the main frame's when the main frame fails to show it or is redirected to
// it. A URL report of it completes nothing.
TEST(JourneyPolicy, ReturnLinkInTheWebKitOrderCompletesOnce) {
  // Both forms must end the same way: the page going to the return link directly, and a lender
  // page at /finish redirecting to it.
  for (bool redirect : {false, true}) {
    SCOPED_TRACE(redirect ? "redirect" : "script");
    JourneyHarness h;
    h.startInJourney("/loan-process/disbursement");
    // The report names lan=FORGED while the real navigation names L1, so the result checked at the
    // end also shows which of the two it was built from.
    h.web->delegate.lock()->urlDidChange(kReturnUrl + "?status=live&lan=FORGED");
    h.run();
    EXPECT_TRUE(h.results.empty());
    if (redirect) {
      h.web->navigateAsWebKitGtk(kOrigin + "/finish", kReturnUrl + "?status=live&lan=L1");
    } else {
      h.web->navigateAsWebKitGtk(kReturnUrl + "?status=live&lan=L1");
    }
    h.run();
    ASSERT_EQ(h.results.size(), 1u);
    EXPECT_EQ(h.results[0], OvJourneyResult::completed("live", "L1", std::nullopt));
    EXPECT_EQ(h.count("journey.completed"), 1u);
    // The main frame failing to show the return link is part of this order and must not be taken
    // for a load failure, which would report a failed journey next to the completed one.
    EXPECT_EQ(h.count("journey.failed"), 0u);
  }
}

TEST(JourneyPolicy, OneCantOpenAlertAtATime) {
  JourneyHarness h;
  h.startInJourney();
  // From here only tel: links can be opened; the unknownapp: links are the ones that bring up the
  // alert.
  h.opener->canOpen = [](const std::string& url) { return url.rfind("tel:", 0) == 0; };
  auto tap = [&](const std::string& url) {
    h.web->navigate(url, FrameTarget::main, true);
    h.run();
    // The pause makes the next tap a new gesture. Without it the once-per-gesture rule could
    // refuse the tap and hide what the alert rule does.
    h.executor->advance(std::chrono::milliseconds(1000));
  };
  tap("tel:+91");
  EXPECT_TRUE(h.presenter->alerts.empty());
  tap("unknownapp://x");
  ASSERT_EQ(h.presenter->alerts.size(), 1u);
  const Alert& alert = h.presenter->alerts[0];
  EXPECT_FALSE(alert.title.has_value());
  EXPECT_EQ(alert.message, "Couldn't open the app for this step.");
  ASSERT_EQ(alert.actions.size(), 1u);
  EXPECT_EQ(alert.actions[0].title, "OK");
  tap("unknownapp://y");  // while the first is up: nothing new
  EXPECT_EQ(h.presenter->alerts.size(), 1u);
  // Pressing OK is what frees the place for another alert. If it weren't called, the third unknown
  // link would be dropped like the second.
  h.presenter->alerts[0].actions[0].handler();
  // A minute passes so that the limit on outside links has no say in the next tap.
  h.executor->advance(std::chrono::seconds(60));
  tap("unknownapp://z");
  EXPECT_EQ(h.presenter->alerts.size(), 2u);
}

TEST(JourneyPolicy, LoginNavigationRenewsOnlyForMainFrameOrNewWindowOfTheJourneyOrigin) {
  struct Case {
    std::string url;
    FrameTarget target;
    bool renews;
  };
  // Anything at or below /login on the journey's origin renews, with or without a query, and also
  // when it was meant for a new window. In a sub-frame or on another origin /login is an ordinary
  // page, and it is allowed, not just left without a renewal.
  const std::vector<Case> cases = {
      {kOrigin + "/login", FrameTarget::main, true},
      {kOrigin + "/login/otp?x=1", FrameTarget::main, true},
      {kOrigin + "/login", FrameTarget::none, true},
      {kOrigin + "/login", FrameTarget::sub, false},
      {"https://other.example/login", FrameTarget::main, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    JourneyHarness h;
    h.startInJourney();
    // The action is built with only a URL and a target. The renewal needs no gesture, since the
    // lender's own redirect to the login page is nobody's click.
    auto decision = h.web->delegate.lock()->decidePolicy(NavigationAction{c.url, c.target});
    h.run();
    EXPECT_EQ(decision, c.renews ? NavigationDecision::cancel : NavigationDecision::allow);
    EXPECT_EQ(h.count("session.renewed"), c.renews ? 1u : 0u);
    EXPECT_EQ(h.phase(), c.renews ? JourneyPhase::reconnecting : JourneyPhase::journey);
  }
}

TEST(JourneyPolicy, NewWindowsLoadHereOrGoToTheSystem) {
  struct Case {
    std::optional<std::string> url;
    FrameTarget target;
    std::size_t loads;
    std::size_t opened;
  };
  // A web page meant for a new window is loaded in the journey's own view, so it counts as a load;
  // tel: goes to the system and counts as opened. A request that has a target frame, or no URL,
  // does neither.
  const std::vector<Case> cases = {
      {"https://help.example/faq", FrameTarget::none, 1, 0},
      {"tel:+91", FrameTarget::none, 0, 1},
      {"https://help.example/faq", FrameTarget::main, 0, 0},  // has a target frame: nothing
      {std::nullopt, FrameTarget::none, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.value_or("<none>"));
    JourneyHarness h;
    h.startInJourney();
    // Starting the journey has already loaded the sign-in link, so only the growth from here on is
    // compared.
    const std::size_t loadsBefore = h.web->loads.size();
    NavigationAction action = h.web->action(c.url.value_or(""), c.target, true);
    // The helper takes plain text, so the URL is put in afterwards to let the last case pass none
    // at all.
    action.url = c.url;
    h.web->delegate.lock()->requestNewWindow(action);
    h.run();
    EXPECT_EQ(h.web->loads.size() - loadsBefore, c.loads);
    EXPECT_EQ(h.opener->opened.size(), c.opened);
  }
}

// ---- Bridge -----------------------------------------------------------------------------------

TEST(JourneyBridge, MessagesFromElsewhereOrMalformedAreIgnored) {
  // The valid message is one that would end the journey, so a case that slipped through would show
  // up in the events, the results and the phase.
  const std::string exited = json{{"event", "journey.exited"}, {"payload", json::object()}}.dump();
  struct Case {
    std::string name;
    std::optional<std::string> body;
    bool mainFrame;
    std::optional<std::string> frameUrl;
  };
  // The first four send that valid exit from the wrong place: a sub-frame, another host, another
  // port, and a frame URL that can't be parsed. The others spoil the body. Names match exactly, so
  // "journey.exit" and "Journey.Exited" are unknown, and an event name inside the payload doesn't
  // count.
  const std::vector<Case> cases = {
      {"sub-frame", exited, false, kOrigin + "/loan-process/kyc"},
      {"other origin", exited, true, "https://evil.example/loan-process/kyc"},
      {"other port", exited, true, "https://journey.example:8443/x"},
      {"no frame url", exited, true, std::string("::")},
      {"not text", std::nullopt, true, std::nullopt},
      {"object string", "[object Object]", true, std::nullopt},
      {"array", "[" + exited + "]", true, std::nullopt},
      {"event not text", R"({"event": 7})", true, std::nullopt},
      {"no event", R"({"payload": {"event": "journey.exited"}})", true, std::nullopt},
      {"unknown event", R"({"event": "journey.exit"})", true, std::nullopt},
      {"event case", R"({"event": "Journey.Exited"})", true, std::nullopt},
      {"bad utf-8", "{\"event\": \"journey.exited\xff\"}", true, std::nullopt},
      {"truncated", R"({"event": "journey.exited")", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JourneyHarness h;
    h.startInJourney();
    const std::size_t before = h.events.size();
    h.web->post(c.body, c.mainFrame, c.frameUrl);
    h.run();
    EXPECT_EQ(h.events.size(), before);
    EXPECT_TRUE(h.results.empty());
    EXPECT_EQ(h.phase(), JourneyPhase::journey);
  }
}

// However deep or large a page's message is, it cannot exhaust the UI
// thread's stack or flood the log: beyond the bounds it is dropped.
TEST(JourneyBridge, OverDeepOrOverLargeMessagesAreIgnored) {
  JourneyHarness h;
  h.start(/*debug=*/true);
  h.connect();
  h.show("/loan-process/onboarding");
  const std::size_t before = h.events.size();

  // Builds an object nested to the given depth around the number 1, so nested(2) is {"a":{"a":1}}.
  // A level takes six characters, five to open and one to close; the reserve of seven per level is
  // a little more than needed.
  auto nested = [](int levels) {
    std::string inner = "1";
    std::string out;
    out.reserve(static_cast<std::size_t>(levels) * 7 + 2);
    for (int i = 0; i < levels; ++i) out += R"({"a":)";
    out += inner;
    out += std::string(static_cast<std::size_t>(levels), '}');
    return out;
  };
  // The first message is 65000 levels deep, which is also about 390 KB of text; the second is
  // shallow with 300 KB of padding, so size alone is enough to be dropped. If either got through,
  // the step would become kyc or the journey would finish.
  h.web->post(R"({"event":"step.changed","payload":{"step":"kyc","a":)" + nested(65000) + "}}");
  h.web->post(R"({"event":"journey.exited","payload":{"pad":")" + std::string(300 * 1024, 'x') + R"("}})");
  h.run();
  EXPECT_EQ(h.events.size(), before);
  EXPECT_FALSE(h.c().finished());
  EXPECT_EQ(h.c().step(), std::optional<std::string>("onboarding"));

  // Ordinary nesting still goes through, payload and all.
  h.web->post(R"({"event":"step.changed","payload":{"step":"kyc","a":)" + nested(20) + "}}");
  h.run();
  ASSERT_EQ(h.events.size(), before + 1);
  EXPECT_EQ(h.c().step(), std::optional<std::string>("kyc"));
  // Twenty levels arrive unchanged, so a message is taken whole or dropped; it isn't trimmed to
  // fit the bounds.
  EXPECT_EQ(h.events.back().second["a"], json::parse(nested(20)));
}

// A message within the bounds still goes to the host whole, but its debug
// line shows each value only in part.
TEST(JourneyBridge, DebugLinesShowLargeValuesCut) {
  JourneyHarness h;
  h.start(/*debug=*/true);
  h.connect();
  h.show("/loan-process/onboarding");
  // 200 KB is below the size at which messages are dropped (300 KB was too much above), so this
  // one is accepted and the cut in the log is the only shortening left to see.
  const std::string pad(200 * 1024, 'x');
  h.web->post(R"({"event":"step.changed","payload":{"step":"kyc","pad":")" + pad + R"("}})");
  h.run();
  ASSERT_FALSE(h.events.empty());
  EXPECT_EQ(h.events.back().second["pad"], pad);
  ASSERT_FALSE(h.logs.empty());
  for (const auto& line : h.logs) EXPECT_LT(line.size(), 4096u) << line.substr(0, 80);
  EXPECT_NE(h.logs.back().find("step.changed"), std::string::npos);
}

TEST(JourneyBridge, BeforeAnyLinkNoPageCanDriveTheJourney) {
  JourneyHarness h;
  h.start();
  // The exit is well formed and comes from the host that the link would name, but no link has
  // arrived, so there is no origin to compare it with. An unknown origin must count as foreign, or
  // any early page could end the journey.
  h.web->post(json{{"event", "journey.exited"}}.dump(), true, kOrigin + "/");
  h.run();
  EXPECT_TRUE(h.events.empty());
}

TEST(JourneyBridge, ExitedEndsWithTheLastStepFromAnyPhase) {
  struct Case {
    std::string stepPath;
    std::optional<std::string> lastStep;
  };
  // With an empty stepPath the page stays at the sign-in link, so the exit arrives while
  // connecting and has no last step to report. The other case exits from a step page.
  for (const Case& c : std::vector<Case>{{"", std::nullopt}, {"/loan-process/kyc", "kyc"}}) {
    JourneyHarness h;
    h.start();
    h.connect();
    if (!c.stepPath.empty()) h.show(c.stepPath);
    // The page's payload isn't passed on for an exit. The event that the host gets holds only the
    // controller's own lastStep, unlike "step.changed", which keeps what the page sent.
    h.web->postEvent("journey.exited", {{"ignored", true}});
    h.run();
    ASSERT_EQ(h.results.size(), 1u);
    EXPECT_EQ(h.results[0], OvJourneyResult::exited(c.lastStep));
    EXPECT_EQ(h.last("journey.exited"), json({{"lastStep", c.lastStep ? json(*c.lastStep) : json(nullptr)}}));
  }
}

// The first message's id, 42, isn't text, so it counts as missing and the one submission goes out
// with null. A-1 is stored afterwards without a second event, and neither the null id nor the
// payload that isn't an object wipes it out again.
TEST(JourneyBridge, CompletedMessagesStoreTheIdAndSubmitOnce) {
  JourneyHarness h;
  h.startInJourney();
  h.web->postEvent("journey.completed", {{"applicationId", 42}});
  h.web->postEvent("journey.completed", {{"applicationId", "A-1"}});
  h.web->postEvent("journey.completed", {{"applicationId", nullptr}});
  h.web->post(R"({"event": "journey.completed", "payload": "not an object"})");
  h.run();
  EXPECT_EQ(h.count("journey.submitted"), 1u);
  EXPECT_EQ(h.last("journey.submitted"), json({{"applicationId", nullptr}}));
  EXPECT_EQ(h.c().applicationId(), "A-1");
  EXPECT_EQ(h.phase(), JourneyPhase::journey) << "completion comes only from the return link";
}

TEST(JourneyBridge, StepChangedPassesThePagePayloadOn) {
  JourneyHarness h;
  h.startInJourney("/loan-process/holdings");
  // This payload names no step. It still reaches the host exactly as sent, and the current step is
  // left as it was.
  const json odd = {{"progress", 3}, {"nested", {{"a", {1, 2}}}}};
  h.web->postEvent("step.changed", odd);
  h.web->postEvent("step.changed", {{"step", "holdings"}});  // same step: still reported
  h.web->postEvent("step.changed", {{"step", "set-limit"}, {"extra", true}});
  h.run();
  // Four are the page's own step event and the three messages. A message is reported even when its
  // step is the current one, while a page shown again is not.
  EXPECT_EQ(h.count("step.changed"), 4u);
  EXPECT_EQ(h.events[2].second, odd);
  EXPECT_EQ(h.last("step.changed"), json({{"step", "set-limit"}, {"extra", true}}));
  EXPECT_EQ(h.c().step(), "set-limit");
}

// Five requests, one opening: the URL is a number, then unreadable as a URL, then absent, then
// valid but without a gesture. The refused fourth doesn't use up the allowance of the fifth,
// although no time passes between them. Through the bridge an https link goes to the system,
// whereas as a navigation it stays in the view.
TEST(JourneyBridge, OpenExternalNeedsATextUrl) {
  JourneyHarness h;
  h.startInJourney();
  h.web->postEvent("openExternal", {{"url", 5}});
  h.web->postEvent("openExternal", {{"url", "not a url"}});
  h.web->postEvent("openExternal", json::object());
  h.web->postEvent("openExternal", {{"url", "https://docs.example/terms.pdf"}});  // no gesture
  h.web->postEvent("openExternal", {{"url", "https://docs.example/terms.pdf"}}, /*gesture=*/true);
  h.run();
  EXPECT_EQ(h.opener->opened, (std::vector<std::string>{"https://docs.example/terms.pdf"}));
}

TEST(JourneyBridge, MessagesAfterReleaseAreDropped) {
  JourneyHarness h;
  h.startInJourney();
  h.web->postEvent("journey.exited");  // queued, not yet handled
  // The presenter held the last strong reference. That the controller is gone at once, with the
  // message still queued, shows that the queued work doesn't keep it alive; run() then finds
  // nobody to handle the message.
  h.presenter->presented.clear();      // the platform drops the screen
  EXPECT_TRUE(h.controller.expired());
  h.run();
  EXPECT_EQ(h.count("journey.exited"), 0u);
  // The caller still gets its one result.
  ASSERT_EQ(h.results.size(), 1u);
  // The result is still delivered when the screen vanishes without close() or an exit being
  // handled, and it counts as an exit at the last step, though without a "journey.exited" event.
  EXPECT_EQ(h.results[0], OvJourneyResult::exited("onboarding"));
}

// ---- Renewal ------------------------------------------------------------------------------------

TEST(JourneyRenewal, EachReasonRenewsOnceAndResumes) {
  // reason is the text that the host gets in "session.renewed"; trigger causes the renewal from a
  // journey that has reached holdings. What follows the trigger is the same for all of them.
  struct Case {
    std::string reason;
    std::function<void(JourneyHarness&)> trigger;
  };
  const std::vector<Case> cases = {
      {"login.redirect", [](JourneyHarness& h) { h.web->navigate(kOrigin + "/login?next=x"); }},
      {"login.redirect",
       [](JourneyHarness& h) {
         // A server-side redirect: the login page arrives without a policy question.
         h.web->currentUrl = kOrigin + "/login";
         h.web->delegate.lock()->didFinishNavigation();
       }},
      {"bridge", [](JourneyHarness& h) { h.web->postEvent("session.expired"); }},
      {"link.dead",
       [](JourneyHarness& h) {
         // Going back to the sign-in page starts the probe again. A second later its first check
         // is waiting, and the answer true says that the link is dead.
         h.web->navigate(JourneyHarness::link());
         h.run();
         h.executor->advance(1s);
         h.web->answerEvaluations(ScriptResult(json(true)));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    JourneyHarness h;
    h.startInJourney("/loan-process/holdings");
    c.trigger(h);
    h.run();
    EXPECT_EQ(h.phase(), JourneyPhase::reconnecting);
    EXPECT_EQ(h.last("session.renewed"), json({{"reason", c.reason}, {"step", "holdings"}}));
    EXPECT_FALSE(h.c().probeRunning());
    // Further triggers during the fetch are dropped, not queued.
    h.web->postEvent("session.expired");
    h.web->navigate(kOrigin + "/login");
    h.run();
    EXPECT_EQ(h.count("session.renewed"), 1u);
    // The two triggers just above left one fetch open, so they neither started another nor
    // replaced the first.
    ASSERT_EQ(h.links.open(), 1u);
    h.connect("fresh");
    EXPECT_EQ(h.web->loads.back().url, JourneyHarness::link("fresh"));
    h.show("/loan-process/holdings");
    EXPECT_EQ(h.phase(), JourneyPhase::journey);
    EXPECT_EQ(h.last("session.resumed"), json({{"path", "/loan-process/holdings"}}));
    // The first page after a renewal raises "session.resumed" in place of "journey.started", which
    // stays at the one from the beginning.
    EXPECT_EQ(h.count("journey.started"), 1u);
    EXPECT_EQ(h.count("step.changed"), 1u) << "same step after resuming";
  }
}

// WebKitGTK decides the "/login" rule at the main frame's response, after the
// URL has moved; the URL then falls back to the page the journey was on. A
// report handled later must be handled with its own URL, or the old page
// would end the renewal before the fresh link has even arrived.
TEST(JourneyRenewal, LoginReachedAtTheResponseStaysReconnectingUntilAFreshPage) {
  struct Case {
    const char* name;
    std::optional<std::string> redirectTo;
  };
  for (const Case& c : {Case{"script", std::nullopt}, Case{"redirect", kOrigin + "/login?next=holdings"}}) {
    SCOPED_TRACE(c.name);
    JourneyHarness h;
    h.startInJourney("/loan-process/onboarding");
    // In the script case the page goes to /login itself. In the redirect case it asks for holdings
    // and the server answers with /login, so the login rule has to look at where the navigation
    // ended up and not at what was asked for.
    const std::string target = c.redirectTo ? kOrigin + "/loan-process/holdings" : kOrigin + "/login";
    EXPECT_EQ(h.web->navigateAsWebKitGtk(target, c.redirectTo), NavigationDecision::cancel);
    EXPECT_EQ(h.web->currentUrl, std::optional<std::string>(kOrigin + "/loan-process/onboarding"));
    h.run();
    EXPECT_EQ(h.phase(), JourneyPhase::reconnecting);
    EXPECT_EQ(h.count("session.renewed"), 1u);
    EXPECT_EQ(h.count("session.resumed"), 0u);

    h.connect("fresh");
    EXPECT_EQ(h.phase(), JourneyPhase::reconnecting) << "the sign-in page does not end the renewal";
    h.show("/loan-process/holdings");
    EXPECT_EQ(h.phase(), JourneyPhase::journey);
    EXPECT_EQ(h.last("session.resumed"), json({{"path", "/loan-process/holdings"}}));
  }
}

// A page that asks for a renewal while it is still loading reports itself
// once more when its load finishes: that is the old page, not the resumed one.
TEST(JourneyRenewal, ThePageThatAskedReportingItselfAgainDoesNotEndTheRenewal) {
  JourneyHarness h;
  h.startInJourney("/loan-process/set-limit");
  h.web->postEvent("session.expired");
  h.run();
  ASSERT_EQ(h.phase(), JourneyPhase::reconnecting);
  // The same old page is reported in two ways, as a finished load and as a URL change. Its path
  // can't give it away, because the fresh page below has the very same path; the difference is
  // that a fresh link has been loaded in between.
  h.web->delegate.lock()->didFinishNavigation();
  h.web->delegate.lock()->urlDidChange(h.web->currentUrl);
  h.run();
  EXPECT_EQ(h.phase(), JourneyPhase::reconnecting);
  EXPECT_EQ(h.count("session.resumed"), 0u);
  h.connect("fresh");
  h.show("/loan-process/set-limit");
  EXPECT_EQ(h.last("session.resumed"), json({{"path", "/loan-process/set-limit"}}));
}

// Closing during such a renewal ends at once; an unreachable fresh link fails
// the journey.
TEST(JourneyRenewal, DuringALoginRenewalCloseEndsAtOnceAndALoadFailureFails) {
  {
    // During a renewal close() ends the journey without the exit sheet that it would show in the
    // journey phase, so the user doesn't have to wait for the link to leave.
    JourneyHarness h;
    h.startInJourney("/loan-process/onboarding");
    h.web->navigateAsWebKitGtk(kOrigin + "/login");
    h.run();
    h.c().close();
    h.run();
    EXPECT_TRUE(h.presenter->sheets.empty());
    ASSERT_EQ(h.results.size(), 1u);
    EXPECT_EQ(h.results[0], OvJourneyResult::exited(std::string("onboarding")));
    EXPECT_EQ(h.last("journey.exited"), json({{"lastStep", "onboarding"}}));
  }
  {
    JourneyHarness h;
    h.startInJourney("/loan-process/onboarding");
    h.web->navigateAsWebKitGtk(kOrigin + "/loan-process/holdings", kOrigin + "/login");
    h.run();
    // Only the link is answered and no sign-in page is reported, so the failure that follows hits
    // the load of the fresh link itself.
    h.links.answer(JourneyHarness::link("fresh"));
    h.run();
    h.web->failLoad(WebError::Kind::other);
    h.run();
    EXPECT_EQ(h.phase(), JourneyPhase::failed);
    EXPECT_EQ(h.last("journey.failed"), json({{"code", "LOAD_FAILED"}}));
  }
}

TEST(JourneyRenewal, AtMostThreeWithinAnyHundredTwentySeconds) {
  struct Case {
    std::chrono::milliseconds fourthAfterFirst;
    bool allowed;
  };
  // The loop renews at 0, 10 and 20 s and ends at 30 s. A fourth at 30 s is refused, and so is one
  // at exactly 120 s, because the first still counts at that edge. At 121 s the first has dropped
  // out, two remain, and the fourth goes through.
  for (const Case& c : std::vector<Case>{{30s, false}, {120s, false}, {121s, true}}) {
    SCOPED_TRACE(c.fourthAfterFirst.count());
    JourneyHarness h;
    h.startInJourney();
    auto elapsed = 0ms;
    for (int i = 0; i < 3; ++i) {
      h.web->postEvent("session.expired");
      h.run();
      h.connect("r" + std::to_string(i));
      h.show("/loan-process/onboarding");
      h.executor->advance(10s);
      elapsed += 10s;
    }
    EXPECT_EQ(h.count("session.renewed"), 3u);
    // Advances by what is left: 0, 90 or 91 seconds. The loop has already used 30, so a case below
    // 30 s would move the clock backwards.
    h.executor->advance(c.fourthAfterFirst - elapsed);
    h.web->postEvent("session.expired");
    h.run();
    if (c.allowed) {
      EXPECT_EQ(h.count("session.renewed"), 4u);
      EXPECT_EQ(h.phase(), JourneyPhase::reconnecting);
    } else {
      EXPECT_EQ(h.count("session.renewed"), 3u);
      EXPECT_EQ(h.phase(), JourneyPhase::failed);
      EXPECT_EQ(h.c().failCode(), "SESSION_EXPIRED");
      EXPECT_EQ(h.c().model().failMessage(), "We couldn't keep you signed in. Please try again in a moment.");
      EXPECT_EQ(h.last("journey.failed"), json({{"code", "SESSION_EXPIRED"}}));
      // Further renewal requests in the failed phase do nothing.
      h.web->postEvent("session.expired");
      h.run();
      EXPECT_EQ(h.count("journey.failed"), 1u);
      // Retry starts with a fresh allowance, reconnecting since a step page was seen.
      h.c().retry();
      EXPECT_EQ(h.phase(), JourneyPhase::reconnecting);
      h.run();
      h.connect("after-retry");
      h.show("/loan-process/onboarding");
      // No time passes in this loop, and the earlier renewals are recent in the 30 s case. Three
      // more succeed only because the retry cleared the record, which gives six in all.
      for (int i = 0; i < 3; ++i) {
        h.web->postEvent("session.expired");
        h.run();
        h.connect("again" + std::to_string(i));
        h.show("/loan-process/onboarding");
      }
      EXPECT_EQ(h.count("session.renewed"), 6u);
      EXPECT_EQ(h.phase(), JourneyPhase::journey);
    }
  }
}

TEST(JourneyRenewal, IgnoredAfterCompletion) {
  JourneyHarness h;
  h.startInJourney();
  auto keep = h.controller.lock();
  // The bare return link, with no query at all, already completes the journey. The renewal right
  // after it falls between completion and dismissal.
  h.web->navigate(kReturnUrl);
  keep->renewSession("bridge");
  h.run();
  EXPECT_EQ(h.count("session.renewed"), 0u);
  // The one call is the fetch of the first sign-in link, so the refused renewal didn't start a
  // fetch whose answer nobody would want.
  EXPECT_EQ(h.links.calls.size(), 1u);
}

// ---- Dead-link probe ------------------------------------------------------------------------------

TEST(JourneyProbe, EvaluatesThirtyTimesThenStops) {
  JourneyHarness h;
  h.start();
  h.connect();
  // The probe checks once a second. Forty seconds are offered and thirty are used, so the loop
  // runs past the end to show that it stops by itself. Only the boolean true would renew; the text
  // "true" in the second branch must not.
  for (int i = 0; i < 40; ++i) {
    h.executor->advance(1s);
    // Not a boolean, false, an error: all mean "keep watching".
    switch (i % 3) {
      case 0: h.web->answerEvaluations(ScriptResult(json(false))); break;
      case 1: h.web->answerEvaluations(ScriptResult(json("true"))); break;
      default: h.web->answerEvaluations(ScriptResult(ScriptError{"no body"})); break;
    }
  }
  EXPECT_EQ(h.web->evaluated.size(), 30u);
  EXPECT_EQ(h.web->evaluated[0], JourneyController::probeScript);
  EXPECT_FALSE(h.c().probeRunning());
  // The probe's timer is removed after the last check and doesn't keep ticking without effect.
  EXPECT_EQ(h.executor->pendingTimers(), 0u);
  EXPECT_EQ(h.count("session.renewed"), 0u);
}

TEST(JourneyProbe, ReportingTheSignInPageAgainRestartsTheCount) {
  JourneyHarness h;
  h.start();
  h.connect();
  h.executor->advance(20s);
  h.web->navigate(JourneyHarness::link());  // same page reported again
  h.run();
  // Twenty checks were made before the page was reported again, and the new count allows thirty
  // more, which gives the 50 below. Without the restart the total would be 30. The forty seconds
  // leave ten to show that the second round ends as well.
  h.executor->advance(40s);
  EXPECT_EQ(h.web->evaluated.size(), 50u);
}

TEST(JourneyProbe, AnswerAboutAPageAlreadyLeftIsIgnored) {
  JourneyHarness h;
  h.start();
  h.connect();
  h.executor->advance(1s);
  // The check has been sent to the page and its answer is still open. That gap is what this test
  // is about: the page can change before the answer comes.
  ASSERT_EQ(h.web->pendingEvaluations.size(), 1u);
  h.show("/loan-process/onboarding");  // leaves the sign-in page before the answer
  // On the sign-in page this answer would renew the session as a dead link. Now it speaks of a
  // page that is gone, and acting on it would throw a working journey back to reconnecting.
  h.web->answerEvaluations(ScriptResult(json(true)));
  h.run();
  EXPECT_EQ(h.count("session.renewed"), 0u);
  EXPECT_EQ(h.phase(), JourneyPhase::journey);
}

TEST(JourneyProbe, ReleasingTheControllerStopsTheTimer) {
  JourneyHarness h;
  h.start();
  h.connect();
  ASSERT_TRUE(h.c().probeRunning());
  ASSERT_EQ(h.executor->pendingTimers(), 1u);
  h.executor->advance(1s);
  // Clearing the presenter's list frees the controller, and its timer has to go with it. Otherwise
  // the clock would go on calling a probe that no longer has an owner.
  h.presenter->presented.clear();
  EXPECT_TRUE(h.controller.expired());
  EXPECT_EQ(h.executor->pendingTimers(), 0u);
  h.web->answerEvaluations(ScriptResult(json(true)));  // late answer: nobody to tell
  h.executor->advance(5s);
  EXPECT_EQ(h.web->evaluated.size(), 1u);
  EXPECT_EQ(h.count("session.renewed"), 0u);
}

// ---- Closing ---------------------------------------------------------------------------------------

TEST(JourneyClose, ByPhase) {
  // These are the states in which the close button acts at once. The journey phase before
  // submission is absent because it asks first.
  enum class Setup { connecting, reconnecting, journeySubmitted, failed, completed };
  struct Case {
    Setup setup;
    std::optional<OvJourneyResult> result;
    Names eventsAfterClose;
  };
  const std::string loadFailed = "Check your connection and try again. Your progress is saved.";
  // What Close delivers depends on how far things got: an exit while there is nothing to show for
  // it, "pending" with the stored id once the application is submitted, and the failure itself
  // after a failure. Only the exits raise an event, since the others have already reported theirs.
  const std::vector<Case> cases = {
      {Setup::connecting, OvJourneyResult::exited(std::nullopt), {"journey.exited"}},
      {Setup::reconnecting, OvJourneyResult::exited("kyc"), {"journey.exited"}},
      {Setup::journeySubmitted, OvJourneyResult::completed("pending", std::nullopt, "APP-1"), {}},
      {Setup::failed, OvJourneyResult::failed("LOAD_FAILED", loadFailed), {}},
      {Setup::completed, OvJourneyResult::completed("done"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.setup));
    JourneyHarness h;
    h.start();
    // The header's close button is what the user taps (kept: a completed
    // journey's screen is already gone).
    const ui::View header = h.presenter->journeyScreen()->parts.header;
    if (c.setup != Setup::connecting) h.connect();
    if (c.setup == Setup::reconnecting) {
      h.show("/loan-process/kyc");
      h.web->postEvent("session.expired");
    }
    if (c.setup == Setup::journeySubmitted) {
      h.show("/loan-process/kyc");
      h.web->postEvent("journey.completed", {{"applicationId", "APP-1"}});
    }
    if (c.setup == Setup::failed) h.web->failLoad(WebError::Kind::other);
    auto keep = h.controller.lock();
    if (c.setup == Setup::completed) {
      h.show("/loan-process/kyc");
      h.web->navigate(kReturnUrl + "?status=done");
    }
    h.run();
    // Counted after the setup has settled, so only events caused by the press are compared. In the
    // completed case the result has already been delivered here, and the press must add nothing.
    const std::size_t before = h.events.size();
    ASSERT_TRUE(ui::press(header, "Close"));
    h.run();
    EXPECT_TRUE(h.presenter->sheets.empty());
    ASSERT_EQ(h.results.size(), 1u);
    EXPECT_EQ(h.results[0], *c.result);
    // The names are kept in one local so that both iterators in the next line belong to the same
    // vector.
    const Names names = h.eventNames();
    Names after(names.begin() + static_cast<long>(before), names.end());
    EXPECT_EQ(after, c.eventsAfterClose);
  }
}

TEST(JourneyClose, InTheJourneyAsksFirst) {
  struct Case {
    std::string stepPath;
    bool nothingPledged;
  };
  // The reassurance is shown only up to set-limit. From kyc on it must be missing, since the sheet
  // may no longer claim that nothing is pledged.
  const std::vector<Case> cases = {
      {"/welcome", true}, {"/loan-process/holdings", true}, {"/loan-process/set-limit", true},
      {"/loan-process/kyc", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stepPath);
    JourneyHarness h;
    h.start();
    h.connect();
    h.show(c.stepPath);
    h.c().close();
    ASSERT_EQ(h.presenter->sheets.size(), 1u);
    // This refers into the presenter's list, so it is good only until the sheet is dismissed; the
    // second round below reads the list again.
    const ShownSheet& sheet = h.presenter->sheets[0];
    EXPECT_TRUE(sheet.options.mediumDetentOnly);
    EXPECT_TRUE(sheet.options.grabberVisible);
    EXPECT_EQ(sheet.options.cornerRadius, 24.0);
    EXPECT_EQ(ui::findText(sheet.content, "Nothing is pledged yet. Your funds are not affected.") != nullptr,
              c.nothingPledged);

    // Stay: the sheet goes, the journey is untouched.
    const std::size_t before = h.events.size();
    ASSERT_TRUE(ui::press(sheet.content, "Keep going"));
    h.run();
    EXPECT_TRUE(h.presenter->sheets.empty());
    EXPECT_EQ(h.events.size(), before);
    EXPECT_TRUE(h.results.empty());
    EXPECT_EQ(h.phase(), JourneyPhase::journey);

    // Leave: exits after the sheet is gone.
    const std::optional<std::string> step = h.c().step();
    // Closing again after "Keep going" must bring up a new sheet, so the first answer may not
    // leave the controller thinking that one is still open.
    h.c().close();
    ASSERT_EQ(h.presenter->sheets.size(), 1u);
    ASSERT_TRUE(ui::press(h.presenter->sheets[0].content, "Leave for now"));
    EXPECT_TRUE(h.results.empty());
    h.run();
    ASSERT_EQ(h.results.size(), 1u);
    EXPECT_EQ(h.results[0], OvJourneyResult::exited(step));
    EXPECT_EQ(h.eventNames().back(), "journey.exited");
  }
}

TEST(JourneyClose, FinishTwiceDeliversTheFirstResultOnce) {
  JourneyHarness h;
  h.startInJourney("/loan-process/kyc");
  auto keep = h.controller.lock();
  h.c().close();
  ASSERT_EQ(h.presenter->sheets.size(), 1u);
  // A copy of the sheet's content, because the presenter drops the sheet when the page's exit ends
  // the journey and the stale tap below still needs something to press.
  ui::View sheet = h.presenter->sheets[0].content;
  h.web->postEvent("journey.exited");  // the page leaves while the sheet is open
  h.run();
  ui::press(sheet, "Leave for now");   // a stale tap on the sheet that was dismissed with the journey
  // finish() is called directly with a different result to show that it keeps the first one
  // itself, whatever its callers check. The single dismissal counted below shows that the screen
  // isn't taken down twice either.
  keep->finish(OvJourneyResult::failed("X", "y"));
  keep->close();
  h.run();
  ASSERT_EQ(h.results.size(), 1u);
  EXPECT_EQ(h.results[0], OvJourneyResult::exited("kyc"));
  EXPECT_EQ(h.presenter->dismissCalls, 1);
}

TEST(JourneyClose, LeavingDuringAFetchCancelsIt) {
  JourneyHarness h;
  h.start();
  ASSERT_EQ(h.links.open(), 1u);
  h.c().close();
  h.run();
  EXPECT_EQ(h.links.open(), 0u) << "the fetch was asked to stop";
  EXPECT_TRUE(h.controller.expired());
  EXPECT_EQ(h.eventNames(), Names{"journey.exited"});
  EXPECT_TRUE(h.web->loads.empty());
  // No timer may outlive the journey, including one for the limit on the cancelled fetch.
  EXPECT_EQ(h.executor->pendingTimers(), 0u);
}

// ---- Camera and microphone ---------------------------------------------------------------------------

TEST(JourneyMedia, DecisionMatrix) {
  using S = MediaAuthorizationStatus;
  // video and audio are the platform's answers before the request, answers are the user's replies
  // to the prompts, and prompts is which media are asked about, in order.
  struct Case {
    std::string name;
    MediaCaptureType type;
    S video, audio;
    std::vector<bool> answers;  // to the prompts, in order
    std::vector<MediaType> prompts;
    SecurityOrigin origin;
    PermissionDecision decision;
  };
  // Port 0 matches the journey's origin, whose link named no port. A written 443 doesn't, as the
  // "other port" case shows, the same strict comparison that is used for pages.
  const SecurityOrigin journey{"https", "journey.example", 0};
  const SecurityOrigin other{"https", "kyc.example", 0};
  // A foreign origin gets prompt, which leaves the question to the web view, without the platform
  // being asked at all. For the journey's origin every requested medium must be authorised. The
  // microphone is asked about even after the camera is denied, and a medium that wasn't requested
  // isn't looked at.
  const std::vector<Case> cases = {
      {"both authorised", MediaCaptureType::cameraAndMicrophone, S::authorized, S::authorized, {}, {}, journey,
       PermissionDecision::grant},
      {"other origin prompts", MediaCaptureType::cameraAndMicrophone, S::authorized, S::authorized, {}, {}, other,
       PermissionDecision::prompt},
      {"other port prompts", MediaCaptureType::camera, S::authorized, S::denied, {}, {},
       SecurityOrigin{"https", "journey.example", 443}, PermissionDecision::prompt},
      {"mic asked, granted", MediaCaptureType::cameraAndMicrophone, S::authorized, S::notDetermined, {true},
       {MediaType::audio}, journey, PermissionDecision::grant},
      {"camera denied, mic still asked", MediaCaptureType::cameraAndMicrophone, S::denied, S::notDetermined, {true},
       {MediaType::audio}, journey, PermissionDecision::deny},
      {"camera restricted", MediaCaptureType::camera, S::restricted, S::authorized, {}, {}, journey,
       PermissionDecision::deny},
      {"both asked, second refused", MediaCaptureType::cameraAndMicrophone, S::notDetermined, S::notDetermined,
       {true, false}, {MediaType::video, MediaType::audio}, journey, PermissionDecision::deny},
      {"microphone only", MediaCaptureType::microphone, S::denied, S::authorized, {}, {}, journey,
       PermissionDecision::grant},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JourneyHarness h;
    h.startInJourney("/loan-process/kyc");
    h.media->status = {{MediaType::video, c.video}, {MediaType::audio, c.audio}};
    std::vector<PermissionDecision> decisions;
    h.web->delegate.lock()->requestMediaCapturePermission(
        c.origin, c.type, [&](PermissionDecision d) { decisions.push_back(d); });
    h.run();
    // The decision has to wait for the last prompt. In "both asked, second refused" the camera's
    // yes leaves it open, and the microphone's no then makes it a deny.
    for (bool answer : c.answers) {
      EXPECT_TRUE(decisions.empty()) << "decided before the prompt was answered";
      h.media->answer(answer);
      h.run();
    }
    EXPECT_EQ(h.media->prompts, c.prompts);
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0], c.decision);
    // Only a refusal brings up the sheet, and the journey goes on behind it.
    const bool sheet = c.decision == PermissionDecision::deny;
    ASSERT_EQ(h.presenter->sheets.size(), sheet ? 1u : 0u);
    EXPECT_EQ(h.phase(), JourneyPhase::journey);
    EXPECT_TRUE(h.results.empty());
  }
}

TEST(JourneyMedia, CameraSheetActions) {
  for (bool openSettings : {true, false}) {
    SCOPED_TRACE(openSettings);
    JourneyHarness h;
    h.startInJourney("/loan-process/kyc");
    h.media->status = {{MediaType::video, MediaAuthorizationStatus::denied}};
    // Starts as the opposite of the expected answer, so a callback that is never called would fail
    // the check below.
    PermissionDecision decision = PermissionDecision::grant;
    h.web->delegate.lock()->requestMediaCapturePermission(SecurityOrigin{"https", "journey.example", 0},
                                                          MediaCaptureType::camera,
                                                          [&](PermissionDecision d) { decision = d; });
    h.run();
    EXPECT_EQ(decision, PermissionDecision::deny);
    ASSERT_EQ(h.presenter->sheets.size(), 1u);
    ASSERT_TRUE(ui::press(h.presenter->sheets[0].content, openSettings ? "Open Settings" : "Not now"));
    h.run();
    EXPECT_TRUE(h.presenter->sheets.empty());
    EXPECT_EQ(h.opener->opened, openSettings ? std::vector<std::string>{"settings://privacy/camera"}
                                             : std::vector<std::string>{});
    EXPECT_EQ(h.phase(), JourneyPhase::journey);
  }
}

TEST(JourneyMedia, AnsweredEvenWhenTheJourneyIsGone) {
  JourneyHarness h;
  h.startInJourney("/loan-process/kyc");
  h.media->status = {{MediaType::video, MediaAuthorizationStatus::notDetermined}};
  std::vector<PermissionDecision> decisions;
  h.web->delegate.lock()->requestMediaCapturePermission(SecurityOrigin{"https", "journey.example", 0},
                                                        MediaCaptureType::camera,
                                                        [&](PermissionDecision d) { decisions.push_back(d); });
  h.run();
  h.presenter->presented.clear();
  ASSERT_TRUE(h.controller.expired());
  // The user says yes after the screen has gone. The page's request must still be answered, once,
  // or it would stay open; the answer is deny, because there is no journey left to grant it to.
  h.media->answer(true);
  h.run();
  EXPECT_EQ(decisions, std::vector<PermissionDecision>{PermissionDecision::deny});
}

// ---- Screen -------------------------------------------------------------------------------------------

TEST(JourneyScreenSetUp, WebViewBridgeAndProgressLine) {
  JourneyHarness h;
  h.start();
  EXPECT_TRUE(h.web->config.allowsInlineMediaPlayback);
  EXPECT_FALSE(h.web->config.mediaPlaybackRequiresUserAction);
  EXPECT_EQ(h.web->config.backgroundRgb, 0xF6F6F4u);
  EXPECT_TRUE(h.web->gestures);
  EXPECT_FALSE(h.web->inspectable);
  ASSERT_EQ(h.web->userScripts.size(), 1u);
  // This gives the page an object named OVJourneySDK that forwards to the native handler of the
  // same name, registered below, so the two names must stay equal. String(m) turns whatever is
  // passed into text: an object becomes "[object Object]", which the bridge then ignores, so pages
  // have to send JSON text.
  EXPECT_EQ(h.web->userScripts[0],
            "window.OVJourneySDK = { postMessage: function (m) {\n"
            "  window.webkit.messageHandlers.OVJourneySDK.postMessage(String(m));\n} };");
  EXPECT_EQ(h.web->handlers.count("OVJourneySDK"), 1u);

  FakeJourneyScreen& screen = *h.presenter->journeyScreen();
  // The progress value reaches the screen in any phase, but the line is visible only in the
  // journey and only below 1. At 0.35 while connecting it is set and hidden, at 0.5 in the journey
  // it shows, and at 1.0 it hides again.
  h.web->setProgress(0.35);
  h.run();
  EXPECT_FLOAT_EQ(screen.progress, 0.35f);
  EXPECT_TRUE(screen.progressHidden) << "the line shows only in the journey";
  h.connect();
  h.show("/loan-process/onboarding");
  h.web->setProgress(0.5);
  h.run();
  EXPECT_FALSE(screen.progressHidden);
  h.web->setProgress(1.0);
  h.run();
  EXPECT_TRUE(screen.progressHidden);
  EXPECT_EQ(h.c().model().progress(), 1.0);
}

// The header claims "Secured" only where every sign-in link is https; a local
// lender may serve plain http.
TEST(JourneyScreenSetUp, SecuredBadgeOnlyWhereLinksAreHttps) {
  for (bool local : {false, true}) {
    SCOPED_TRACE(local ? "local" : "uat");
    JourneyHarness h;
    h.start(false, local ? OvEnvironment::local("127.0.0.1:8080") : OvEnvironment::uat());
    // The header is read before any link has been fetched, so the badge follows the environment
    // and not the scheme of a link that happened to arrive.
    const ui::View& header = h.presenter->journeyScreen()->parts.header;
    EXPECT_EQ(ui::findText(header, "Secured") != nullptr, !local);
  }
}

// The host ends the journey from code: at once, in any phase, without the
// exit sheet, exited at the last step, the window (and its sheet) gone first.
TEST(JourneyClose, FromTheHostEndsAtOnceInEveryPhase) {
  // The exitSheet case has the sheet already open, so the host's call must take it down with the
  // window and not wait for the user's choice.
  enum class Where { connecting, reconnecting, journey, exitSheet, failed };
  for (Where where : {Where::connecting, Where::reconnecting, Where::journey, Where::exitSheet, Where::failed}) {
    SCOPED_TRACE(static_cast<int>(where));
    JourneyHarness h;
    h.start();
    if (where != Where::connecting) {
      h.connect();
      h.show("/loan-process/holdings");
    }
    if (where == Where::reconnecting) {
      h.web->postEvent("session.expired");
      h.run();
      ASSERT_EQ(h.phase(), JourneyPhase::reconnecting);
    }
    if (where == Where::exitSheet) {
      ui::press(h.presenter->journeyScreen()->parts.header, "Close");
      h.run();
      ASSERT_EQ(h.presenter->sheets.size(), 1u);
    }
    if (where == Where::failed) {
      h.c().fail("LOAD_FAILED", "x");
    }
    auto keep = h.controller.lock();
    keep->closeFromHost();
    keep->closeFromHost();  // a second call does nothing
    EXPECT_TRUE(h.results.empty()) << "the result follows the window";
    h.run();
    ASSERT_EQ(h.results.size(), 1u);
    // The expected result is an exit in every state, even after a failure, where the user's own
    // Close would deliver the failure. Only the connecting case has no step, because it is the one
    // that never showed a page.
    EXPECT_EQ(h.results[0],
              OvJourneyResult::exited(where == Where::connecting ? std::nullopt : std::optional<std::string>("holdings")));
    EXPECT_EQ(h.count("journey.exited"), 1u);
    EXPECT_TRUE(h.presenter->sheets.empty());
    EXPECT_EQ(h.presenter->journeyScreen(), nullptr);
  }
}

}  // namespace
}  // namespace ov::test
