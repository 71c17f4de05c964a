/*
 * Builds the one world the journey tests share and records what each launched journey reports. The
 * first JourneyWorld::get() sets up a private home, GTK, the platform, the sandbox lender and the
 * host window, in that order; later calls reuse them. JourneyRun::launch picks the sandbox
 * scenario and starts a journey over the host window, and the library's callbacks append to that
 * run's events and results. The waits spin the GLib main loop through runUntil until those records
 * hold what a test needs.
 */
#include "journey_harness.hpp"

#include <glib/gstdio.h>

#include <cstdlib>

#include "ovjourney_sandbox/demo_signer.hpp"
#include "ovjourney_sandbox/signing.hpp"
#include "support/glib_wait.hpp"

namespace ovtest {

namespace {
constexpr const char* kClientId = "e2e-client";

// The platform's opener, with a record of what it was asked to open.
class RecordingOpener : public ov::UrlOpener {
 public:
  RecordingOpener(ov::UrlOpenerPtr inner, std::shared_ptr<std::vector<std::string>> log)
      : inner_(std::move(inner)), log_(std::move(log)) {}
  void open(const std::string& url, std::function<void(bool)> done) override {
    // Logged before the call goes on, so a URL counts even if the inner opener fails to open it.
    log_->push_back(url);
    inner_->open(url, std::move(done));
  }
  std::string appSettingsUrl() const override { return inner_->appSettingsUrl(); }

 private:
  ov::UrlOpenerPtr inner_;
  std::shared_ptr<std::vector<std::string>> log_;
};
constexpr const char* kReturnUrl = "ovjdemo://journey-done";
}  // namespace

JourneyWorld& JourneyWorld::get() {
  static JourneyWorld* world = new JourneyWorld();  // lives as long as the process
  return *world;
}

JourneyWorld::JourneyWorld() {
  // A home of its own before anything reads it: the user's folders (and so
  // anything the engine might save for the user) are inside it.
  gchar* homeDir = g_dir_make_tmp("ovj-e2e-home-XXXXXX", nullptr);
  home_ = homeDir;
  g_free(homeDir);
  // GLib looks up the user's folders once and keeps the answer, so these are set before gtk_init.
  // The XDG variables are set too because inherited ones would take precedence over HOME.
  g_setenv("HOME", home_.c_str(), TRUE);
  g_setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), TRUE);
  g_setenv("XDG_DATA_HOME", (home_ + "/.local/share").c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", (home_ + "/.cache").c_str(), TRUE);

  gtk_init();
  gchar* dir = g_dir_make_tmp("ovj-e2e-XXXXXX", nullptr);
  settingsPath_ = std::string(dir) + "/settings.ini";
  g_free(dir);

  ov::gtk::PlatformOptions options;
  options.settingsPath = settingsPath_;
  options.mockCaptureDevices = true;
  platform_ = ov::gtk::makePlatform(options);
  // The wrapper takes hold of the platform's own opener before this assignment replaces it, and
  // setPlatform comes after, so the library is given the recording one.
  platform_.urlOpener = std::make_shared<RecordingOpener>(platform_.urlOpener, opened_);
  ov::OvJourney::setPlatform(platform_);

  sandbox_ = std::make_unique<ovsandbox::Sandbox>();
  web_ = std::make_unique<ovsandbox::WebJourney>();
  web_->setReturnUrl(kReturnUrl);
  // Every page of every journey here embeds another origin's hostile frames.
  web_->setHostileFrames(true);
  web_->install(*sandbox_);
  const std::string secret = ovsandbox::randomHex(32);
  sandbox_->addClient(kClientId, secret);
  if (!sandbox_->start()) std::abort();

  auto env = ov::OvEnvironment::local("127.0.0.1:" + std::to_string(sandbox_->port()));
  auto configured = ov::OvJourney::configure(*env, "E2E Broker", kClientId, kReturnUrl,
                                             ovsandbox::makeDemoSigner(secret), false);
  if (!configured) std::abort();

  host_ = GTK_WINDOW(gtk_window_new());
  gtk_window_set_title(host_, "Host app");
  gtk_window_set_default_size(host_, 420, 800);
  gtk_window_present(host_);
}

