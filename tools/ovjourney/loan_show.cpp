/*
 * Shows the loan details screen over a plain host window and runs a GLib main loop until the
 * screen reports that it was closed. The options that belong to --show are taken out first and the
 * rest goes to the shared parser; then a display is secured, a lender is chosen, and only after
 * that does GTK start. One Session on the stack of runLoanShow carries the loop, the host window
 * and the exit status to the callbacks, so it has to outlive the loop. With --screenshot, a timer
 * polls that same Session and closes the screen itself.
 */
#include "loan_show.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "options.hpp"
#include "output.hpp"
#include "ovjourney/gtk/gtk_platform.hpp"
#include "ovjourney/ov_journey.hpp"
#include "ovjourney_sandbox/demo_signer.hpp"
#include "ovjourney_sandbox/sandbox.hpp"
#include "window_tools.hpp"

namespace ovcli {

namespace {

// If this variable is set and there is still no display, the retry has already been made, so the
// run gives up instead of starting itself again.
constexpr const char* kHeadlessMark = "OVJOURNEY_HEADLESS";

struct ShowOptions {
  std::optional<std::string> screenshot;
  bool failRefresh = false;
};

// Fills own and returns the other words in their order, with argv[0] kept in front so that parsing
// can start at index 1. For example, loan --show --partner-id P1 --screenshot a.png gives
// screenshot a.png and returns loan --partner-id P1. The returned pointers are argv's own, not
// copies.
std::vector<char*> splitOwnOptions(int argc, char** argv, ShowOptions& own) {
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--show") continue;
    if (a == "--screenshot") {
      if (i + 1 >= argc) throw UsageError{"--screenshot needs a file name"};
      own.screenshot = argv[++i];
    } else if (a == "--fail-refresh") {
      own.failRefresh = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  return rest;
}

void printLine(const Json& j) { std::cout << j.dump() << std::endl; }

// The spinner of the first load is the only one spinning until it ends.
bool anySpinning(GtkWidget* w) {
  // A spinner on a hidden page may still be set to spin, so only a mapped one counts.
  if (GTK_IS_SPINNER(w) && gtk_widget_get_mapped(w) && gtk_spinner_get_spinning(GTK_SPINNER(w))) return true;
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
    if (anySpinning(c)) return true;
  return false;
}

struct Session {
  GMainLoop* loop = nullptr;
  GtkWindow* host = nullptr;
  std::optional<std::string> screenshot;
  bool shot = false;
  int settled = 0;  // polls in a row with the screen loaded
  // Failure until proven otherwise: only the screen's close callback sets this to 0.
  int status = 1;

  // Finds the library's window as the visible toplevel that isn't the host. It is null before the
  // screen opens, and the last match wins if there are several.
  GtkWindow* screenWindow() const {
    GtkWindow* top = nullptr;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
      auto* w = GTK_WINDOW(g_list_model_get_item(toplevels, i));
      if (w != host && gtk_widget_get_visible(GTK_WIDGET(w))) top = w;
      // The list model hands out a new reference for each item. Dropping it leaves the returned
      // pointer borrowed, so callers must not unref it.
      g_object_unref(w);
    }
    return top;
  }
};

}  // namespace

int runLoanShow(int argc, char** argv) {
  ShowOptions own;
  std::vector<char*> rest = splitOwnOptions(argc, argv, own);
  const Options o = parseOptions(static_cast<int>(rest.size()), rest.data(), 1, Accepts{.customer = true});
  if (!o.partnerId) throw UsageError{"--partner-id is required"};
  if (!o.customerRef) throw UsageError{"--customer-ref is required"};
  if (own.failRefresh && o.env) throw UsageError{"--fail-refresh runs the in-process sandbox; leave out --env"};

  if (!haveDisplay()) {
    if (std::getenv(kHeadlessMark)) {
      std::cerr << "ovjourney loan: no display, even under xvfb-run" << std::endl;
      return 1;
    }
    // Passes the full argv, not rest, so that --show and --screenshot reach the second run.
    // Getting past this call means that the second run didn't start.
    reexecHeadless(argc, argv, kHeadlessMark);
    std::cerr << "ovjourney loan: no display and xvfb-run is not available" << std::endl;
    return 1;
  }

  std::unique_ptr<ovsandbox::Sandbox> sandbox;
  std::optional<ov::OvEnvironment> environment;
  std::string secret;
  if (o.env) {
    // A lender outside this process must already know the secret, so there is no random fallback
    // here.
    secret = givenSecret(o);
    const EnvChoice choice = parseEnv(*o.env);
    switch (choice.kind) {
      case EnvChoice::Kind::prod: environment = ov::OvEnvironment::prod(); break;
      case EnvChoice::Kind::uat: environment = ov::OvEnvironment::uat(); break;
      case EnvChoice::Kind::dev: environment = ov::OvEnvironment::dev(); break;
      case EnvChoice::Kind::local:
        environment = ov::OvEnvironment::local(choice.host);
        if (!environment) throw UsageError{"--env local:" + choice.host + " does not form a valid address"};
        break;
    }
  } else {
    // The same secret goes to the sandbox's client entry here and to the demo signer below, so the
    // two sides agree even when it is random.
    secret = givenOrRandomSecret(o);
    sandbox = std::make_unique<ovsandbox::Sandbox>();
    sandbox->addClient(o.clientId, secret, o.returnUrl);
    if (own.failRefresh) sandbox->setFault(ovsandbox::Endpoint::CustomerDetails, ovsandbox::Fault::refreshFailsOnce());
    if (!sandbox->start()) {
      printLine(toJson(ov::OvAPIError("Couldn't start the sandbox lender on a loopback port.")));
      return 1;
    }
    // The port is read only after start() has succeeded, which is why the environment can't be
    // built earlier.
    environment = ov::OvEnvironment::local("127.0.0.1:" + std::to_string(sandbox->port()));
  }

  if (!gtk_init_check()) {
    // The display named in the environment would not open: say so on the JSON output.
    printLine(toJson(ov::OvAPIError("Couldn't open the display to show the window.")));
    return 1;
  }
  ov::gtk::install();
  auto configured = ov::OvJourney::configure(*environment, "ovjourney", o.clientId, o.returnUrl,
                                             ovsandbox::makeDemoSigner(secret), o.debug);
  if (!configured) {
    printLine(toJson(configured.error()));
    return 1;
  }

  Session session;
  session.loop = g_main_loop_new(nullptr, FALSE);
  session.screenshot = own.screenshot;
  session.host = GTK_WINDOW(gtk_window_new());
  gtk_window_set_title(session.host, "ovjourney");
  gtk_window_set_default_size(session.host, 430, 860);
  gtk_window_set_child(session.host, gtk_label_new("Partner app"));
  gtk_window_present(session.host);

  const ov::OvCustomer customer(*o.partnerId, *o.customerRef, o.mobile, o.email, o.pan, o.boid);
  auto start = [&session, customer] {
    ov::OvJourney::showLoanDetails(customer, ov::gtk::screenFor(session.host), [&session] {
      printLine(Json{{"closed", true}});
      session.status = 0;
      g_main_loop_quit(session.loop);
    });
  };
  auto* startTask = new std::function<void()>(start);
  // Waits for the loop to run before opening the screen. GLib takes only a plain function pointer,
  // so the closure travels as heap data, and the last argument frees it when the source is
  // removed.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer p) -> gboolean {
    (*static_cast<std::function<void()>*>(p))();
    return G_SOURCE_REMOVE;
  }, startTask, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });

  if (session.screenshot) {
    // Once the first load has ended and the screen has settled, capture it,
    // then close it as its user would.
    g_timeout_add(100, [](gpointer p) -> gboolean {
      auto* s = static_cast<Session*>(p);
      GtkWindow* w = s->screenWindow();
      if (!w || !gtk_widget_get_mapped(GTK_WIDGET(w)) || anySpinning(GTK_WIDGET(w))) {
        // A new spinner or a missing window starts the count again, so the calm polls have to be
        // consecutive.
        s->settled = 0;
        return G_SOURCE_CONTINUE;
      }
      // The first three calm polls bring settled to 1, 2 and 3 and wait; the fourth takes the
      // picture, about 300 ms after the first.
      if (++s->settled < 4) return G_SOURCE_CONTINUE;
      if (!savePng(w, *s->screenshot)) {
        std::cerr << "ovjourney loan: couldn't save " << *s->screenshot << std::endl;
      } else {
        printLine(Json{{"screenshot", *s->screenshot}});
      }
      gtk_window_close(w);
      return G_SOURCE_REMOVE;
    }, &session);
  }

  g_main_loop_run(session.loop);
  g_main_loop_unref(session.loop);
  gtk_window_destroy(session.host);
  if (sandbox) sandbox->stop();
  return session.status;
}

}  // namespace ovcli
