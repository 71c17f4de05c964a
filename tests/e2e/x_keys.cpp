/*
 * Turns a GTK window or widget into the X window beneath it, raises and focuses that window, and
 * injects fake key or button events with XTest so that GTK receives them as real input. The
 * closing XSync makes the server take in the events, but GTK handles them later, so a caller must
 * run the main loop before checking their effect.
 */
#include "x_keys.hpp"

#include <gdk/x11/gdkx.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace ovtest {

bool pressKey(GtkWindow* window, guint keyval, bool control) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = gdk_x11_display_get_xdisplay(display);
  const Window xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
  // No window manager under Xvfb: give the window the keyboard ourselves.
  XRaiseWindow(x, xid);
  // The window must be on screen by now, as X answers a focus request on an unviewable one with a
  // BadMatch error.
  XSetInputFocus(x, xid, RevertToParent, CurrentTime);
  XSync(x, False);
  const KeyCode key = XKeysymToKeycode(x, keyval);  // GDK key values are X keysyms
  const KeyCode ctrl = XKeysymToKeycode(x, XK_Control_L);
  if (key == 0) return false;
  if (control) XTestFakeKeyEvent(x, ctrl, True, CurrentTime);
  XTestFakeKeyEvent(x, key, True, CurrentTime);
  XTestFakeKeyEvent(x, key, False, CurrentTime);
  if (control) XTestFakeKeyEvent(x, ctrl, False, CurrentTime);
  XSync(x, False);
  return true;
}

}  // namespace ovtest

namespace ovtest {

bool clickAt(GtkWidget* widget, double x, double y) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  GtkNative* native = gtk_widget_get_native(widget);
  if (!native) return false;
  graphene_point_t in{static_cast<float>(x), static_cast<float>(y)}, out;
  if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &in, &out)) return false;
  double sx = 0, sy = 0;
  // The point is relative to the native widget, but the X window starts at the surface's corner:
  // with an offset of (5, 5), point (10, 20) becomes (15, 25) before the translation to root
  // coordinates.
  gtk_native_get_surface_transform(native, &sx, &sy);
  Display* xd = gdk_x11_display_get_xdisplay(display);
  const Window xid = gdk_x11_surface_get_xid(gtk_native_get_surface(native));
  XRaiseWindow(xd, xid);
  XSetInputFocus(xd, xid, RevertToParent, CurrentTime);
  int rootX = 0, rootY = 0;
  Window child = 0;
  XTranslateCoordinates(xd, xid, DefaultRootWindow(xd), static_cast<int>(out.x + sx), static_cast<int>(out.y + sy),
                        &rootX, &rootY, &child);
  XTestFakeMotionEvent(xd, -1, rootX, rootY, CurrentTime);
  XSync(xd, False);
  XTestFakeButtonEvent(xd, 1, True, CurrentTime);
  XTestFakeButtonEvent(xd, 1, False, CurrentTime);
  XSync(xd, False);
  return true;
}

}  // namespace ovtest
