// The README's minimal host (examples/minimal_host/main.cpp, compiled in with
// its main renamed) run as a partner would run it, against a sandbox lender
// on loopback: its requests are signed by the example signing backend for the
// customer of its session, the card shows the limit,
// the card's button runs a real journey to the host's own return link, and
// "Your loan" opens the loan screen, which the user closes.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ovjourney_sandbox/sandbox.hpp"
#include "ovjourney_sandbox/signing.hpp"
#include "ovjourney_sandbox/web_journey.hpp"
#include "signing_backend.hpp"

int minimal_host_main(int argc, char** argv);

namespace {

void collect(GtkWidget* w, std::vector<GtkWidget*>& buttons, std::vector<std::string>& labels) {
  if (GTK_IS_BUTTON(w)) buttons.push_back(w);
  if (GTK_IS_LABEL(w)) labels.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) collect(c, buttons, labels);
}

bool shows(GtkWidget* root, const std::string& text) {
  std::vector<GtkWidget*> buttons;
  std::vector<std::string> labels;
  collect(root, buttons, labels);
  return std::find(labels.begin(), labels.end(), text) != labels.end();
}

// The enabled button showing `text` somewhere in `root`, or null.
GtkWidget* button(GtkWidget* root, const std::string& text) {
  std::vector<GtkWidget*> buttons;
  std::vector<std::string> ignored;
  collect(root, buttons, ignored);
  for (GtkWidget* b : buttons) {
    if (gtk_widget_get_sensitive(b) && (shows(b, text) || g_strcmp0(gtk_button_get_label(GTK_BUTTON(b)), text.c_str()) == 0)) {
      return b;
    }
  }
  return nullptr;
}

// Visible top-level windows titled `title` (null: any other than "Minimal host").
GtkWindow* window(const char* title) {
  GListModel* all = gtk_window_get_toplevels();
  GtkWindow* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(all) && !found; ++i) {
    auto* w = GTK_WINDOW(g_list_model_get_item(all, i));
    const char* t = gtk_window_get_title(w);
    const bool host = g_strcmp0(t, "Minimal host") == 0;
    if (gtk_widget_get_visible(GTK_WIDGET(w)) && (title ? g_strcmp0(t, title) == 0 : !host)) found = w;
    g_object_unref(w);
  }
  return found;
}

// Drives the app one step at a time from its own main loop.
struct Driver {
  std::function<bool()> steps[5];
  int at = 0;
  int ticks = 0;
  std::string stuck;
};

}  // namespace

TEST(MinimalHostE2E, CardJourneyAndLoanScreenAgainstTheSandbox) {
  const auto home = std::filesystem::temp_directory_path() / ("ovj-minimal-host-" + ovsandbox::randomHex(4));
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);

  // The lender the README tells the developer to start, with the host's client.
  const std::string secret = ovsandbox::randomHex(32);
  ovsandbox::Sandbox sandbox;
  sandbox.addClient("minimal-host", secret, "minimalhost://loan-done");
  ovsandbox::WebJourney journey({.returnUrl = "elsewhere://not-the-host", .scenario = "happy", .autoAdvance = true});
  journey.install(sandbox);
  ASSERT_TRUE(sandbox.start()) << sandbox.startError();
  // The host's own backend, which holds the secret, with the host's signed-in customer.
  signing_backend::Options backendOptions;
  backendOptions.secret = secret;
  backendOptions.sessions = {{"host-session", {"ovdemo", "cust-live"}}};
  backendOptions.log = [](const std::string&) {};
  signing_backend::Server backend(std::move(backendOptions));
  ASSERT_TRUE(backend.start()) << backend.startError();

  std::ostringstream out;
  std::streambuf* console = std::cout.rdbuf(out.rdbuf());
  auto printed = [&](const std::string& text) { return out.str().find(text) != std::string::npos; };

  Driver d;
  d.steps[0] = [&] {  // the card has checked: press its button
    GtkWindow* host = window("Minimal host");
    GtkWidget* get = host ? button(GTK_WIDGET(host), "Get loan") : nullptr;
    if (!get || !printed("limit ")) return false;
    gtk_widget_activate(get);
    return true;
  };
  d.steps[1] = [&] { return printed("result "); };
  d.steps[2] = [&] {  // back on the host: open the loan screen
    GtkWindow* host = window("Minimal host");
    GtkWidget* loan = host ? button(GTK_WIDGET(host), "Your loan") : nullptr;
    if (!loan || window(nullptr)) return false;
    gtk_widget_activate(loan);
    return true;
  };
  d.steps[3] = [&] {  // the loan the journey booked has loaded: close the screen as the user does
    GtkWindow* screen = window(nullptr);
    if (!screen || !shows(GTK_WIDGET(screen), "OSL000123")) return false;
    gtk_window_close(screen);
    return true;
  };
  d.steps[4] = [&] { return printed("loan screen closed"); };
  g_timeout_add(
      100,
      [](gpointer p) -> gboolean {
        auto* d = static_cast<Driver*>(p);
        if (d->at < 5 && d->steps[d->at]()) ++d->at;
        // A hang guard of two minutes, not a speed check.
        if (d->at == 5 || ++d->ticks > 1200) {
          if (d->at < 5) d->stuck = "stuck at step " + std::to_string(d->at);
          if (GApplication* app = g_application_get_default()) g_application_quit(app);
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      &d);

  std::string port = "local:127.0.0.1:" + std::to_string(sandbox.port());
  std::vector<std::string> args = {"minimal-host", "--env", port, "--signer", backend.url(), "--session", "host-session"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int status = minimal_host_main(static_cast<int>(args.size()), argv.data());
  std::cout.rdbuf(console);
  const std::string lines = out.str();

  EXPECT_EQ(status, 0);
  EXPECT_EQ(d.stuck, "") << lines;
  EXPECT_TRUE(printed("event journey.started ")) << lines;
  // The journey ended at the host's own return link, registered for its client.
  EXPECT_TRUE(printed("result completed(status: live, lan: OSL000123")) << lines;
  EXPECT_TRUE(printed("loan screen closed")) << lines;
  EXPECT_FALSE(printed("error ")) << lines;
  EXPECT_GE(sandbox.requestCount(ovsandbox::Endpoint::CustomerDetails), 1u);
  EXPECT_EQ(backend.signedCount(), sandbox.requestCount());
  backend.stop();
  sandbox.stop();
  std::filesystem::remove_all(home);
}
