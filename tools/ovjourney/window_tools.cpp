/*
 * Detects a display, restarts the process under a virtual one, and renders a GTK window to PNG.
 * The restart replaces the current process image, so work done before it is lost and the child
 * begins afresh. Saving needs a window that GTK has already realized and sized.
 */
#include "window_tools.hpp"

#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace ovcli {

bool haveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  // A variable set to an empty string counts as no display.
  return (x && *x) || (w && *w);
}

void reexecHeadless(int argc, char** argv, const char* mark) {
  std::vector<std::string> args{"xvfb-run", "-a"};
  char self[4096];
  // readlink adds no terminator, so one byte is kept for it.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  self[n] = '\0';
  args.emplace_back(self);
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  // These pointers borrow from args, which must stay unchanged until execvp.
  std::vector<char*> raw;
  for (auto& s : args) raw.push_back(s.data());
  raw.push_back(nullptr);
  setenv(mark, "1", 1);
  // Software rendering starts faster and needs less memory on a virtual display.
  setenv("GSK_RENDERER", "cairo", 0);
  // The final 0 keeps a value the user already set.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  execvp("xvfb-run", raw.data());
}

bool savePng(GtkWindow* window, const std::string& path) {
  GtkWidget* widget = GTK_WIDGET(window);
  const int w = gtk_widget_get_width(widget);
  const int h = gtk_widget_get_height(widget);
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
  if (w <= 0 || h <= 0 || !renderer) return false;
  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), w, h);
  // This consumes the snapshot; the node is null if nothing was drawn.
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  bool ok = false;
  if (node) {
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
    ok = texture && gdk_texture_save_to_png(texture, path.c_str());
    if (texture) g_object_unref(texture);
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
  return ok;
}

}  // namespace ovcli