bool JourneyWorld::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return ov::testing::spinGlibUntil(done, limit, std::chrono::milliseconds(50));
}

void JourneyWorld::settle(std::chrono::milliseconds quiet) {
  const auto until = std::chrono::steady_clock::now() + quiet;
  // The condition is the clock itself, so the loop runs for the whole quiet time; the extra five
  // seconds keep the limit from ending it first.
  runUntil([&] { return std::chrono::steady_clock::now() >= until; }, quiet + std::chrono::seconds(5));
}

std::vector<ov::ScreenPtr> JourneyWorld::shownScreens() const {
  // Walk from the host window through what it presents.
  std::vector<ov::ScreenPtr> out;
  // Each screen is asked for the one it presents, so a journey with its exit sheet open gives two
  // entries, journey first; a host presenting nothing gives none.
  for (auto s = platform_.presenter->presentedScreen(ov::gtk::screenFor(host_)); s;
       s = platform_.presenter->presentedScreen(s)) {
    out.push_back(s);
  }
  return out;
}

GtkWindow* JourneyWorld::journeyWindow() const {
  auto shown = shownScreens();
  return shown.empty() ? nullptr : ov::gtk::windowFor(shown.front());
}

std::shared_ptr<JourneyRun> JourneyRun::launch(const std::string& scenario, bool autoAdvance,
                                               std::function<void(const Event&)> onEvent) {
  auto& world = JourneyWorld::get();
  world.web().setScenario(scenario, autoAdvance);
  auto run = std::make_shared<JourneyRun>();
  // The callbacks hold the run weakly: events that arrive after the test has let go of it, say
  // after a failed assertion, are dropped.
  std::weak_ptr<JourneyRun> weak = run;
  ov::OvCustomer customer("ovdemo", "cust-new", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ov::OvJourney::launch(
      customer, 50000.0, ov::gtk::screenFor(world.hostWindow()),
      [weak, onEvent](const std::string& name, const nlohmann::json& payload) {
        auto r = weak.lock();
        if (!r) return;
        if (name == "journey.started") r->pendingWhileShown = ov::OvJourney::hasPendingJourney();
        auto& web = JourneyWorld::get().web();
        // Counted at this moment, so a test can tell the order: after one renewal, session.resumed
        // carries 2 if the fresh link was already answered and 1 if not.
        r->events.push_back({name, payload, web.signInsAccepted() + web.signInsRefused()});
        if (onEvent) onEvent(r->events.back());
      },
      [weak](ov::OvJourneyResult result) {
        if (auto r = weak.lock()) r->results.push_back(std::move(result));
      });
  return run;
}

std::vector<Event> JourneyRun::named(const std::string& name) const {
  std::vector<Event> out;
  for (const auto& e : events) {
    if (e.name == name) out.push_back(e);
  }
  return out;
}

std::vector<std::string> JourneyRun::names() const {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.name);
  return out;
}

bool JourneyRun::waitForEvent(const std::string& name, std::size_t count) {
  return JourneyWorld::runUntil([&] { return named(name).size() >= count; });
}

bool JourneyRun::waitForResult() {
  if (!JourneyWorld::runUntil([&] { return !results.empty(); })) return false;
  // Anything still queued gets its chance to deliver a second result.
  JourneyWorld::settle();
  return true;
}

namespace {
// Joins label texts depth first with nothing between them, leaving out w's own text: labels "Try"
// and "again" would give "Tryagain".
std::string labelText(GtkWidget* w) {
  std::string out;
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_LABEL(c)) out += gtk_label_get_text(GTK_LABEL(c));
    out += labelText(c);
  }
  return out;
}
}  // namespace

// Searches depth first and returns the first exact match, without checking that the button is
// visible. A null root gives null, so a missing window ends in the caller's null check.
GtkWidget* findButton(GtkWidget* root, const std::string& text) {
  if (!root) return nullptr;
  if (GTK_IS_BUTTON(root) && labelText(root) == text) return root;
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* found = findButton(c, text)) return found;
  }
  return nullptr;
}

}  // namespace ovtest
