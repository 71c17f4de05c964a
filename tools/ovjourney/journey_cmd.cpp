/*
 * Runs one customer journey from the command line in a GTK window and reports it as JSON lines on
 * standard output. runJourney splits and checks the options, makes sure there is a display, picks
 * a lender (a real environment or a sandbox in this process), configures the library and then
 * hands control to the GLib main loop. Journey events and the final result come back through
 * callbacks that share one Session, which also holds the exit status. The loop ends on a result,
 * on a resume that yields none, or when the host window is closed.
 */
#include "journey_cmd.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "options.hpp"
#include "output.hpp"
#include "ovjourney/gtk/gtk_platform.hpp"
#include "ovjourney/log.hpp"
#include "ovjourney/ov_journey.hpp"
#include "ovjourney_sandbox/demo_signer.hpp"
#include "ovjourney_sandbox/sandbox.hpp"
#include "ovjourney_sandbox/signing.hpp"
#include "ovjourney_sandbox/web_journey.hpp"
#include "window_tools.hpp"

namespace ovcli {

namespace {

// The presence of this environment variable tells runJourney that it is already the rerun under
// xvfb-run, so a display that is still missing ends in an error instead of another rerun.
constexpr const char* kHeadlessMark = "OVJOURNEY_HEADLESS";

struct JourneyOptions {
  std::optional<std::string> scenario;
  bool resume = false;
  std::optional<std::string> screenshotDir;
  bool closeAfterFailure = false;
  bool hostileFrames = false;
  std::optional<int> paceMs;
};

// Takes this command's own options out of argv; the rest go to the shared parser.
std::vector<char*> splitOwnOptions(int argc, char** argv, JourneyOptions& own) {
  // argv[0] stays in front because the shared parser is told to start at index 1.
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i on to the value, so neither the option nor its value reaches rest: "--pace 50
    // --partner-id P" leaves argv[0], "--partner-id" and "P". An option at the very end has no
    // value and is a usage error.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError{a + " needs a value"};
      return argv[++i];
    };
    if (a == "--scenario") {
      own.scenario = value();
      if (!ovsandbox::WebJourney::isScenario(*own.scenario)) {
        std::string names;
        for (const auto& s : ovsandbox::WebJourney::scenarios()) names += (names.empty() ? "" : ", ") + s;
        throw UsageError{"unknown scenario \"" + *own.scenario + "\" (one of: " + names + ")"};
      }
    } else if (a == "--pace") {
      own.paceMs = parsePace(value());
    } else if (a == "--resume") {
      own.resume = true;
    } else if (a == "--screenshot-dir") {
      own.screenshotDir = value();
    } else if (a == "--close-after-failure") {
      own.closeAfterFailure = true;
    } else if (a == "--hostile-frames") {
      own.hostileFrames = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  return rest;
}

// Where the JSON lines go: standard output, kept for them alone (see runJourney).
FILE* const jsonOut = stdout;

void printLine(const Json& j) {
  const std::string text = j.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), jsonOut);
  std::fflush(jsonOut);  // each event shows as it happens
}

// Exactly the fields of the matching case are written. An optional field without a value appears
// as null rather than being left out, so a reader can rely on the key being there.
Json resultJson(const ov::OvJourneyResult& r) {
  Json out;
  if (const auto* c = r.asCompleted()) {
    out["case"] = "completed";
    out["status"] = c->status;
    out["lan"] = c->lan ? Json(*c->lan) : Json(nullptr);
    out["applicationId"] = c->applicationId ? Json(*c->applicationId) : Json(nullptr);
  } else if (const auto* e = r.asExited()) {
    out["case"] = "exited";
    out["lastStep"] = e->lastStep ? Json(*e->lastStep) : Json(nullptr);
  } else if (const auto* f = r.asFailed()) {
    out["case"] = "failed";
    out["code"] = f->code;
    out["message"] = f->message;
  }
  return out;
}

// The phase each event moves the journey into, for screenshots.
const char* phaseAfter(const std::string& event) {
  if (event == "journey.started" || event == "session.resumed") return "journey";
  if (event == "session.renewed") return "reconnecting";
  if (event == "journey.failed") return "failed";
  if (event == "journey.completed") return "completed";
  if (event == "journey.exited") return "exited";
  // Null means that the event takes no screenshot.
  return nullptr;
}

