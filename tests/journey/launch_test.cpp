// OvJourney::launch and resumePending through the real facade (sign-in links
// over a scripted transport) with the journey doubles as the platform.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "facade/journey_launch.hpp"
#include "ovjourney/log.hpp"
#include "ovjourney/testing/view_query.hpp"
#include "journey/launch_platform.hpp"

namespace ov::test {
namespace {

using nlohmann::json;

const OvCustomer kCustomer("P1", "C1", std::nullopt, std::nullopt, " abcde1234f ");

OvSigner fixedSigner() {
  return [](const OvSignRequest&, std::stop_token, auto done) { done(std::string("sig")); };
}

struct Configured : LaunchPlatform {
  // `given`: the store the library gets (a host's own); else the memory store.
  explicit Configured(KeyValueStorePtr given = nullptr, bool debug = false)
      : LaunchPlatform(given), settings(given ? given : store) {
    EXPECT_TRUE(OvJourney::configure(OvEnvironment::uat(), "Acme", "client-1", "acme://loan-done", fixedSigner(),
                                     debug, transport));
  }

  KeyValueStorePtr settings;

  // Closes the journey shown over `over` on its launch screen.
  void close(const ScreenPtr& over) {
    ASSERT_EQ(presenter->presented.count(over.get()), 1u);
    ASSERT_TRUE(ui::press(std::static_pointer_cast<FakeJourneyScreen>(presenter->presented[over.get()])->parts.header,
                          "Close"));
    ui->runUntilIdle();
  }

  // resumePending; its answer lands in the vector returned.
  std::shared_ptr<std::vector<std::optional<OvJourneyResult>>> resume(ScreenPtr from) {
    auto answers = std::make_shared<std::vector<std::optional<OvJourneyResult>>>();
    transport->script(testing::ScriptedTransport::json(200, ssoReply("https://journey.example/sso?code=r")));
    OvJourney::resumePending(kCustomer, std::move(from), {},
                             [answers](std::optional<OvJourneyResult> r) { answers->push_back(std::move(r)); });
    ui->runUntilIdle();
    return answers;
  }

  struct Run {
    std::vector<OvJourneyResult> results;
    std::vector<std::string> events;
  };

  // Launches and waits until the journey loaded its sign-in link.
  std::shared_ptr<Run> launchAndLoad(std::optional<double> amount, ScreenPtr from, const std::string& code) {
    transport->script(testing::ScriptedTransport::json(200, ssoReply("https://journey.example/sso?code=" + code)));
    auto run = std::make_shared<Run>();
    OvJourney::launch(
        kCustomer, amount, std::move(from), [run](const std::string& name, const json&) { run->events.push_back(name); },
        [run](OvJourneyResult r) { run->results.push_back(std::move(r)); });
    EXPECT_TRUE(runUntil([&] { return !webViews.empty() && !webViews.back()->loads.empty(); }));
    return run;
  }

