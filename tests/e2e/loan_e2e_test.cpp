// The loan details screen on the real platform: GTK windows (under Xvfb in CI),
// key presses through the X server, and the sandbox lender over loopback.

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "facade/facade_state.hpp"
#include "facade/journey_launch.hpp"
#include "ovjourney/gtk/gtk_platform.hpp"
#include "ovjourney/ov_journey.hpp"
#include "ovjourney_sandbox/demo_signer.hpp"
#include "ovjourney_sandbox/sandbox.hpp"
#include "ovjourney_sandbox/signing.hpp"
#include "x_keys.hpp"

namespace {

using namespace std::chrono_literals;
using ovsandbox::Endpoint;

constexpr const char* kClientId = "loan-e2e";
// Expected in two places: as a warning beside a loan already loaded when a refresh fails, and on
// the error screen when nothing could be loaded.
constexpr const char* kFailure = "We couldn't load your loan details. Check your connection and try again.";

// The condition is tested before the deadline, so one that already holds returns true without
// running the loop. False means the limit passed first.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The iteration below blocks until some source is ready; this timer wakes it after about 20
    // ms, so that conditions no source announces, such as a request count, are checked again. It
    // is destroyed each turn, fired or not, so timers don't pile up.
    GSource* tick = g_timeout_source_new(20);
    g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  return true;
}

void settle(std::chrono::milliseconds quiet) {
  const auto until = std::chrono::steady_clock::now() + quiet;
  runUntil([&] { return std::chrono::steady_clock::now() >= until; }, quiet + 5s);
}

// A label showing exactly `text`, anywhere under `w`.
GtkWidget* findLabel(GtkWidget* w, const std::string& text) {
  // Only mapped labels count, so text in a hidden part of the screen is not taken as shown.
  if (GTK_IS_LABEL(w) && gtk_widget_get_mapped(w) && text == gtk_label_get_text(GTK_LABEL(w))) return w;
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* hit = findLabel(c, text)) return hit;
  return nullptr;
}

// Depth first, parent before children and siblings in order, stopping at the first hit; pressClose
// relies on this order to get the header's button.
GtkWidget* findFirst(GtkWidget* w, const std::function<bool(GtkWidget*)>& pred) {
  if (pred(w)) return w;
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* hit = findFirst(c, pred)) return hit;
  return nullptr;
}

class LoanScreenE2E : public ::testing::Test {
 protected:
  // Runs once for the suite, since GTK and the platform serve the whole process; the settings file
  // goes to a temporary folder, away from the user's own.
  static void SetUpTestSuite() {
    gtk_init();
    ov::gtk::PlatformOptions options;
    gchar* dir = g_dir_make_tmp("ovj-loan-e2e-XXXXXX", nullptr);
    options.settingsPath = std::string(dir) + "/settings.ini";
    g_free(dir);
    ov::gtk::install(options);
  }