// State shared by the callbacks of one run. Timers and signal handlers keep a plain pointer to it,
// so it has to stay at the same address for as long as the main loop can call them; runJourney
// keeps it on its stack while the loop runs.
struct Session {
  GMainLoop* loop = nullptr;
  GtkWindow* host = nullptr;
  std::optional<std::string> screenshotDir;
  int shots = 0;
  // Starts as failure, so closing the host window before any result arrives exits with 1.
  int status = 1;
  bool closeAfterFailure = false;

  // Shot of the top-most window (journey, or a sheet over it) once the new
  // state has been drawn.
  void screenshotLater(const std::string& phase) {
    if (!screenshotDir) return;
    // The number is taken when the shot is asked for, not when it is saved, so file names follow
    // the order of events: a launch gives "01-connecting.png" and a following journey.started
    // gives "02-journey.png". A shot that finds no window leaves a gap in the numbers.
    ++shots;
    const std::string path = *screenshotDir + "/" + (shots < 10 ? "0" : "") + std::to_string(shots) + "-" + phase + ".png";
    // The path is fixed now and travels with the timer on the heap; the destroy function given
    // below frees it once the one-shot source is removed.
    auto* data = new std::pair<Session*, std::string>(this, path);
    g_timeout_add_full(G_PRIORITY_DEFAULT, 400,
                       [](gpointer p) -> gboolean {
                         auto* d = static_cast<std::pair<Session*, std::string>*>(p);
                         // The window is looked up when the timer fires, 400 ms after the event,
                         // so two events closer together than that can both end up showing the
                         // later state.
                         GtkWindow* target = d->first->topWindow();
                         if (target && !savePng(target, d->second)) {
                           std::cerr << "ovjourney journey: couldn't save " << d->second << std::endl;
                         }
                         return G_SOURCE_REMOVE;
                       },
                       data, [](gpointer p) { delete static_cast<std::pair<Session*, std::string>*>(p); });
  }

  GtkWindow* topWindow() const {
    // The last visible window in GTK's list that isn't the host is returned, or null when there is
    // none, which callers must check.
    GtkWindow* top = nullptr;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
      // get_item hands over a reference, which is released below; the pointer returned is
      // therefore borrowed and should not be kept beyond the call that asked for it.
      auto* w = GTK_WINDOW(g_list_model_get_item(toplevels, i));
      if (w != host && gtk_widget_get_visible(GTK_WIDGET(w))) top = w;
      g_object_unref(w);
    }
    return top;
  }
};

// The command line's own rules, beyond what the option parser checks.
void checkJourneyOptions(const Options& o, const JourneyOptions& own) {
  // runJourney dereferences both values without a further check when it builds the customer.
  if (!o.partnerId) throw UsageError{"--partner-id is required"};
  if (!o.customerRef) throw UsageError{"--customer-ref is required"};
  // The scenario, the hostile frames and the pace are applied only to the sandbox that
  // chooseLender creates, and --env skips that branch, so together they would be silently ignored.
  if (own.scenario && o.env) throw UsageError{"--scenario runs the in-process sandbox; leave out --env"};
  if (own.hostileFrames && o.env) {
    throw UsageError{"--hostile-frames runs the in-process sandbox; leave out --env (or start the sandbox with it)"};
  }
  if (own.paceMs && o.env) throw UsageError{"--pace runs the in-process sandbox; leave out --env (or start the sandbox with it)"};
  // resumePending takes no amount, so one given here would have no effect.
  if (own.resume && o.amountRupees) throw UsageError{"--resume starts without an amount; leave out --amount"};
  if (own.screenshotDir) {
    // A directory that already exists is no error. Creating it this early reports a bad path
    // before any window or sandbox is started.
    std::error_code ec;
    std::filesystem::create_directories(*own.screenshotDir, ec);
    if (ec) throw UsageError{"cannot create --screenshot-dir " + *own.screenshotDir + ": " + ec.message()};
  }
}

// Where the journey's API requests go, and the secret they are signed with:
// the lender --env names, or a sandbox started here. No environment: the
// sandbox did not start.
struct Lender {
  // Both pointers stay null with --env; runJourney tests the sandbox pointer to decide on mock
  // capture devices and on the final stop.
  std::unique_ptr<ovsandbox::Sandbox> sandbox;
  std::unique_ptr<ovsandbox::WebJourney> web;
  std::optional<ov::OvEnvironment> environment;
  std::string secret;
};

