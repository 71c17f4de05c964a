#pragma once
// One journey controller on the platform doubles, connected and on its first
// step page, for the targets that feed it page input. It is built once and
// kept while inputs leave it where it was; an input that ends it, starts a
// renewal or moves it off the journey gets a fresh one for the next input.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "journey/journey_doubles.hpp"
#include "ovjourney/ov_environment.hpp"
#include "ovjourney/return_link.hpp"

namespace ovfuzz {

inline const std::string kOrigin = "https://journey.example";
inline const std::string kReturnUrl = "partnerapp://ov/done";

struct Journey {
  std::shared_ptr<ov::ManualExecutor> executor = ov::ManualExecutor::create();
  std::shared_ptr<ov::test::FakePresenter> presenter = std::make_shared<ov::test::FakePresenter>(executor);
  std::shared_ptr<ov::test::FakeMediaAccess> media = std::make_shared<ov::test::FakeMediaAccess>();
  std::shared_ptr<ov::test::FakeUrlOpener> opener = std::make_shared<ov::test::FakeUrlOpener>(executor);
  ov::test::LinkSource links;
  std::shared_ptr<ov::test::ScriptedWebView> web;
  ov::ScreenPtr root = std::make_shared<ov::test::PlainScreen>("root");
  std::weak_ptr<ov::JourneyController> controller;
  std::size_t results = 0;
  std::size_t events = 0;

  Journey() {
    ov::JourneyServices services;
    services.executor = executor;
    services.presenter = presenter;
    services.makeWebView = [this](const ov::WebViewConfiguration& config) {
      web = std::make_shared<ov::test::ScriptedWebView>(config);
      return web;
    };
    services.mediaAccess = media;
    services.urlOpener = opener;
    // Debug lines are on, so that writing them is fuzzed too; each must stay short.
    services.log = [](const std::string& line) { check(line.size() <= 64 * 1024); };
    auto c = ov::JourneyController::create(
        links.getLink(), ov::OvEnvironment::uat(), *ov::ReturnLink::parse(kReturnUrl), "Acme", /*debug=*/true,
        [this](const std::string& name, const nlohmann::json& payload) {
          check(!name.empty() && payload.is_object());
          ++events;
        },
        [this](ov::OvJourneyResult) { ++results; }, std::move(services));
    controller = c;
    presenter->present(root, c->loadView(), true, {});
    c->start();
    run();
    links.answer(kOrigin + "/sso?code=c1");
    run();
    web->navigate(kOrigin + "/sso?code=c1");
    run();
    web->navigate(kOrigin + "/loan-process/onboarding");
    run();
    check(usable());
  }

  ~Journey() {
    presenter->presented.clear();
    presenter->sheets.clear();
    executor->advance(std::chrono::minutes(5));
  }

  void run() { executor->runUntilIdle(); }

  // Still on the journey with nothing waiting: the next input meets the same state.
  bool usable() const {
    auto c = controller.lock();
    return c && !c->finished() && !c->fetchingLink() && c->model().phase() == ov::JourneyPhase::journey &&
           presenter->sheets.empty() && presenter->alerts.empty();
  }

  // After each input: a journey ends at most once, and what the doubles
  // collect does not grow without bound.
  void settle() {
    run();
    check(results <= 1);
    if (web) {
      web->loads.clear();
      web->evaluated.clear();
      web->pendingEvaluations.clear();
    }
    opener->opened.clear();
  }

  static Journey& current() {
    static std::unique_ptr<Journey> journey;
    if (!journey || !journey->usable()) {
      journey.reset();
      journey = std::make_unique<Journey>();
    }
    return *journey;
  }
};

}  // namespace ovfuzz
