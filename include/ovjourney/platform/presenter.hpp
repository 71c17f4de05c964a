#pragma once
// Screens as the library shows them: the full-screen journey, sheets and
// alerts over it, and the search for the screen to present on. GTK: modal
// windows over the host's active window.
//
// Threading: everything here is called on the UI executor's thread, and every
// completion runs there.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ovjourney/platform/web_view.hpp"
#include "ovjourney/ui/view.hpp"

namespace ov {

// Something on screen: a host window's content, the journey, a sheet. The
// platform defines what is behind it; the library only passes handles around.
class Screen {
 public:
  virtual ~Screen() = default;
};

using ScreenPtr = std::shared_ptr<Screen>;

// The journey's full-screen page, top to bottom: the header bar; under it the
// web view, filling the rest; over the web view's top edge a 2-point progress
// line (tint 0063FF, track E7E8EC, hidden at first); over the web view the
// overlay.
class JourneyScreen : public Screen {
 public:
  // Replaces what the overlay shows.
  virtual void setOverlay(ui::View overlay) = 0;
  virtual void setOverlayHidden(bool hidden) = 0;
  // 0.0 to 1.0.
  virtual void setProgress(float value, bool animated) = 0;
  virtual void setProgressHidden(bool hidden) = 0;
};

struct JourneyScreenParts {
  ui::View header;                         // drawn on white
  WebViewPtr webView;
  ui::View overlay;                        // drawn on F6F6F4
  // The user asked the window itself to close (window manager, Escape). The
  // platform never closes the journey on its own: the journey decides.
  std::function<void()> onCloseRequest;
  // Kept alive by the screen for as long as the platform holds the screen, and
  // released when the screen is dismissed.
  std::shared_ptr<void> owner;
};

// A full-screen page drawn from a view tree that its owner rebuilds as its
// state changes (the loan details screen).
class ViewScreen : public Screen {
 public:
  // Redraws from the parts' `build` on a later turn of the UI loop, once
  // however often it is called before then.
  virtual void invalidate() = 0;
};

struct ViewScreenParts {
  // The page's tree, asked for again on every redraw.
  std::function<ui::View()> build;
  std::string title;
  // The user asked the window itself to close (window manager, Escape). The
  // platform never closes the screen on its own: the owner decides.
  std::function<void()> onCloseRequest;
  // Kept alive by the screen for as long as the platform holds the screen, and
  // released after the screen has been dismissed.
  std::shared_ptr<void> owner;
};

struct SheetOptions {
  bool mediumDetentOnly = true;  // about half the height of the screen below it
  bool grabberVisible = true;
  double cornerRadius = 24.0;    // points
  std::uint32_t backgroundRgb = 0xFFFFFF;
};

struct AlertAction {
  enum class Style { normal, cancel, destructive };
  std::string title;
  Style style = Style::normal;
  // Runs after the alert has closed; may be empty.
  std::function<void()> handler;
};

struct Alert {
  std::optional<std::string> title;
  std::string message;
  std::vector<AlertAction> actions;
};

// The windows of one scene (GTK: one scene holding the application's windows).
struct WindowInfo {
  bool isKeyWindow = false;  // GTK: the active window
  ScreenPtr rootScreen;      // may be null
};

enum class SceneActivation { foregroundActive, foregroundInactive, background, unattached };

struct SceneInfo {
  bool isWindowScene = true;
  SceneActivation activation = SceneActivation::foregroundActive;
  std::vector<WindowInfo> windows;
};

class Presenter {
 public:
  virtual ~Presenter() = default;

  // Builds (does not show) the journey's screen from its parts.
  virtual std::shared_ptr<JourneyScreen> makeJourneyScreen(JourneyScreenParts parts) = 0;

  // Builds (does not show) a page drawn from a view tree. Null when the
  // platform has no such pages.
  virtual std::shared_ptr<ViewScreen> makeViewScreen(ViewScreenParts /*parts*/) { return nullptr; }

  // Shows `screen` over `over`, full screen and modal: the user cannot dismiss
  // it except through the screen's own controls. The platform holds `screen`
  // until it is dismissed. False, with nothing shown and `completion` not
  // called, when `over` cannot present now (gone, or already presenting).
  virtual bool present(const ScreenPtr& over, const ScreenPtr& screen, bool animated,
                       std::function<void()> completion) = 0;

  // Whether present(over, screen) would show it now. Lets work for the screen
  // start before it is shown (and its first layout done) without being spent
  // on a screen that never is. The default answers yes; present may still refuse.
  virtual bool canPresent(const ScreenPtr& /*over*/, const ScreenPtr& /*screen*/) const { return true; }

  // Removes `screen` and whatever it presents. `completion` runs exactly once,
  // after the screen is gone, also when it was no longer shown.
  virtual void dismiss(const ScreenPtr& screen, bool animated, std::function<void()> completion) = 0;

  // Shows `content` as a sheet over `over` and returns the sheet's handle (to
  // dismiss it), or null when nothing could be shown.
  virtual ScreenPtr presentSheet(const ScreenPtr& over, ui::View content, const SheetOptions& options,
                                 bool animated) = 0;

  virtual void presentAlert(const ScreenPtr& over, Alert alert, bool animated) = 0;

  // The scenes the application has, in the platform's order.
  virtual std::vector<SceneInfo> connectedScenes() const = 0;
  // The screen that `screen` currently presents, or null.
  virtual ScreenPtr presentedScreen(const ScreenPtr& screen) const = 0;
};

using PresenterPtr = std::shared_ptr<Presenter>;

}  // namespace ov
