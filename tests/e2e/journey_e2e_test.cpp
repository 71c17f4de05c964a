// Journeys in the real engine against the sandbox lender: the library's
// controller, the GTK platform and WebKitGTK, the sandbox's pages over
// loopback. Every journey must end with exactly one result and clear the
// pending mark.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "journey_harness.hpp"

namespace ovtest {
namespace {

using ov::OvJourney;
using ov::OvJourneyResult;

class JourneyE2E : public ::testing::Test {
 protected:

  void SetUp() override {
    JourneyWorld::get().clearOpened();
    JourneyWorld::get().web().setHostileFrames(true);
  }

  void TearDown() override {
    // No journey window or sheet may outlive its journey, nor any other
    // window (a print dialog, an alert, a prompt): only the host's is left.
    JourneyWorld::settle(std::chrono::milliseconds(100));
    EXPECT_TRUE(JourneyWorld::get().shownScreens().empty());
    EXPECT_EQ(toplevelTitles(), std::vector<std::string>{"Host app"});
    // Every page embeds hostile frames that try to reach the desktop; no
    // test here clicks an outside link, so nothing may have been opened.
    EXPECT_EQ(JourneyWorld::get().opened(), std::vector<std::string>{});
    JourneyWorld::get().sandbox().clearFaults();
  }

  static std::vector<std::string> toplevelTitles() {
    std::vector<std::string> out;
    GListModel* all = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(all); ++i) {
      auto* w = GTK_WINDOW(g_list_model_get_item(all, i));
      if (gtk_widget_get_visible(GTK_WIDGET(w))) out.push_back(gtk_window_get_title(w) ? gtk_window_get_title(w) : G_OBJECT_TYPE_NAME(w));
      g_object_unref(w);
    }
    return out;
  }

  // The sign-in link arrives this late, as from a real lender under load:
  // long enough for anything that ends a renewal early to show.
  static void slowSignInLinks(std::chrono::milliseconds delay = std::chrono::milliseconds(800)) {
    JourneyWorld::get().sandbox().setFault(ovsandbox::Endpoint::SignIn, ovsandbox::Fault::slow(delay));
  }

  // A loopback port nobody listens on.
  static int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ::close(fd);
    return ntohs(addr.sin_port);
  }

  static void expectSingleResultAndClearedMark(const JourneyRun& run) {
    EXPECT_EQ(run.results.size(), 1u);
    EXPECT_FALSE(OvJourney::hasPendingJourney());
    EXPECT_TRUE(run.pendingWhileShown || !run.saw("journey.started"));
  }

  // Closes the journey window as a user would (the window's close button).
  static void closeJourneyWindow() {
    GtkWindow* w = JourneyWorld::get().journeyWindow();
    ASSERT_NE(w, nullptr);
    gtk_window_close(w);
  }
};

TEST_F(JourneyE2E, HappyJourneyCompletesWithTheReturnLinksStatusAndLan) {
  auto run = JourneyRun::launch("happy");
  ASSERT_TRUE(run->waitForResult()) << "events so far: " << run->names().size();

  const auto* done = run->results.front().asCompleted();
  ASSERT_NE(done, nullptr) << run->results.front().description();
  EXPECT_EQ(done->status, ovsandbox::WebJourney::kStatus);
  EXPECT_EQ(done->lan, JourneyWorld::get().web().lastLoanAccountNumber());
  EXPECT_EQ(done->applicationId, JourneyWorld::get().web().lastApplicationId());
  expectSingleResultAndClearedMark(*run);
  EXPECT_TRUE(run->pendingWhileShown);

  auto started = run->named("journey.started");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].payload["path"], "/loan-process/onboarding");

  std::vector<std::string> steps;
  for (const auto& e : run->named("step.changed")) steps.push_back(e.payload.value("step", ""));
  EXPECT_EQ(steps, ovsandbox::WebJourney::steps());

  // Submitted once, although both the step page and the page's message say so.
  auto submitted = run->named("journey.submitted");
  ASSERT_EQ(submitted.size(), 1u);
  auto completed = run->named("journey.completed");
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].payload["status"], "live");
  EXPECT_EQ(completed[0].payload["lan"], JourneyWorld::get().web().lastLoanAccountNumber().value_or(""));
  EXPECT_EQ(completed[0].payload["applicationId"], JourneyWorld::get().web().lastApplicationId().value_or(""));
  EXPECT_EQ(run->names().back(), "journey.completed");
  // The hostile frames on every page ran everything they try (forged return
  // links from frames, popups and the top, app links, printing, the camera,
  // a flood of frames), and none of it counted.
  EXPECT_GE(JourneyWorld::get().web().hostileFramesDone(), 5);
}