Lender chooseLender(const Options& o, const JourneyOptions& own) {
  Lender l;
  if (o.env) {
    l.secret = givenSecret(o);
    const EnvChoice choice = parseEnv(*o.env);
    switch (choice.kind) {
      case EnvChoice::Kind::prod: l.environment = ov::OvEnvironment::prod(); break;
      case EnvChoice::Kind::uat: l.environment = ov::OvEnvironment::uat(); break;
      case EnvChoice::Kind::dev: l.environment = ov::OvEnvironment::dev(); break;
      case EnvChoice::Kind::local:
        l.environment = ov::OvEnvironment::local(choice.host);
        if (!l.environment) throw UsageError{"--env local:" + choice.host + " does not form a valid address"};
        break;
    }
    return l;
  }
  // The same secret is registered for the client below and later given to the demo signer, so the
  // sandbox can verify what this process signs.
  l.secret = givenOrRandomSecret(o);
  l.sandbox = std::make_unique<ovsandbox::Sandbox>();
  ovsandbox::WebJourney::Options webOptions;
  webOptions.returnUrl = o.returnUrl;
  // Without --scenario the pages run as "manual" and wait for clicks; naming any scenario also
  // turns on automatic advance.
  webOptions.scenario = own.scenario.value_or("manual");
  webOptions.autoAdvance = own.scenario.has_value();
  webOptions.hostileFrames = own.hostileFrames;
  if (own.paceMs) webOptions.autoDelayMs = *own.paceMs;
  l.web = std::make_unique<ovsandbox::WebJourney>(webOptions);
  l.web->install(*l.sandbox);
  l.sandbox->addClient(o.clientId, l.secret, o.returnUrl);
  // The port is read after a successful start. If the start fails, environment stays empty, and
  // runJourney takes that as its sign to report the error and exit.
  if (l.sandbox->start()) l.environment = ov::OvEnvironment::local("127.0.0.1:" + std::to_string(l.sandbox->port()));
  return l;
}

// A stand-in for the host app's own window; closing it with no journey over it ends the command.
void openHostWindow(Session& session) {
  session.host = GTK_WINDOW(gtk_window_new());
  gtk_window_set_title(session.host, "ovjourney");
  gtk_window_set_default_size(session.host, 430, 860);
  gtk_window_set_child(session.host, gtk_label_new("Partner app"));
  gtk_window_present(session.host);
  g_signal_connect(session.host, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer p) -> gboolean {
                     g_main_loop_quit(static_cast<Session*>(p)->loop);
                     // FALSE lets GTK carry on with its normal closing of the window.
                     return FALSE;
                   }),
                   &session);
}

}  // namespace

