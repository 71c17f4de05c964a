#pragma once
// The GTK4 + WebKitGTK platform in one call.
//
//   gtk_init();
//   ov::gtk::install();            // on the GTK thread, before the first launch
//   ov::OvJourney::configure(...);
//   ov::OvJourney::launch(customer, amount, ov::gtk::screenFor(window), onEvent, done);
//
// Journeys are modal windows over the host's active window (or the window
// given to launch); the pending-journey mark lives in a key file under
// $XDG_CONFIG_HOME.

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include <ovjourney/platform/media_access.hpp>
#include <ovjourney/platform/platform.hpp>

namespace ov::gtk {

struct PlatformOptions {
  // Where the settings key file lives (the pending-journey mark). Empty: one
  // file per host app, $XDG_CONFIG_HOME/ovjourney/<app id>.ini (see KeyFileStore).
  std::string settingsPath;
  // Fake camera and microphone in the web view (tests, demos without a camera).
  bool mockCaptureDevices = false;
  // Answer camera and microphone authorisation with this instead of the
  // desktop's (always authorised). Lets a demo show the camera sheet.
  std::optional<MediaAuthorizationStatus> mediaStatus;
};

// The platform bundle, for hosts that want to change a part before installing.
OvPlatform makePlatform(const PlatformOptions& options = {});

// Builds the platform and hands it to OvJourney::setPlatform; its UI executor
// (the GLib main loop) becomes the library's. Call on the GTK thread after
// gtk_init().
void install(const PlatformOptions& options = {});

// Starts the web engine's processes (web and network) ahead of the first
// journey, looks the configured lender's host up (the network process reads
// the system's proxy settings then), and lays the journey window's header and
// launch screen out once off screen at the size that window will have over
// `over` (loading their fonts and icons and measuring their texts), so that a
// tap on the journey's button does not wait for them. Without `over`, the
// active window (else the first one on screen) is taken. Loads nothing from
// the lender and shows nothing. The layout runs once the main loop is idle.
// Costs nothing when called again, unless that window's size, the partner's
// name or the lender has changed (that part is done again); the processes go
// with the installed platform. Does nothing before install(). Call on the GTK
// thread.
void prewarm();
void prewarm(GtkWindow* over);

// The screen standing for a host window, to pass as launch's `from`.
ScreenPtr screenFor(GtkWindow* window);

// The window a library screen is shown in (the journey, a sheet), or null.
GtkWindow* windowFor(const ScreenPtr& screen);

}  // namespace ov::gtk