// Another origin's page in the main frame floods the bridge with 1 MB
// messages, sends the main frame to the return link with a forged loan
// number, tries an app link and printing; the journey ends with the lender's
// own result.
TEST_F(JourneyE2E, HostilePageInTheMainFrameForgesNothing) {
  auto run = JourneyRun::launch("hostile-page");
  ASSERT_TRUE(run->waitForResult());
  const auto* done = run->results.front().asCompleted();
  ASSERT_NE(done, nullptr) << run->results.front().description();
  EXPECT_EQ(done->lan, JourneyWorld::get().web().lastLoanAccountNumber());
  EXPECT_GE(JourneyWorld::get().web().hostilePagesServed(), 1);
  EXPECT_FALSE(run->saw("journey.exited"));
  ASSERT_EQ(run->named("journey.completed").size(), 1u);
  expectSingleResultAndClearedMark(*run);
}

// A host that quits its main loop as soon as the result arrives gets its loop
// back: nothing the pages opened (a print dialog, a prompt) holds it.
TEST_F(JourneyE2E, HostMainLoopReturnsRightAfterTheResult) {
  auto& world = JourneyWorld::get();
  world.web().setScenario("hostile-page", true);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::optional<OvJourneyResult> result;
  bool guardFired = false;
  std::pair<GMainLoop*, bool*> guardState(loop, &guardFired);
  const guint guard = g_timeout_add_seconds(90, +[](gpointer data) -> gboolean {
    auto* state = static_cast<std::pair<GMainLoop*, bool*>*>(data);
    *state->second = true;
    g_main_loop_quit(state->first);
    return G_SOURCE_REMOVE;
  }, &guardState);
  OvJourney::launch(ov::OvCustomer("ovdemo", "cust-loop"), std::nullopt, ov::gtk::screenFor(world.hostWindow()), {},
                    [&](OvJourneyResult r) {
                      result = std::move(r);
                      g_main_loop_quit(loop);
                    });
  g_main_loop_run(loop);
  if (!guardFired) g_source_remove(guard);
  g_main_loop_unref(loop);
  EXPECT_FALSE(guardFired);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->isLive()) << result->description();
  EXPECT_GE(world.web().hostilePagesServed(), 1);
}

// A sign-in page that sends its start and then nothing fails the connection
// after the idle limit; "Try again" then connects.
TEST_F(JourneyE2E, StalledSignInPageFailsWithLoadFailedAndRetryConnects) {
  auto run = JourneyRun::launch("stalled-sign-in");
  ASSERT_TRUE(run->waitForEvent("journey.failed"));
  EXPECT_EQ(run->named("journey.failed")[0].payload["code"], "LOAD_FAILED");
  EXPECT_FALSE(run->saw("journey.started"));
  GtkWidget* retry = findButton(GTK_WIDGET(JourneyWorld::get().journeyWindow()), "Try again");
  ASSERT_NE(retry, nullptr);
  g_signal_emit_by_name(retry, "clicked");
  ASSERT_TRUE(run->waitForResult());
  EXPECT_TRUE(run->results.front().isLive()) << run->results.front().description();
  expectSingleResultAndClearedMark(*run);
}

struct RenewalCase {
  const char* scenario;
  const char* reason;
  const char* resumedPath;
  const char* pathBefore;  // the page shown when the renewal began, when it differs
  friend void PrintTo(const RenewalCase& c, std::ostream* os) { *os << c.scenario; }
};

class RenewalE2E : public JourneyE2E, public ::testing::WithParamInterface<RenewalCase> {};

