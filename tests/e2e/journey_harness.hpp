#pragma once
// One real journey world per test process: GTK under Xvfb, the GTK platform
// with WebKitGTK, a sandbox lender with its web journey on loopback, and a
// host window to present on. The engine is started once and reused.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ovjourney/gtk/gtk_platform.hpp"
#include "ovjourney/ov_journey.hpp"
#include "ovjourney_sandbox/sandbox.hpp"
#include "ovjourney_sandbox/web_journey.hpp"

namespace ovtest {

struct Event {
  std::string name;
  nlohmann::json payload;
  // Sign-ins the sandbox had answered when the event was raised.
  int signIns = 0;
};

class JourneyWorld {
 public:
  static JourneyWorld& get();

  ovsandbox::Sandbox& sandbox() { return *sandbox_; }
  ovsandbox::WebJourney& web() { return *web_; }
  const ov::OvPlatform& platform() const { return platform_; }
  GtkWindow* hostWindow() const { return host_; }
  std::string settingsPath() const { return settingsPath_; }
  // The user's home for this process (a fresh folder): whatever the engine
  // would save for the user lands below it.
  std::string homeDir() const { return home_; }
  // Every URL the library handed to the desktop's opener, in order (the
  // desktop's own opener still gets each one).
  const std::vector<std::string>& opened() const { return *opened_; }
  void clearOpened() { opened_->clear(); }

  // Runs the main loop until `done` holds. False when `limit` passed first
  // (a hang guard, not a speed check).
  static bool runUntil(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Runs what is ready now and what becomes ready within `quiet`.
  static void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(300));

  // Library screens shown now (journeys, sheets), oldest first.
  std::vector<ov::ScreenPtr> shownScreens() const;
  GtkWindow* journeyWindow() const;

 private:
  JourneyWorld();
  std::unique_ptr<ovsandbox::Sandbox> sandbox_;
  std::unique_ptr<ovsandbox::WebJourney> web_;
  ov::OvPlatform platform_;
  GtkWindow* host_ = nullptr;
  std::string settingsPath_;
  std::string home_;
  std::shared_ptr<std::vector<std::string>> opened_ = std::make_shared<std::vector<std::string>>();
};

// One journey as the host app sees it.
struct JourneyRun {
  std::vector<Event> events;
  std::vector<ov::OvJourneyResult> results;
  bool pendingWhileShown = false;

  // Launches for a sandbox customer with the given scenario (auto-advancing).
  // `onEvent` sees each event as it is raised, before the journey goes on.
  static std::shared_ptr<JourneyRun> launch(const std::string& scenario, bool autoAdvance = true,
                                            std::function<void(const Event&)> onEvent = {});

  std::vector<Event> named(const std::string& name) const;
  bool saw(const std::string& name) const { return !named(name).empty(); }
  std::vector<std::string> names() const;
  bool waitForEvent(const std::string& name, std::size_t count = 1);
  bool waitForResult();
};

// A button in `root`'s widget tree whose label reads `text`, or null.
GtkWidget* findButton(GtkWidget* root, const std::string& text);

}  // namespace ovtest
