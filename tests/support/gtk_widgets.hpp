#pragma once
// What GTK tests share: the display they need, and walks over a widget tree.

#include <glib.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/glib_wait.hpp"

namespace ov::testing {

// Opens the display or ends the test program with a failure. A failure in a
// test environment's set-up would report every test as skipped, which hides a
// run that tested nothing; a virtual display that briefly refuses a client
// under load is tried again first.
inline void requireGtkDisplay() {
  // GTK counts itself initialised after the first try, display or not: later
  // tries open the display themselves.
  bool ok = gtk_init_check() && gdk_display_get_default();
  for (int attempt = 1; !ok && attempt < 5; ++attempt) {
    g_usleep(200 * 1000);
    if (GdkDisplay* display = gdk_display_open(nullptr)) {
      gdk_display_manager_set_default_display(gdk_display_manager_get(), display);
      ok = true;
    }
  }
  if (ok) return;
  std::fprintf(stderr, "no display: run under xvfb-run\n");
  std::exit(1);
}

// Calls `f` on `w` and every widget below it, depth first, in child order.
inline void walk(GtkWidget* w, const std::function<void(GtkWidget*)>& f) {
  f(w);
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) walk(c, f);
}

// The texts of every label below `root`, in tree order.
inline std::vector<std::string> labels(GtkWidget* root) {
  std::vector<std::string> out;
  walk(root, [&](GtkWidget* w) {
    if (GTK_IS_LABEL(w)) out.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
  });
  return out;
}

// A 390x844 window on screen showing `content`; closed when this goes.
struct Shown {
  GtkWidget* window;
  GtkWidget* content;
  explicit Shown(GtkWidget* w) : window(gtk_window_new()), content(w) {
    gtk_window_set_default_size(GTK_WINDOW(window), 390, 844);
    gtk_window_set_child(GTK_WINDOW(window), w);
    gtk_window_present(GTK_WINDOW(window));
    drainGlib();
  }
  ~Shown() {
    gtk_window_destroy(GTK_WINDOW(window));
    drainGlib();
  }
  Shown(const Shown&) = delete;
};

}  // namespace ov::testing