// Returns 0 for a completed journey and 1 for every other outcome; bad options leave as a
// UsageError. The display is settled before the lender is chosen, so no sandbox is started ahead
// of a rerun under xvfb-run.
int runJourney(int argc, char** argv) {
  JourneyOptions own;
  std::vector<char*> rest = splitOwnOptions(argc, argv, own);
  const Options o = parseOptions(static_cast<int>(rest.size()), rest.data(), 1, Accepts{.customer = true, .amount = true});
  checkJourneyOptions(o, own);

  if (!haveDisplay()) {
    if (std::getenv(kHeadlessMark)) {
      std::cerr << "ovjourney journey: no display, even under xvfb-run" << std::endl;
      return 1;
    }
    // Gets the original arguments rather than rest, so the rerun still sees this command's own
    // options. Reaching the next line means the rerun did not take place.
    reexecHeadless(argc, argv, kHeadlessMark);
    std::cerr << "ovjourney journey: no display and xvfb-run is not available" << std::endl;
    return 1;
  }

  Lender lender = chooseLender(o, own);
  if (!lender.environment) {
    printLine(toJson(ov::OvAPIError("Couldn't start the sandbox lender on a loopback port.")));
    return 1;
  }
  // These three are references into lender, so lender must not be moved from or replaced while
  // they are in use.
  std::unique_ptr<ovsandbox::Sandbox>& sandbox = lender.sandbox;
  const std::string& secret = lender.secret;
  const std::optional<ov::OvEnvironment>& environment = lender.environment;

  if (o.debug) {
    // Standard output stays one JSON value a line: the library's debug lines go to standard error.
    ov::setLogHandler([](ov::LogLevel, std::string_view line) { std::cerr << line << std::endl; });
  }

  // The tool's identity as a host app, whatever its file is called: its
  // pending journey is kept apart from every other app's under this name.
  g_set_prgname("ovjourney");
  if (!gtk_init_check()) {
    // The display named in the environment would not open: say so on the JSON output.
    printLine(toJson(ov::OvAPIError("Couldn't open the display to show the window.")));
    return 1;
  }
  ov::gtk::PlatformOptions platformOptions;
  // The sandbox's camera step works on machines without a camera.
  platformOptions.mockCaptureDevices = sandbox != nullptr;
  ov::gtk::install(platformOptions);

  auto configured = ov::OvJourney::configure(*environment, "ovjourney", o.clientId, o.returnUrl,
                                             ovsandbox::makeDemoSigner(secret), o.debug);
  if (!configured) {
    printLine(toJson(configured.error()));
    return 1;
  }

  Session session;
  session.loop = g_main_loop_new(nullptr, FALSE);
  session.screenshotDir = own.screenshotDir;
  session.closeAfterFailure = own.closeAfterFailure;
  openHostWindow(session);

  const ov::OvCustomer customer(*o.partnerId, *o.customerRef, o.mobile, o.email, o.pan, o.boid);
  auto onEvent = [&session](const std::string& name, const nlohmann::json& payload) {
    Json line;
    line["event"] = name;
    // The payload crosses into the tool's Json type through its text form; anything that isn't an
    // object, such as null, is written as {}.
    line["payload"] = payload.is_object() ? Json::parse(payload.dump()) : Json::object();
    printLine(line);
    if (const char* phase = phaseAfter(name)) session.screenshotLater(phase);
    if (name == "journey.failed" && session.closeAfterFailure) {
      // The wait of 1000 ms is longer than the 400 ms screenshot delay, so the failure page can be
      // captured before its window is closed.
      g_timeout_add(1000, [](gpointer p) -> gboolean {
        auto* s = static_cast<Session*>(p);
        if (GtkWindow* w = s->topWindow()) gtk_window_close(w);
        return G_SOURCE_REMOVE;
      }, &session);
    }
  };
  auto finish = [&session](const ov::OvJourneyResult& result) {
    Json line;
    line["result"] = resultJson(result);
    printLine(line);
    // An exited journey counts as 1, just like a failed one. The status is set before the loop is
    // told to quit, since runJourney returns it right after.
    session.status = result.isCompleted() ? 0 : 1;
    g_main_loop_quit(session.loop);
  };

  // Start once the host window is on screen, as an app would.
  auto start = [&] {
    // This first shot belongs to no event; it shows the time before the journey reports anything.
    session.screenshotLater("connecting");
    if (own.resume) {
      ov::OvJourney::resumePending(customer, ov::gtk::screenFor(session.host), onEvent,
                                   [&session, finish](std::optional<ov::OvJourneyResult> result) {
                                     // With no result, a line with a null result is still printed,
                                     // so the output has a closing line, and the exit status is 1.
                                     if (result) return finish(*result);
                                     printLine(Json{{"result", nullptr}});
                                     session.status = 1;
                                     g_main_loop_quit(session.loop);
                                   });
    } else {
      ov::OvJourney::launch(customer, o.amountRupees, ov::gtk::screenFor(session.host), onEvent, finish);
    }
  };
  // GLib passes just one plain pointer, so the closure is put on the heap and deleted by the
  // destroy function after its single run. It refers to runJourney's local variables, which stay
  // valid because the function is blocked in the main loop below.
  auto* startTask = new std::function<void()>(start);
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer p) -> gboolean {
    (*static_cast<std::function<void()>*>(p))();
    return G_SOURCE_REMOVE;
  }, startTask, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });

  g_main_loop_run(session.loop);
  g_main_loop_unref(session.loop);
  // The sandbox serves the journey's requests while the loop runs, so it is stopped only once the
  // loop has ended; with --env there is none to stop.
  if (sandbox) sandbox->stop();
  return session.status;
}

}  // namespace ovcli
