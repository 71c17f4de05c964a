// Journey start-up and memory, in the real engine against the sandbox lender.
//
//  1. Time from launch to "journey.started" through the library, against a
//     bare WebKitGTK view loading a sign-in link of the same sandbox until its
//     URL reaches the same first step page. Both make a new window and web
//     view each run, timed from before they are made; the engine is warmed
//     first; medians of --runs runs, alternating the two. Also the time to
//     each new window's first painted frame: the engine's questions about the
//     navigation (its policy, its redirect) wait while this thread lays out
//     and paints a frame.
//  2. A first journey in a fresh process (this program started again per
//     run): from the tap (launch) to "journey.started", without and with
//     ov::gtk::prewarm() called when the host's screen came up, against a bare
//     view's first load in a fresh process. The host's screen is up for
//     --idle-ms before the tap in every case, as a card would be.
//  3. Resident memory over --journeys journeys opened and closed in one
//     process (each signs in, reaches a step page and is left from the page).
//
// Run under a display, e.g.:
//   GSK_RENDERER=cairo WEBKIT_DISABLE_COMPOSITING_MODE=1 xvfb-run -a ./ovj_journey_bench

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ovjourney/gtk/gtk_platform.hpp"
#include "ovjourney/ov_journey.hpp"
#include "ovjourney_sandbox/demo_signer.hpp"
#include "ovjourney_sandbox/sandbox.hpp"
#include "ovjourney_sandbox/signing.hpp"
#include "ovjourney_sandbox/web_journey.hpp"
#include "support/glib_wait.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kReturnUrl = "ovjbench://done";

bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  return ov::testing::spinGlibUntil(done, limit);
}

void drain(std::chrono::milliseconds quiet) {
  const auto until = Clock::now() + quiet;
  runUntil([&] { return Clock::now() >= until; });
}

long rssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The first painted frame of the next window that opens. The engine's
// questions about the navigation wait while this thread lays out and paints
// it, so it is on the way to the first page.
class FirstFrame {
 public:
  FirstFrame() : state_(std::make_shared<State>()) {
    listId_ = g_signal_connect_data(gtk_window_get_toplevels(), "items-changed", G_CALLBACK(opened), hold(state_),
                                    release, GConnectFlags(0));
  }
  ~FirstFrame() { g_signal_handler_disconnect(gtk_window_get_toplevels(), listId_); }
  FirstFrame(const FirstFrame&) = delete;
  FirstFrame& operator=(const FirstFrame&) = delete;

  // The frame's time, or the start when no window has painted one.
  Clock::time_point at(Clock::time_point otherwise) const { return state_->painted ? state_->at : otherwise; }

 private:
  struct State {
    bool watching = false;
    bool painted = false;
    Clock::time_point at;
  };

  // Each signal holds the state through a pointer of its own to a shared_ptr.
  using Held = std::shared_ptr<State>;
  static gpointer hold(const Held& s) { return new Held(s); }
  static const Held& held(gpointer p) { return *static_cast<Held*>(p); }
  static void release(gpointer p, GClosure*) { delete static_cast<Held*>(p); }
  static State& of(gpointer p) { return *held(p); }

  static void opened(GListModel* list, guint position, guint, guint added, gpointer p) {
    if (added == 0 || of(p).watching) return;
    of(p).watching = true;
    auto* window = static_cast<GtkWidget*>(g_list_model_get_item(list, position));
    g_signal_connect_data(window, "realize", G_CALLBACK(realized), hold(held(p)),
                          release, G_CONNECT_AFTER);
    g_object_unref(window);
  }

  static void realized(GtkWidget* window, gpointer p) {
    g_signal_connect_data(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(painted),
                          hold(held(p)), release, GConnectFlags(0));
  }

  static void painted(GdkFrameClock*, gpointer p) {
    if (of(p).painted) return;
    of(p).painted = true;
    of(p).at = Clock::now();
  }

