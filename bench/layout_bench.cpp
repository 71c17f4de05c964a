// The journey's launch screen: time from building its widgets to the end of
// their first painted frame in a new 430×860 window, against an empty window
// of the same size (the cost of a window and a frame alone). Medians of --runs
// runs, alternating the two. It is the native part of launch → first page.
// A first, untimed run lays the screen out once, as ov::gtk::prewarm() or an
// earlier journey would have: the sizes of its texts are known from then on.
//
// Run under a display, e.g.:
//   GSK_RENDERER=cairo xvfb-run -a ./ovj_layout_bench

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "overlay/screens.hpp"
#include "support/glib_wait.hpp"
#include "view_renderer.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Builds the window (with `content`, or empty) and waits for its first frame.
double firstFrameMs(bool withLaunchScreen) {
  const auto t0 = Clock::now();
  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_default_size(window, 430, 860);
  if (withLaunchScreen) {
    gtk_window_set_child(window, ov::gtk::renderView(ov::LaunchView{"Paytm Money", 0.35}.body()));
  }
  gtk_window_present(window);
  bool painted = false;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
  const gulong id = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer p) {
                                       *static_cast<bool*>(p) = true;
                                     }),
                                     &painted);
  if (!ov::testing::spinGlibUntil([&] { return painted; }, std::chrono::seconds(10))) {
    std::fprintf(stderr, "no frame was painted\n");
    std::exit(1);
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  g_signal_handler_disconnect(clock, id);
  gtk_window_destroy(window);
  ov::testing::spinGlibUntil([] { return false; }, std::chrono::milliseconds(20));
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 30;
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[++i]);
  }
  gtk_init();
  // Fonts, CSS, icon themes and the texts' sizes load on first use: not part of what is timed.
  firstFrameMs(true);
  firstFrameMs(false);
  std::vector<double> screen, empty;
  for (int i = 0; i < runs; ++i) {
    screen.push_back(firstFrameMs(true));
    empty.push_back(firstFrameMs(false));
  }
  const double ms = median(screen), me = median(empty);
  std::printf("first frame of a new window, median of %d runs\n", runs);
  std::printf("  launch screen     %8.2f ms  ratio to empty window %.2f\n", ms, ms / me);
  std::printf("  empty window      %8.2f ms\n", me);
  return 0;
}