TEST_P(RenewalE2E, LapsedSignInIsRenewedAndTheJourneyResumes) {
  const RenewalCase& c = GetParam();
  slowSignInLinks();
  auto run = JourneyRun::launch(c.scenario);
  ASSERT_TRUE(run->waitForResult());

  ASSERT_TRUE(run->results.front().isLive()) << run->results.front().description();
  expectSingleResultAndClearedMark(*run);
  auto renewed = run->named("session.renewed");
  ASSERT_EQ(renewed.size(), 1u);
  EXPECT_EQ(renewed[0].payload["reason"], c.reason);
  auto resumed = run->named("session.resumed");
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0].payload["path"], c.resumedPath);
  // Resumed only once the fresh link had been opened, never from the page
  // the journey was on before.
  EXPECT_EQ(resumed[0].signIns, 2);
  if (c.pathBefore) {
    EXPECT_NE(resumed[0].payload["path"], c.pathBefore);
  }
  // The renewal fetched a fresh link and opened it: two sign-ins in all.
  auto& web = JourneyWorld::get().web();
  EXPECT_EQ(web.signInsAccepted() + web.signInsRefused(), 2);
  EXPECT_FALSE(run->saw("journey.failed"));
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, RenewalE2E,
    ::testing::Values(
        // From "/loan-process/onboarding": by a 302 to "/login", and by the page's own script.
        RenewalCase{"login-redirect", "login.redirect", "/loan-process/holdings", "/loan-process/onboarding"},
        RenewalCase{"login-script", "login.redirect", "/loan-process/holdings", "/loan-process/onboarding"},
        RenewalCase{"session-expired", "bridge", "/loan-process/set-limit", nullptr},
        RenewalCase{"dead-link", "link.dead", "/loan-process/onboarding", nullptr}),
    [](const auto& info) {
      std::string n = info.param.scenario;
      for (auto& ch : n) if (ch == '-') ch = '_';
      return n;
    });

// The fresh link of a login renewal points at a port nobody listens on: the
// renewal fails with LOAD_FAILED, and leaving gives exactly one result.
TEST_F(JourneyE2E, UnreachableFreshLinkAfterALoginRenewalFailsWithLoadFailed) {
  const std::string deadLink = "http://127.0.0.1:" + std::to_string(closedPort()) + "/sso?code=fresh";
  auto run = JourneyRun::launch("login-redirect", true, [&](const Event& e) {
    // Raised just before the fresh link is asked for.
    if (e.name == "session.renewed") {
      JourneyWorld::get().sandbox().setFault(
          ovsandbox::Endpoint::SignIn,
          ovsandbox::Fault::raw(200, R"({"isSuccess":true,"data":{"redirectUrl":")" + deadLink + R"("}})"));
    }
  });
  ASSERT_TRUE(run->waitForEvent("journey.failed"));
  EXPECT_EQ(run->named("journey.failed").front().payload["code"], "LOAD_FAILED");
  EXPECT_EQ(run->named("session.renewed").size(), 1u);
  EXPECT_FALSE(run->saw("session.resumed"));
  JourneyWorld::settle();
  EXPECT_TRUE(run->results.empty()) << "the failed screen waits for the user";

  closeJourneyWindow();
  ASSERT_TRUE(run->waitForResult());
  const auto* failed = run->results.front().asFailed();
  ASSERT_NE(failed, nullptr) << run->results.front().description();
  EXPECT_EQ(failed->code, "LOAD_FAILED");
  expectSingleResultAndClearedMark(*run);
}

// Closing while a login renewal waits for its fresh link ends the journey at
// once, without the exit sheet.
TEST_F(JourneyE2E, ClosingDuringALoginRenewalEndsAtOnce) {
  slowSignInLinks();
  auto run = JourneyRun::launch("login-redirect");
  ASSERT_TRUE(run->waitForEvent("session.renewed"));
  // Whatever the engine still reports about the page it was on comes now.
  JourneyWorld::settle(std::chrono::milliseconds(150));
  ASSERT_EQ(JourneyWorld::get().web().signInsAccepted(), 1) << "the fresh link is not there yet";
  closeJourneyWindow();
  std::size_t mostShown = 0;
  ASSERT_TRUE(JourneyWorld::runUntil([&] {
    mostShown = std::max(mostShown, JourneyWorld::get().shownScreens().size());
    return !run->results.empty();
  }, std::chrono::seconds(20)));
  JourneyWorld::settle();
  EXPECT_LT(mostShown, 2u) << "no exit sheet over the journey";
  const auto* exited = run->results.front().asExited();
  ASSERT_NE(exited, nullptr) << run->results.front().description();
  EXPECT_EQ(exited->lastStep, std::optional<std::string>("onboarding"));
  ASSERT_EQ(run->named("journey.exited").size(), 1u);
  EXPECT_FALSE(run->saw("session.resumed"));
  expectSingleResultAndClearedMark(*run);
}