  std::shared_ptr<State> state_;
  gulong listId_ = 0;
};

// Milliseconds from `from` to `to`.
double ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct World {
  ovsandbox::Sandbox sandbox;
  ovsandbox::WebJourney web;
  GtkWindow* host = nullptr;
};

// The library: timed from launch to "journey.started"; the journey then runs
// on until its page leaves (the sandbox's exit-from-page scenario).
struct Timing {
  double started = 0;     // to "journey.started" (the bare view: to the first step's URL)
  double firstFrame = 0;  // to the first painted frame of the window it opened
};

Timing libraryRun(World& w) {
  w.web.setScenario("exit-from-page", true);
  bool started = false, finished = false;
  FirstFrame frame;
  Clock::time_point t0 = Clock::now(), t1;
  ov::OvCustomer customer("ovdemo", "cust-new", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ov::OvJourney::launch(
      customer, std::nullopt, ov::gtk::screenFor(w.host),
      [&](const std::string& name, const nlohmann::json&) {
        if (name == "journey.started" && !started) {
          started = true;
          t1 = Clock::now();
        }
      },
      [&](ov::OvJourneyResult) { finished = true; });
  if (!runUntil([&] { return finished; })) {
    std::fprintf(stderr, "a library journey did not finish\n");
    std::exit(1);
  }
  return Timing{ms(t0, t1), ms(t0, frame.at(t0))};
}

WebKitNetworkSession* bareSession() {
  static WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
  return session;
}

// The long-lived view a bare app's views are related to, so they share its web process.
WebKitWebView* bareAnchor() {
  static WebKitWebView* anchor = WEBKIT_WEB_VIEW(
      g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", bareSession(), nullptr)));
  return anchor;
}

// What a bare app can do ahead of its first view: start the web process with
// an empty document in the long-lived view, and the network process by asking
// its session for cookies.
void barePrewarm() {
  webkit_web_view_load_html(bareAnchor(), "", "about:blank");
  webkit_website_data_manager_fetch(webkit_network_session_get_website_data_manager(bareSession()),
                                    WEBKIT_WEBSITE_DATA_COOKIES, nullptr,
                                    +[](GObject* source, GAsyncResult* result, gpointer) {
                                      GList* data = webkit_website_data_manager_fetch_finish(
                                          WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
                                      g_list_free_full(data, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
                                    },
                                    nullptr);
}

// A bare view: new window and web view, load a fresh sign-in link, stop when
// the view's URL is the first step page. `shareProcess` makes the view related
// to one long-lived view, as the library does, so it reuses a warm web process
// instead of starting one.
Timing bareRun(World& w, bool shareProcess) {
  w.web.setScenario("manual", false);
  ovsandbox::SignInGrant grant{"ovdemo", "cust-new", std::nullopt, nlohmann::json::object(), "bench"};
  const std::string link = w.sandbox.baseUrl() + "/sso?code=" + w.sandbox.issueCode(grant);
  const std::string target = w.sandbox.baseUrl() + "/loan-process/onboarding";
  FirstFrame frame;

  WebKitNetworkSession* session = bareSession();
  WebKitWebView* anchor = bareAnchor();
  // The tap: from here a bare app makes its window and view, as the library does.
  const auto t0 = Clock::now();
  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_transient_for(window, w.host);
  gtk_window_set_default_size(window, 430, 860);
  auto* view = shareProcess
                   ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", anchor, nullptr))
                   : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr));
  gtk_window_set_child(window, GTK_WIDGET(view));
  struct State {
    std::string target;
    bool reached = false;
    Clock::time_point at;
  } state{target, false, {}};
  g_signal_connect(view, "notify::uri", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer p) {
                     auto* s = static_cast<State*>(p);
                     const char* uri = webkit_web_view_get_uri(v);
                     if (!s->reached && uri && s->target == uri) {
                       s->reached = true;
                       s->at = Clock::now();
                     }
                   }),
                   &state);
  gtk_window_present(window);
  webkit_web_view_load_uri(view, link.c_str());
  if (!runUntil([&] { return state.reached; })) {
    std::fprintf(stderr, "the bare view did not reach the first step\n");
    std::exit(1);
  }
  g_signal_handlers_disconnect_by_data(view, &state);
  gtk_window_destroy(window);
  return Timing{ms(t0, state.at), ms(t0, frame.at(t0))};
}

