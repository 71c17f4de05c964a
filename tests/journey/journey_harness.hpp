#pragma once
// One journey controller wired to the doubles, driven on a manual executor.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "journey/journey_doubles.hpp"
#include "ovjourney/ov_environment.hpp"
#include "ovjourney/return_link.hpp"

namespace ov::test {

inline const std::string kOrigin = "https://journey.example";
inline const std::string kReturnUrl = "partnerapp://ov/done";

struct JourneyHarness {
  std::shared_ptr<ManualExecutor> executor = ManualExecutor::create();
  std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>(executor);
  std::shared_ptr<FakeMediaAccess> media = std::make_shared<FakeMediaAccess>();
  std::shared_ptr<FakeUrlOpener> opener = std::make_shared<FakeUrlOpener>(executor);
  LinkSource links;
  std::shared_ptr<ScriptedWebView> web;
  ScreenPtr root = std::make_shared<PlainScreen>("root");
  std::vector<std::pair<std::string, nlohmann::json>> events;
  std::vector<OvJourneyResult> results;
  std::vector<std::string> logs;
  std::weak_ptr<JourneyController> controller;

  // Ends what a test left running (a link fetch waits on a 45 s timer that
  // holds the controller) so that nothing outlives the test.
  ~JourneyHarness() {
    presenter->presented.clear();
    presenter->sheets.clear();
    executor->advance(std::chrono::minutes(5));
  }

  static std::string link(const std::string& code = "c1") { return kOrigin + "/sso?code=" + code; }

  // Builds, presents and starts a journey; the first link fetch is then open.
  void start(bool debug = false, std::optional<OvEnvironment> environment = std::nullopt, bool withOnEvent = true) {
    JourneyServices services;
    services.executor = executor;
    services.presenter = presenter;
    services.makeWebView = [this](const WebViewConfiguration& config) {
      web = std::make_shared<ScriptedWebView>(config);
      return web;
    };
    services.mediaAccess = media;
    services.urlOpener = opener;
    services.log = [this](const std::string& line) { logs.push_back(line); };
    auto c = JourneyController::create(
        links.getLink(), environment.value_or(OvEnvironment::uat()), *ReturnLink::parse(kReturnUrl), "Acme",
        debug,
        withOnEvent ? JourneyEventCallback([this](const std::string& name, const nlohmann::json& payload) {
          events.emplace_back(name, payload);
        })
                    : JourneyEventCallback(),
        [this](OvJourneyResult r) { results.push_back(std::move(r)); }, std::move(services));
    controller = c;
    auto screen = c->loadView();
    EXPECT_TRUE(presenter->present(root, screen, true, {}));
    c->start();
    run();
  }

  void run() { executor->runUntilIdle(); }

  JourneyController& c() {
    auto p = controller.lock();
    if (!p) throw std::logic_error("controller released");
    return *p;
  }
  JourneyPhase phase() { return c().model().phase(); }

  // Answers the open fetch with a sign-in link and shows the sign-in page.
  void connect(const std::string& code = "c1") {
    links.answer(link(code));
    run();
    web->navigate(link(code));
    run();
  }
  void show(const std::string& path) {
    web->navigate(kOrigin + path);
    run();
  }
  // Connected and on the first step page.
  void startInJourney(const std::string& stepPath = "/loan-process/onboarding") {
    start();
    connect();
    show(stepPath);
  }

  std::vector<std::string> eventNames() const {
    std::vector<std::string> names;
    for (auto& e : events) names.push_back(e.first);
    return names;
  }
  std::size_t count(const std::string& name) const {
    std::size_t n = 0;
    for (auto& e : events) n += e.first == name ? 1 : 0;
    return n;
  }
  const nlohmann::json& last(const std::string& name) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->first == name) return it->second;
    throw std::logic_error("no event " + name);
  }
};

}  // namespace ov::test
