#pragma once
// The library's platform made of the journey doubles, installed with
// OvJourney::setPlatform, plus a scripted HTTP transport for sign-in links.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/scripted_transport.hpp"
#include "journey/journey_doubles.hpp"
#include "ovjourney/ov_journey.hpp"

namespace ov::test {

struct LaunchPlatform {
  std::shared_ptr<ManualExecutor> ui = ManualExecutor::create();
  std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>(ui);
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  std::shared_ptr<FakeMediaAccess> media = std::make_shared<FakeMediaAccess>();
  std::shared_ptr<FakeUrlOpener> opener = std::make_shared<FakeUrlOpener>(ui);
  std::shared_ptr<testing::ScriptedTransport> transport = std::make_shared<testing::ScriptedTransport>();
  std::vector<std::shared_ptr<ScriptedWebView>> webViews;
  ScreenPtr root = std::make_shared<PlainScreen>("root");

  // `platformStore`: the store the library gets instead of `store`.
  explicit LaunchPlatform(KeyValueStorePtr platformStore = nullptr) {
    OvPlatform p;
    p.uiExecutor = ui;
    p.presenter = presenter;
    p.makeWebView = [this](const WebViewConfiguration& c) {
      webViews.push_back(std::make_shared<ScriptedWebView>(c));
      return webViews.back();
    };
    p.store = platformStore ? std::move(platformStore) : store;
    p.mediaAccess = media;
    p.urlOpener = opener;
    OvJourney::setPlatform(std::move(p));
    // The host's one window, active, showing `root`.
    presenter->scenes = {SceneInfo{true, SceneActivation::foregroundActive, {WindowInfo{true, root}}}};
  }
  ~LaunchPlatform() {
    // Take down what a test left on screen and let its last tasks run, as the
    // host's event loop would.
    presenter->presented.clear();
    presenter->sheets.clear();
    ui->advance(std::chrono::minutes(5));
    OvJourney::setPlatform(OvPlatform{});
    OvJourney::setUiExecutor(nullptr);
  }

  static std::string ssoReply(const std::string& link) {
    return nlohmann::json{{"isSuccess", true}, {"data", {{"redirectUrl", link}}}}.dump();
  }

  bool pending() const { return store->boolValue(OvJourney::pendingKey).value_or(false); }

  // Runs UI tasks (requests answer from the background pool) until `done`.
  bool runUntil(const std::function<bool()>& done) { return ui->runUntil(done); }
};

}  // namespace ov::test