// Runs this program again in `mode` and reads the one figure it prints.
Timing coldRun(const std::string& mode, int idleMs) {
  // The shell popen starts has its own /proc/self: name this program's file.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = "'" + self + "' --cold " + mode + " --idle-ms " + std::to_string(idleMs) + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  Timing t{-1, -1};
  char line[256];
  while (pipe && std::fgets(line, sizeof line, pipe)) {
    double v = 0, f = 0;
    if (std::sscanf(line, "cold %lf frame %lf", &v, &f) == 2) t = Timing{v, f};
  }
  if (pipe) pclose(pipe);
  if (t.started < 0) {
    std::fprintf(stderr, "a cold run (%s) gave no figure\n", mode.c_str());
    std::exit(1);
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 9;
  int journeys = 500;
  int coldRuns = 5;
  int idleMs = 2000;
  std::string cold;
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--journeys")) journeys = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--cold-runs")) coldRuns = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--idle-ms")) idleMs = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--cold")) cold = argv[++i];
  }
  gtk_init();
  ov::gtk::install();

  World w;
  w.web.setReturnUrl(kReturnUrl);
  w.web.install(w.sandbox);
  const std::string secret = ovsandbox::randomHex(32);
  w.sandbox.addClient("bench", secret);
  if (!w.sandbox.start()) return 1;
  auto env = ov::OvEnvironment::local("127.0.0.1:" + std::to_string(w.sandbox.port()));
  if (!ov::OvJourney::configure(*env, "Bench", "bench", kReturnUrl, ovsandbox::makeDemoSigner(secret), false)) return 1;
  w.host = GTK_WINDOW(gtk_window_new());
  gtk_window_set_default_size(w.host, 430, 860);
  gtk_window_present(w.host);

  if (!cold.empty()) {
    // One first journey in this fresh process: the host's screen is up (and,
    // with prewarm, the engine warming) for a while before the tap.
    if (cold == "prewarm") ov::gtk::prewarm();
    if (cold == "bare-prewarm") barePrewarm();
    drain(std::chrono::milliseconds(idleMs));
    const Timing t = cold == "bare" ? bareRun(w, false) : cold == "bare-prewarm" ? bareRun(w, true) : libraryRun(w);
    std::printf("cold %.1f frame %.1f\n", t.started, t.firstFrame);
    w.sandbox.stop();
    return 0;
  }

  // Warm the engine (the first web view starts the web process machinery).
  bareRun(w, false);
  bareRun(w, true);
  libraryRun(w);
  drain(std::chrono::milliseconds(300));

  std::vector<double> lib, bare, shared, libFrame, bareFrame;
  for (int i = 0; i < runs; ++i) {
    const Timing b = bareRun(w, false);
    bare.push_back(b.started);
    bareFrame.push_back(b.firstFrame);
    drain(std::chrono::milliseconds(100));
    shared.push_back(bareRun(w, true).started);
    drain(std::chrono::milliseconds(100));
    const Timing l = libraryRun(w);
    lib.push_back(l.started);
    libFrame.push_back(l.firstFrame);
    drain(std::chrono::milliseconds(100));
  }
  // The part of the library's time spent fetching the sign-in link (signed
  // API request over loopback).
  std::vector<double> links;
  for (int i = 0; i < runs; ++i) {
    bool done = false;
    const auto t0 = Clock::now();
    Clock::time_point t1;
    ov::OvJourney::signInLink(ov::OvCustomer("ovdemo", "cust-new", std::nullopt, std::nullopt, std::nullopt, std::nullopt),
                              std::nullopt, [&](ov::Result<std::string>) {
                                t1 = Clock::now();
                                done = true;
                              });
    runUntil([&] { return done; });
    links.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  const double ml = median(lib), mb = median(bare), ms = median(shared);
  const double mlf = median(libFrame), mbf = median(bareFrame);
  std::printf("launch -> journey.started, median of %d runs\n", runs);
  std::printf("  library                              %8.1f ms  (of which sign-in link fetch %.1f ms)\n", ml, median(links));
  std::printf("  bare view, own web process           %8.1f ms  ratio library/bare %.3f\n", mb, ml / mb);
  std::printf("  bare view, shared warm web process   %8.1f ms  ratio library/bare %.3f\n", ms, ml / ms);
  // The engine's questions about the navigation wait while this thread lays
  // out and paints a frame: how much of each figure is the time to the first.
  std::printf("  first frame of the new window: library %.1f ms, bare view %.1f ms; after it, library %.1f ms, bare %.1f ms\n",
              mlf, mbf, ml - mlf, mb - mbf);

  // A first journey in fresh processes, the three kinds interleaved.
  std::vector<double> coldLib, coldWarmed, coldWarmedFrame, coldBare, coldBareWarmed;
  for (int i = 0; i < coldRuns; ++i) {
    coldLib.push_back(coldRun("library", idleMs).started);
    const Timing warmed = coldRun("prewarm", idleMs);
    coldWarmed.push_back(warmed.started);
    coldWarmedFrame.push_back(warmed.firstFrame);
    coldBare.push_back(coldRun("bare", idleMs).started);
    coldBareWarmed.push_back(coldRun("bare-prewarm", idleMs).started);
  }
  const double cl = median(coldLib), cw = median(coldWarmed), cb = median(coldBare);
  const double cbw = median(coldBareWarmed);
  std::printf("first journey in a fresh process (tap -> journey.started), median of %d runs, %d ms on screen before the tap\n",
              coldRuns, idleMs);
  std::printf("  library, no prewarm                  %8.1f ms  ratio to warm library %.3f\n", cl, cl / ml);
  std::printf("  library, prewarm() when shown        %8.1f ms  ratio to warm library %.3f  (target <= 1.25)\n", cw,
              cw / ml);
  std::printf("  bare view, fresh process             %8.1f ms  ratio prewarmed library/bare %.3f\n", cb, cw / cb);
  // The engine's own floor: a bare app that starts the web and network
  // processes the same way while its screen is up, against its warm figure.
  std::printf("  bare view, prewarmed fresh process   %8.1f ms  ratio to warm bare (shared) %.3f; prewarmed library/it %.3f\n",
              cbw, cbw / ms, cw / cbw);
  // How the prewarmed runs spread, and how much of them is the time to the
  // journey window's first frame (warm: the figure above).
  const double cwf = median(coldWarmedFrame);
  std::printf("  prewarmed, first frame of the new window %.1f ms (warm %.1f ms); after it %.1f ms (warm %.1f ms)\n", cwf,
              mlf, cw - cwf, ml - mlf);
  std::sort(coldWarmed.begin(), coldWarmed.end());
  std::printf("  prewarmed runs, sorted (ms):        ");
  for (double v : coldWarmed) std::printf(" %.1f", v);
  std::printf("\n");

  // Memory: the first few journeys settle caches; growth is counted after them.
  constexpr int kWarm = 5;
  long baseline = 0;
  for (int i = 1; i <= journeys; ++i) {
    libraryRun(w);
    drain(std::chrono::milliseconds(50));
    if (i == kWarm) baseline = rssKb();
  }
  drain(std::chrono::milliseconds(500));
  const long end = rssKb();
  std::printf("RSS over %d journeys: after %d %ld kB, after %d %ld kB, growth %.2f MB\n", journeys, kWarm, baseline,
              journeys, end, (end - baseline) / 1024.0);
  w.sandbox.stop();
  return 0;
}