// A step page opens a document served as an attachment and saves it through
// a download link: nothing is written for the user, and the journey goes on.
TEST_F(JourneyE2E, AttachmentsAreRefusedAndNothingIsSaved) {
  namespace fs = std::filesystem;
  auto filesUnderHome = [] {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(JourneyWorld::get().homeDir(), ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (name.find("sanction") != std::string::npos || it->path().extension() == ".pdf") found.push_back(it->path());
    }
    return found;
  };
  auto run = JourneyRun::launch("attachment");
  ASSERT_TRUE(run->waitForResult());
  ASSERT_TRUE(run->results.front().isLive()) << run->results.front().description();
  EXPECT_GE(JourneyWorld::get().web().attachmentsServed(), 1) << "the page did ask for the document";
  JourneyWorld::settle(std::chrono::milliseconds(500));
  EXPECT_EQ(filesUnderHome(), std::vector<std::string>{});
  EXPECT_FALSE(run->saw("journey.failed"));
  expectSingleResultAndClearedMark(*run);
}

TEST_F(JourneyE2E, FourthRenewalWithinTheWindowFailsAndLeavingReportsSessionExpired) {
  auto run = JourneyRun::launch("too-many-renewals");
  ASSERT_TRUE(run->waitForEvent("journey.failed"));
  EXPECT_EQ(run->named("session.renewed").size(), 3u);
  EXPECT_EQ(run->named("journey.failed").front().payload["code"], "SESSION_EXPIRED");
  // The failed screen waits for the user.
  JourneyWorld::settle();
  EXPECT_TRUE(run->results.empty());

  closeJourneyWindow();
  ASSERT_TRUE(run->waitForResult());
  const auto* failed = run->results.front().asFailed();
  ASSERT_NE(failed, nullptr) << run->results.front().description();
  EXPECT_EQ(failed->code, "SESSION_EXPIRED");
  EXPECT_EQ(failed->message, "We couldn't keep you signed in. Please try again in a moment.");
  expectSingleResultAndClearedMark(*run);
}

TEST_F(JourneyE2E, PageThatCannotLoadWhileConnectingFailsWithLoadFailed) {
  auto run = JourneyRun::launch("load-failure");
  ASSERT_TRUE(run->waitForEvent("journey.failed"));
  EXPECT_EQ(run->named("journey.failed").front().payload["code"], "LOAD_FAILED");
  EXPECT_FALSE(run->saw("journey.started"));

  closeJourneyWindow();
  ASSERT_TRUE(run->waitForResult());
  const auto* failed = run->results.front().asFailed();
  ASSERT_NE(failed, nullptr) << run->results.front().description();
  EXPECT_EQ(failed->code, "LOAD_FAILED");
  EXPECT_EQ(failed->message, "Check your connection and try again. Your progress is saved.");
  expectSingleResultAndClearedMark(*run);
}

// Pages that post "journey.exited" (and "session.expired") through every way
// they can reach: from inside iframes of both origins, and as a top-level
// page of another origin. None may end or renew the journey.
TEST_F(JourneyE2E, BridgeMessagesFromFramesAndOtherOriginsAreIgnored) {
  for (const char* scenario : {"iframe-bridge", "cross-origin-bridge"}) {
    SCOPED_TRACE(scenario);
    auto run = JourneyRun::launch(scenario);
    ASSERT_TRUE(run->waitForResult());
    EXPECT_TRUE(run->results.front().isLive()) << run->results.front().description();
    EXPECT_FALSE(run->saw("journey.exited"));
    EXPECT_FALSE(run->saw("session.renewed"));
    expectSingleResultAndClearedMark(*run);
  }
}