  json lastSsoPayload() const {
    auto requests = transport->requests();
    EXPECT_FALSE(requests.empty());
    return requests.empty() ? json() : json::parse(requests.back().body).at("Sso");
  }
};

// The library's own stores, and a host's store that keeps only booleans.
struct StoreKind {
  std::string name;
  std::function<KeyValueStorePtr()> make;  // null: the memory store
};
const std::vector<StoreKind> kStores = {
    {"owned marks", nullptr},
    {"booleans only", [] { return std::make_shared<BoolOnlyStore>(); }},
};

TEST(Launch, PendingMarkAcrossLaunchResultAndRelaunch) {
  for (const StoreKind& kind : kStores) {
  SCOPED_TRACE(kind.name);
  Configured p(kind.make ? kind.make() : nullptr);
  EXPECT_FALSE(OvJourney::hasPendingJourney());

  // Nothing pending: resume shows nothing and answers with nothing.
  std::vector<std::optional<OvJourneyResult>> resumed;
  OvJourney::resumePending(kCustomer, nullptr, {}, [&](std::optional<OvJourneyResult> r) { resumed.push_back(r); });
  p.ui->runUntilIdle();
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_FALSE(resumed[0].has_value());
  EXPECT_TRUE(p.presenter->presented.empty());

  // A journey on screen is pending, with the amount sent in whole rupees.
  auto first = p.launchAndLoad(2500.75, nullptr, "one");
  EXPECT_TRUE(OvJourney::hasPendingJourney());
  EXPECT_EQ(p.lastSsoPayload().at("LoanAmount"), 2500);
  EXPECT_EQ(p.lastSsoPayload().at("Pan"), "ABCDE1234F");
  EXPECT_EQ(p.webViews.back()->loads.back().url, "https://journey.example/sso?code=one");
  ASSERT_EQ(p.presenter->presented.count(p.root.get()), 1u) << "presented over the key window's root";

  // Closing on the launch screen ends it: result delivered, mark gone.
  ASSERT_NE(p.presenter->journeyScreen(), nullptr);
  ASSERT_TRUE(ui::press(p.presenter->journeyScreen()->parts.header, "Close"));
  p.ui->runUntilIdle();
  EXPECT_EQ(first->results, std::vector<OvJourneyResult>{OvJourneyResult::exited(std::nullopt)});
  EXPECT_EQ(first->events, std::vector<std::string>{"journey.exited"});
  EXPECT_FALSE(OvJourney::hasPendingJourney());
  EXPECT_TRUE(p.presenter->presented.empty());

  // The app (an older version) died during a journey: the mark survived;
  // resuming starts afresh, without an amount, and a result clears the mark again.
  p.settings->setBool(OvJourney::pendingKey, true);
  EXPECT_TRUE(OvJourney::hasPendingJourney());
  p.transport->script(testing::ScriptedTransport::json(200, Configured::ssoReply("https://journey.example/sso?code=two")));
  std::vector<std::optional<OvJourneyResult>> second;
  OvJourney::resumePending(kCustomer, p.root, {}, [&](std::optional<OvJourneyResult> r) { second.push_back(r); });
  ASSERT_TRUE(p.runUntil([&] { return p.webViews.size() == 2 && !p.webViews[1]->loads.empty(); }));
  EXPECT_FALSE(p.lastSsoPayload().contains("LoanAmount"));
  EXPECT_TRUE(OvJourney::hasPendingJourney());
  ScriptedWebView& web = *p.webViews[1];
  web.navigate("https://journey.example/loan-process/onboarding");
  web.navigate("acme://loan-done?status=live&lan=L42");
  p.ui->runUntilIdle();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0], OvJourneyResult::completed("live", "L42", std::nullopt));
  EXPECT_FALSE(OvJourney::hasPendingJourney());
  EXPECT_EQ(p.settings->boolValue(OvJourney::pendingKey), std::nullopt);
  }
}

// Two instances of one app share the store: each journey has its own mark,
// one instance's journeys never end the other's, and only the marks of an
// instance that has ended are offered to resume.
TEST(Launch, EachInstanceOfTheAppOwnsItsJourneysMarks) {
  Configured p;
  MemoryStore& store = *p.store;
  store.addOtherProcessMark("other");
  EXPECT_FALSE(OvJourney::hasPendingJourney()) << "the other instance's journey is its own";
  auto none = p.resume(p.root);
  ASSERT_EQ(none->size(), 1u);
  EXPECT_EQ(none->front(), std::nullopt);
  EXPECT_TRUE(p.presenter->presented.empty());

  auto mine = p.launchAndLoad(std::nullopt, p.root, "mine");
  EXPECT_TRUE(OvJourney::hasPendingJourney());
  p.close(p.root);
  ASSERT_EQ(mine->results.size(), 1u);
  EXPECT_FALSE(OvJourney::hasPendingJourney());
  EXPECT_EQ(store.marks, (std::map<std::string, bool>{{"other", true}})) << "only this journey's mark went";
  EXPECT_EQ(store.values[OvJourney::pendingKey], true) << "older versions still see a journey";

  // The other instance is killed on its journey: that journey is pending now.
  store.endOtherProcess("other");
  EXPECT_TRUE(OvJourney::hasPendingJourney());
  auto resumed = p.resume(p.root);
  ASSERT_TRUE(p.runUntil([&] { return p.webViews.size() == 2 && !p.webViews[1]->loads.empty(); }));
  EXPECT_TRUE(resumed->empty());
  // A third instance dies while the resumed journey is shown: its journey
  // was not the one resumed, so its mark outlives the resumed journey.
  store.addOtherProcessMark("third");
  store.endOtherProcess("third");
  p.close(p.root);
  ASSERT_EQ(resumed->size(), 1u);
  EXPECT_TRUE(resumed->front().has_value());
  EXPECT_EQ(store.marks, (std::map<std::string, bool>{{"third", false}}));
  EXPECT_TRUE(OvJourney::hasPendingJourney());

  // Resuming that one too leaves nothing.
  p.resume(p.root);
  ASSERT_TRUE(p.runUntil([&] { return p.webViews.size() == 3 && !p.webViews[2]->loads.empty(); }));
  p.close(p.root);
  EXPECT_TRUE(store.marks.empty());
  EXPECT_EQ(store.values.count(OvJourney::pendingKey), 0u);
  EXPECT_FALSE(OvJourney::hasPendingJourney());
}