  void SetUp() override {
    // A new sandbox for each test starts its request counts afresh, so fetches() can be compared
    // with exact numbers.
    sandbox_ = std::make_unique<ovsandbox::Sandbox>();
    secret_ = ovsandbox::randomHex(32);
    sandbox_->addClient(kClientId, secret_);
    ASSERT_TRUE(sandbox_->start());
    host_ = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(host_, "Host app");
    gtk_window_set_default_size(host_, 420, 800);
    gtk_window_present(host_);
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(host_)); }));
  }

  void TearDown() override {
    GListModel* toplevels = gtk_window_get_toplevels();
    // Destroying a window takes it off the list, so item 0 is a different window each time and the
    // loop ends when none is left, the host's included.
    while (g_list_model_get_n_items(toplevels) > 0) {
      auto* w = GTK_WINDOW(g_list_model_get_item(toplevels, 0));
      gtk_window_destroy(w);
      g_object_unref(w);
    }
    settle(100ms);
    sandbox_->stop();
  }

  // Kept out of SetUp because one test needs the library unconfigured.
  void configure() {
    auto env = ov::OvEnvironment::local("127.0.0.1:" + std::to_string(sandbox_->port()));
    ASSERT_TRUE(env);
    ASSERT_TRUE(ov::OvJourney::configure(*env, "E2E Broker", kClientId, "ovjdemo://loan-done",
                                         ovsandbox::makeDemoSigner(secret_), false));
  }

  void show(const ovsandbox::CustomerKey& who) {
    ov::OvJourney::showLoanDetails(ov::OvCustomer(who.partnerId, who.customerRef), ov::gtk::screenFor(host_),
                                   [this] { ++completions_; });
  }

  // Every visible window other than the host's.
  std::vector<GtkWindow*> ownWindows() const {
    std::vector<GtkWindow*> out;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
      auto* w = GTK_WINDOW(g_list_model_get_item(toplevels, i));
      if (w != host_ && gtk_widget_get_visible(GTK_WIDGET(w))) out.push_back(w);
      // Gives back the reference from get_item; GTK holds its own until the window is destroyed,
      // so the pointers in the result are good only until then.
      g_object_unref(w);
    }
    return out;
  }

  GtkWidget* screen() const {
    auto windows = ownWindows();
    // Null until the loan window is visible and again once it has closed, which is why shows() and
    // indicatorShown() check for it.
    return windows.empty() ? nullptr : GTK_WIDGET(windows.back());
  }

  bool shows(const std::string& text) const {
    GtkWidget* s = screen();
    return s && findLabel(s, text) != nullptr;
  }

  // A key press and release through the X server, to the loan window.
  void pressKey(guint keyval, bool control = false) {
    GtkWidget* s = screen();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(ovtest::pressKey(GTK_WINDOW(s), keyval, control)) << "needs an X server (xvfb-run)";
  }

  bool indicatorShown() const {
    GtkWidget* s = screen();
    if (!s) return false;
    GtkWidget* r = findFirst(s, [](GtkWidget* w) {
      return GTK_IS_REVEALER(w) && std::string(gtk_widget_get_name(w)) == "ovj-refresh-indicator";
    });
    // Reads the state the revealer is set to, not its animation, so this turns false as soon as
    // hiding begins.
    return r && gtk_revealer_get_reveal_child(GTK_REVEALER(r));
  }

  void pressClose() {
    // The header's close button is the screen's first button.
    GtkWidget* close = findFirst(screen(), [](GtkWidget* w) { return GTK_IS_BUTTON(w); });
    ASSERT_NE(close, nullptr);
    gtk_widget_activate(close);
  }

  std::size_t fetches() const { return sandbox_->requestCount(Endpoint::CustomerDetails); }

  std::unique_ptr<ovsandbox::Sandbox> sandbox_;
  std::string secret_;
  GtkWindow* host_ = nullptr;
  int completions_ = 0;
};