// The camera goes to the journey's own page without a question only while no
// other origin's frame is in the page; beside one, the person is asked.
TEST_F(JourneyE2E, CameraRequestIsGrantedToTheJourneysPageAndAskedBesideAnotherOriginsFrame) {
  for (bool hostile : {false, true}) {
    SCOPED_TRACE(hostile ? "beside hostile frames" : "the lender's page alone");
    JourneyWorld::get().web().setHostileFrames(hostile);
    auto run = JourneyRun::launch("camera");
    int asked = 0;
    ASSERT_TRUE(JourneyWorld::runUntil([&] {
      GListModel* all = gtk_window_get_toplevels();
      // The person allows whatever is asked (the hostile frames ask too).
      std::vector<GtkDialog*> prompts;
      for (guint i = 0; i < g_list_model_get_n_items(all); ++i) {
        auto* w = GTK_WINDOW(g_list_model_get_item(all, i));
        if (GTK_IS_MESSAGE_DIALOG(w) && gtk_widget_get_visible(GTK_WIDGET(w))) prompts.push_back(GTK_DIALOG(w));
        g_object_unref(w);
      }
      for (GtkDialog* d : prompts) {
        ++asked;
        gtk_dialog_response(d, GTK_RESPONSE_ACCEPT);
      }
      return !run->results.empty();
    }));
    JourneyWorld::settle();
    EXPECT_EQ(asked > 0, hostile) << asked << " prompts";
    ASSERT_TRUE(run->results.front().isLive()) << run->results.front().description();
    bool granted = false;
    for (const auto& e : run->named("step.changed")) {
      if (e.payload.contains("camera")) {
        EXPECT_EQ(e.payload["step"], "kyc");
        EXPECT_EQ(e.payload["camera"], "granted") << e.payload.dump();
        granted = e.payload["camera"] == "granted";
      }
    }
    EXPECT_TRUE(granted);
    expectSingleResultAndClearedMark(*run);
  }
}

TEST_F(JourneyE2E, PagePostingJourneyExitedEndsTheJourneyAsExited) {
  auto run = JourneyRun::launch("exit-from-page");
  ASSERT_TRUE(run->waitForResult());
  const auto* exited = run->results.front().asExited();
  ASSERT_NE(exited, nullptr) << run->results.front().description();
  EXPECT_EQ(exited->lastStep, std::optional<std::string>("holdings"));
  auto events = run->named("journey.exited");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["lastStep"], "holdings");
  expectSingleResultAndClearedMark(*run);
}

TEST_F(JourneyE2E, ClosingMidJourneyAsksInTheExitSheetAndLeavesWithTheLastStep) {
  auto run = JourneyRun::launch("manual", /*autoAdvance=*/false);
  ASSERT_TRUE(run->waitForEvent("step.changed"));
  closeJourneyWindow();

  // The sheet opens over the journey; nothing has ended yet.
  ASSERT_TRUE(JourneyWorld::runUntil([] { return JourneyWorld::get().shownScreens().size() == 2; }));
  EXPECT_TRUE(run->results.empty());
  GtkWindow* sheet = ov::gtk::windowFor(JourneyWorld::get().shownScreens().back());
  ASSERT_NE(sheet, nullptr);

  // "Keep going" keeps the journey where it was.
  GtkWidget* stay = findButton(GTK_WIDGET(sheet), "Keep going");
  ASSERT_NE(stay, nullptr);
  g_signal_emit_by_name(stay, "clicked");
  ASSERT_TRUE(JourneyWorld::runUntil([] { return JourneyWorld::get().shownScreens().size() == 1; }));
  JourneyWorld::settle();
  EXPECT_TRUE(run->results.empty());

  closeJourneyWindow();
  ASSERT_TRUE(JourneyWorld::runUntil([] { return JourneyWorld::get().shownScreens().size() == 2; }));
  sheet = ov::gtk::windowFor(JourneyWorld::get().shownScreens().back());
  GtkWidget* leave = findButton(GTK_WIDGET(sheet), "Leave for now");
  ASSERT_NE(leave, nullptr);
  g_signal_emit_by_name(leave, "clicked");

  ASSERT_TRUE(run->waitForResult());
  const auto* exited = run->results.front().asExited();
  ASSERT_NE(exited, nullptr) << run->results.front().description();
  EXPECT_EQ(exited->lastStep, std::optional<std::string>("onboarding"));
  ASSERT_EQ(run->named("journey.exited").size(), 1u);
  EXPECT_EQ(run->named("journey.exited")[0].payload["lastStep"], "onboarding");
  expectSingleResultAndClearedMark(*run);
}

}  // namespace
}  // namespace ovtest
