// What a bridge flood costs the host's UI thread: another origin's page in the
// journey's web view posts 1 MB messages as fast as it can for a few seconds,
// against the same page posting nothing (the baseline). Measured on the UI
// thread: the worst lateness of a 10 ms timer in each second, and the UI
// process's resident memory before and after.
//
//   GSK_RENDERER=cairo xvfb-run -a build/bench/bench/ovj_flood_bench [--seconds N]

#include <gtk/gtk.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "journey/journey_controller.hpp"
#include "support/glib_wait.hpp"
#include "webkit_view.hpp"

namespace {

using namespace std::chrono_literals;

long rssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

struct Figures {
  double worstStallMs = 0;  // the worst lateness of the 10 ms timer in any second
  long rssGrowthKb = 0;
  int delivered = 0;
};

Figures run(int port, const std::string& path, int seconds) {
  auto view = ov::gtk::WebKitView::create(ov::WebViewConfiguration{}, {});
  Figures f;
  view->addScriptMessageHandler("OVJourneySDK", [&](const ov::ScriptMessage&) { ++f.delivered; });
  view->addUserScript(ov::JourneyController::bridgeScript());
  // The journey's origin; the page comes from another one.
  view->restrictScriptMessages("http://127.0.0.1:" + std::to_string(port));
  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_child(window, view->widget());
  gtk_window_present(window);
  ov::testing::spinGlibUntil([] { return false; }, 500ms);
  const long before = rssKb();
  view->load({"http://localhost:" + std::to_string(port) + path});
  auto last = std::chrono::steady_clock::now();
  const auto end = last + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    ov::testing::spinGlibUntil([] { return false; }, 10ms, 10ms);
    const auto now = std::chrono::steady_clock::now();
    const double late = std::chrono::duration<double, std::milli>(now - last).count() - 10.0;
    f.worstStallMs = std::max(f.worstStallMs, late);
    last = now;
  }
  f.rssGrowthKb = rssKb() - before;
  gtk_window_destroy(window);
  view.reset();
  ov::testing::spinGlibUntil([] { return false; }, 300ms);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--seconds" && i + 1 < argc) seconds = std::max(1, std::atoi(argv[++i]));
  }
  gtk_init();
  httplib::Server server;
  const std::string flood =
      "<html><body><script>"
      "var big = JSON.stringify({ event: 'journey.exited', payload: { pad: 'x'.repeat(1024 * 1024) } });"
      "setInterval(function () { for (var i = 0; i < 10; i++) window.OVJourneySDK.postMessage(big); }, 50);"
      "</script></body></html>";
  server.Get("/flood", [&](const httplib::Request&, httplib::Response& res) { res.set_content(flood, "text/html"); });
  server.Get("/quiet", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body>quiet</body></html>", "text/html");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });

  run(port, "/quiet", 1);  // the engine's start-up, not measured
  const Figures base = run(port, "/quiet", seconds);
  const Figures hit = run(port, "/flood", seconds);
  server.stop();
  thread.join();

  std::printf("%-28s %14s %14s %10s\n", "page (other origin)", "worst stall ms", "RSS growth KB", "delivered");
  std::printf("%-28s %14.1f %14ld %10d\n", "quiet (baseline)", base.worstStallMs, base.rssGrowthKb, base.delivered);
  std::printf("%-28s %14.1f %14ld %10d\n", "200 x 1 MB messages a second", hit.worstStallMs, hit.rssGrowthKb,
              hit.delivered);
  std::printf("flood / baseline worst stall: %.2f\n",
              base.worstStallMs > 0 ? hit.worstStallMs / base.worstStallMs : 0.0);
  return 0;
}