TEST_F(LoanScreenE2E, LoadsRefreshesThroughTheKeysSurvivesAFailedRefreshAndCloses) {
  configure();
  // The second fetch is slow and fails; the third succeeds.
  ovsandbox::Fault fault = ovsandbox::Fault::refreshFailsOnce();
  fault.delay = 1500ms;
  sandbox_->setFault(Endpoint::CustomerDetails, fault);
  show(ovsandbox::kLiveLoanCustomer);
  ASSERT_TRUE(runUntil([&] { return shows("₹3,77,500"); })) << "the live loan did not load";
  EXPECT_EQ(fetches(), 1u);
  EXPECT_TRUE(shows("OVL0000123456"));
  EXPECT_TRUE(shows("₹2,500 is on its way to your bank account."));
  EXPECT_FALSE(indicatorShown());
  EXPECT_EQ(completions_, 0);

  // F5: a refresh starts, with the indicator over the loan while it runs.
  pressKey(GDK_KEY_F5);
  ASSERT_TRUE(runUntil([&] { return fetches() == 2; })) << "F5 did not refresh";
  ASSERT_TRUE(runUntil([&] { return indicatorShown(); }));
  EXPECT_TRUE(shows("₹3,77,500"));
  // It fails: the figures stay, with the warning.
  ASSERT_TRUE(runUntil([&] { return shows(kFailure); }));
  // A failed refresh, unlike a failed first load, must not replace the loan with the error screen.
  EXPECT_TRUE(shows("₹3,77,500"));
  EXPECT_FALSE(indicatorShown());

  // Ctrl+R: the next refresh succeeds and the warning goes.
  sandbox_->setLoan(ovsandbox::kLiveLoanCustomer, nlohmann::json{{"lan", "OVL0000123456"},
                                                                  {"sanctionedAmountPaise", 50000000},
                                                                  {"disbursedAmountPaise", 20000000},
                                                                  {"remainingAmountPaise", 30000000}});
  // The new loan is in place before the key press, so the third fetch finds it: 30000000 paise
  // remaining, divided by 100, is the ₹3,00,000 awaited below.
  pressKey(GDK_KEY_r, true);
  ASSERT_TRUE(runUntil([&] { return fetches() == 3; })) << "Ctrl+R did not refresh";
  ASSERT_TRUE(runUntil([&] { return shows("₹3,00,000"); }));
  EXPECT_FALSE(shows(kFailure));
  EXPECT_FALSE(shows("₹3,77,500"));

  // Close: the window goes, then the call completes, once.
  pressClose();
  ASSERT_TRUE(runUntil([&] { return completions_ > 0; }));
  EXPECT_TRUE(ownWindows().empty());
  // Leaves time for a second completion to arrive before the count is checked.
  settle(300ms);
  EXPECT_EQ(completions_, 1);
  // The presenter must have let go of the screen too, or the host would still count as presenting
  // one.
  EXPECT_EQ(ov::facade::platform().presenter->presentedScreen(ov::gtk::screenFor(host_)), nullptr);
}

TEST_F(LoanScreenE2E, ClosingWhileTheFirstFetchRunsCompletesOnce) {
  configure();
  // The answer is held back for three seconds, so that the window can be closed with the fetch
  // still open.
  sandbox_->setFault(Endpoint::CustomerDetails, ovsandbox::Fault::slow(3000ms));
  show(ovsandbox::kApplyingCustomer);
  ASSERT_TRUE(runUntil([&] { return screen() && gtk_widget_get_mapped(screen()) && fetches() == 1; }));
  // The window manager's close is the close button too.
  gtk_window_close(GTK_WINDOW(screen()));
  ASSERT_TRUE(runUntil([&] { return completions_ > 0; }));
  EXPECT_TRUE(ownWindows().empty());
  settle(300ms);
  EXPECT_EQ(completions_, 1);
}

TEST_F(LoanScreenE2E, UnconfiguredShowsTheErrorScreen) {
  // An earlier test in this process may have configured the library, so its state is emptied here.
  ov::facade::state() = {};  // as before any configure
  show(ovsandbox::kLiveLoanCustomer);
  ASSERT_TRUE(runUntil([&] { return shows("We couldn't load your loan"); }));
  EXPECT_TRUE(shows(kFailure));
  // The failure comes from the missing configuration, before anything is sent to the lender.
  EXPECT_EQ(fetches(), 0u);
  // Retry repeats the whole fetch, and fails the same way.
  GtkWidget* retry = findFirst(screen(), [](GtkWidget* w) {
    return GTK_IS_BUTTON(w) && findLabel(w, "Try again") != nullptr;
  });
  ASSERT_NE(retry, nullptr);
  gtk_widget_activate(retry);
  // The screen reads the same before and after the retry, so there is no change to wait for, only
  // time.
  settle(200ms);
  EXPECT_TRUE(shows("We couldn't load your loan"));
  pressClose();
  ASSERT_TRUE(runUntil([&] { return completions_ == 1; }));
  EXPECT_TRUE(ownWindows().empty());
}

}  // namespace