// What the store could not write shows in the debug log, and only there.
TEST(Launch, AMarkTheStoreCannotWriteIsLogged) {
  struct Case {
    std::string name;
    bool boolOnly;
    bool debug;
    std::vector<std::string> expected;
  };
  const std::string denied = "cannot write in /cfg: Read-only file system";
  const std::vector<Case> cases = {
      {"owned marks", false, true,
       {"[OvJourneySDK] pending journey mark: " + denied, "[OvJourneySDK] pending journey mark: " + denied}},
      {"booleans only", true, true, {"[OvJourneySDK] pending journey mark: the settings store kept the pending mark"}},
      {"not in debug mode", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    setLogHandler([&](LogLevel, std::string_view line) {
      if (line.find("pending") != std::string_view::npos) lines.emplace_back(line);
    });
    // An older version's leftover, in a folder now read-only.
    auto boolOnly = std::make_shared<BoolOnlyStore>();
    boolOnly->values[OvJourney::pendingKey] = true;
    boolOnly->readOnly = true;
    Configured p(c.boolOnly ? boolOnly : nullptr, c.debug);
    p.store->setBool(OvJourney::pendingKey, true);
    p.store->failWrites = denied;
    auto answers = p.resume(p.root);
    ASSERT_TRUE(p.runUntil([&] { return !p.webViews.empty() && !p.webViews.back()->loads.empty(); }));
    p.close(p.root);
    ASSERT_EQ(answers->size(), 1u);
    setLogHandler(nullptr);
    EXPECT_EQ(lines, c.expected);
  }
}

TEST(Launch, NoScreenToPresentOnFailsAndLeavesTheMark) {
  struct Case {
    std::string name;
    bool presetMark;
  };
  for (const Case& c : std::vector<Case>{{"no mark", false}, {"older mark", true}}) {
    SCOPED_TRACE(c.name);
    Configured p;
    p.presenter->scenes = {SceneInfo{true, SceneActivation::foregroundActive, {WindowInfo{false, p.root}}}};
    if (c.presetMark) p.store->setBool(OvJourney::pendingKey, true);
    std::vector<OvJourneyResult> results;
    OvJourney::launch(kCustomer, std::nullopt, nullptr, {}, [&](OvJourneyResult r) { results.push_back(r); });
    p.ui->runUntilIdle();
    EXPECT_EQ(results, std::vector<OvJourneyResult>{
                           OvJourneyResult::failed("LOAD_FAILED", "No screen to show the journey on.")});
    EXPECT_EQ(OvJourney::hasPendingJourney(), c.presetMark);
    EXPECT_TRUE(p.transport->requests().empty());
  }
}

// A refused launch takes its own mark back and leaves an older one standing.
TEST(Launch, PresentationRefusedStillAnswersOnceAndClearsTheMark) {
  for (const StoreKind& kind : kStores) {
    for (const bool olderMark : {false, true}) {
      SCOPED_TRACE(kind.name + (olderMark ? ", older mark" : ""));
      Configured p(kind.make ? kind.make() : nullptr);
      if (olderMark) p.settings->setBool(OvJourney::pendingKey, true);
      p.presenter->refusePresent = true;
      std::vector<OvJourneyResult> results;
      OvJourney::launch(kCustomer, std::nullopt, p.root, {}, [&](OvJourneyResult r) { results.push_back(r); });
      p.ui->runUntilIdle();
      EXPECT_EQ(results, std::vector<OvJourneyResult>{
                             OvJourneyResult::failed("LOAD_FAILED", "No screen to show the journey on.")});
      EXPECT_EQ(OvJourney::hasPendingJourney(), olderMark);
      EXPECT_EQ(p.settings->boolValue(OvJourney::pendingKey).value_or(false), olderMark);
      EXPECT_TRUE(p.webViews.empty() || p.webViews.back()->loads.empty());
      EXPECT_TRUE(p.transport->requests().empty()) << "no sign-in link is spent on a journey nobody sees";
    }
  }
}

// A launch that is never shown leaves the mark of a journey that is: the
// mark goes only with the last journey on screen.
// One journey at a time: while one is open, another launch or a resume fails
// at once, saying so, and touches neither the open journey nor the mark.
TEST(Launch, ASecondLaunchWhileAJourneyIsOpenSaysSoAndTouchesNothing) {
  for (const StoreKind& kind : kStores) {
  SCOPED_TRACE(kind.name);
  Configured p(kind.make ? kind.make() : nullptr);
  auto first = p.launchAndLoad(std::nullopt, p.root, "one");
  ASSERT_TRUE(OvJourney::hasPendingJourney());
  const std::size_t requestsBefore = p.transport->requests().size();

  const OvJourneyResult alreadyOpen = OvJourneyResult::failed("LOAD_FAILED", "A journey is already open.");
  auto other = std::make_shared<PlainScreen>("other");
  for (const ScreenPtr& over : {p.root, std::static_pointer_cast<Screen>(other), ScreenPtr()}) {
    std::vector<OvJourneyResult> refused;
    OvJourney::launch(kCustomer, std::nullopt, over, {}, [&](OvJourneyResult r) { refused.push_back(r); });
    p.ui->runUntilIdle();
    EXPECT_EQ(refused, std::vector<OvJourneyResult>{alreadyOpen});
  }
  auto resumed = p.resume(other);
  ASSERT_EQ(resumed->size(), 1u);
  EXPECT_EQ(resumed->front(), std::optional<OvJourneyResult>(alreadyOpen));
  EXPECT_EQ(p.webViews.size(), 1u) << "nothing new was made";
  EXPECT_EQ(p.presenter->presented.size(), 1u);
  EXPECT_EQ(p.transport->requests().size(), requestsBefore) << "no sign-in link was asked for";
  EXPECT_TRUE(OvJourney::hasPendingJourney());
  EXPECT_TRUE(first->results.empty());

  // Once it has ended, a launch goes ahead again.
  p.close(p.root);
  ASSERT_EQ(first->results.size(), 1u);
  EXPECT_FALSE(OvJourney::hasPendingJourney());
  auto next = p.launchAndLoad(std::nullopt, p.root, "two");
  EXPECT_EQ(p.webViews.size(), 2u);
  p.close(p.root);
  EXPECT_EQ(next->results.size(), 1u);
  }
}

// The host closes what the library shows (a logout): every journey ends at
// once as exited, without the exit sheet, its window gone first; loan screens
// close too; each completion once; the mark goes with the last journey.
TEST(Launch, CloseJourneysEndsEveryJourneyAndLoanScreenOnce) {
  Configured p;
  auto run = p.launchAndLoad(std::nullopt, p.root, "one");
  ScriptedWebView& web = *p.webViews.back();
  web.navigate("https://journey.example/sso?code=one");
  web.navigate("https://journey.example/loan-process/holdings");
  p.ui->runUntilIdle();
  // The person had asked to leave: the exit sheet is up.
  ASSERT_TRUE(ui::press(p.presenter->journeyScreen()->parts.header, "Close"));
  p.ui->runUntilIdle();
  ASSERT_EQ(p.presenter->sheets.size(), 1u);

  auto other = std::make_shared<PlainScreen>("other");
  int loanClosed = 0;
  OvJourney::showLoanDetails(kCustomer, other, [&] { ++loanClosed; });
  p.ui->runUntilIdle();
  ASSERT_EQ(p.presenter->presented.count(other.get()), 1u);

  OvJourney::closeJourneys();
  EXPECT_TRUE(run->results.empty()) << "each result follows its window";
  p.ui->runUntilIdle();
  OvJourney::closeJourneys();  // nothing left: nothing happens
  p.ui->runUntilIdle();
  EXPECT_EQ(run->results, std::vector<OvJourneyResult>{OvJourneyResult::exited("holdings")});
  EXPECT_EQ(std::count(run->events.begin(), run->events.end(), "journey.exited"), 1);
  EXPECT_EQ(loanClosed, 1);
  EXPECT_TRUE(p.presenter->presented.empty());
  EXPECT_TRUE(p.presenter->sheets.empty());
  EXPECT_FALSE(OvJourney::hasPendingJourney());
}

TEST(Launch, ALinkFetchFailureShowsTheFailedScreenNotAResult) {
  Configured p;
  p.transport->script(testing::ScriptedTransport::json(200, R"({"isSuccess":true,"data":{"redirectUrl":""}})"));
  std::vector<OvJourneyResult> results;
  std::vector<std::string> events;
  OvJourney::launch(kCustomer, std::nullopt, p.root, [&](const std::string& n, const json&) { events.push_back(n); },
                    [&](OvJourneyResult r) { results.push_back(r); });
  ASSERT_TRUE(p.runUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events, std::vector<std::string>{"journey.failed"});
  EXPECT_TRUE(results.empty());
  EXPECT_TRUE(OvJourney::hasPendingJourney());
  ASSERT_TRUE(ui::press(p.presenter->journeyScreen()->overlay, "Close"));
  p.ui->runUntilIdle();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_NE(results[0].asFailed(), nullptr);
  EXPECT_EQ(results[0].asFailed()->code, "LINK_FAILED");
  EXPECT_FALSE(OvJourney::hasPendingJourney());
}

TEST(TopViewController, SearchesKeyWindowsActiveScenesFirstAndFollowsPresentations) {
  auto a = std::make_shared<PlainScreen>("a");
  auto b = std::make_shared<PlainScreen>("b");
  auto sheet = std::make_shared<PlainScreen>("sheet");
  auto alert = std::make_shared<PlainScreen>("alert");
  using A = SceneActivation;
  struct Case {
    std::string name;
    std::vector<SceneInfo> scenes;
    ScreenPtr expected;
  };
  const std::vector<Case> cases = {
      {"none", {}, nullptr},
      {"no key window", {{true, A::foregroundActive, {{false, a}}}}, nullptr},
      {"key window without root", {{true, A::foregroundActive, {{true, nullptr}, {true, b}}}}, nullptr},
      {"active scene first",
       {{true, A::background, {{true, a}}}, {true, A::foregroundActive, {{false, a}, {true, b}}}},
       b},
      {"inactive scenes keep their order",
       {{true, A::foregroundInactive, {{true, a}}}, {true, A::background, {{true, b}}}},
       a},
      {"non-window scenes skipped", {{false, A::foregroundActive, {{true, a}}}, {true, A::background, {{true, b}}}},
       b},
      {"presented chain", {{true, A::foregroundActive, {{true, a}}}}, alert},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto exec = ManualExecutor::create();
    FakePresenter presenter(exec);
    presenter.scenes = c.scenes;
    presenter.presented[a.get()] = sheet;
    presenter.presented[sheet.get()] = alert;
    if (c.name != "presented chain") presenter.presented.clear();
    EXPECT_EQ(facade::topViewController(presenter), c.expected);
  }
}

TEST(Launch, PresentsOverTheSheetTheRootIsShowing) {
  Configured p;
  auto sheet = std::make_shared<PlainScreen>("host sheet");
  p.presenter->presented[p.root.get()] = sheet;
  auto run = p.launchAndLoad(std::nullopt, nullptr, "s");
  ASSERT_EQ(p.presenter->presented.count(sheet.get()), 1u);
  EXPECT_NE(dynamic_cast<JourneyScreen*>(p.presenter->presented[sheet.get()].get()), nullptr);
  p.webViews.back()->postEvent("journey.exited");  // not yet on a journey page: ignored
  p.ui->runUntilIdle();
  EXPECT_TRUE(run->results.empty());
}

}  // namespace
}  // namespace ov::test
