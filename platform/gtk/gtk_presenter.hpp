#pragma once
// ov::Presenter on GTK4: the journey and other full-screen pages are modal
// windows over the host's active window, sheets are smaller modal windows over
// the journey, and alerts are message dialogs.

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include <ovjourney/platform/presenter.hpp>
#include <ovjourney/ui/view.hpp>

namespace ov::gtk {

// The size a journey window or sheet takes when the window it is shown over
// has none of its own yet.
inline constexpr int kScreenWidth = 430;
inline constexpr int kScreenHeight = 860;

// The Screen standing for a host application window; one per window.
ScreenPtr hostScreenFor(GtkWindow* window);
// The window showing `screen` (a host window, a journey, a sheet), or null.
GtkWindow* windowOf(const ScreenPtr& screen);

// Lays out, without showing anything, a journey window's content as a window
// shown over `over` (or of the default size) would: `header` and `overlay`
// over an empty page. A window shown later with the same texts finds their
// sizes already worked out.
void warmJourneyLayout(GtkWindow* over, ui::View header, ui::View overlay);

class GtkPresenter final : public Presenter, public std::enable_shared_from_this<GtkPresenter> {
 public:
  GtkPresenter();
  ~GtkPresenter() override;

  std::shared_ptr<JourneyScreen> makeJourneyScreen(JourneyScreenParts parts) override;
  std::shared_ptr<ViewScreen> makeViewScreen(ViewScreenParts parts) override;
  bool canPresent(const ScreenPtr& over, const ScreenPtr& screen) const override;
  bool present(const ScreenPtr& over, const ScreenPtr& screen, bool animated, std::function<void()> completion) override;
  void dismiss(const ScreenPtr& screen, bool animated, std::function<void()> completion) override;
  ScreenPtr presentSheet(const ScreenPtr& over, ui::View content, const SheetOptions& options, bool animated) override;
  void presentAlert(const ScreenPtr& over, Alert alert, bool animated) override;
  std::vector<SceneInfo> connectedScenes() const override;
  ScreenPtr presentedScreen(const ScreenPtr& screen) const override;

  // Screens this presenter shows now (journeys and sheets), oldest first.
  std::vector<ScreenPtr> shownScreens() const;
  // Alert dialogs open now.
  std::vector<GtkWindow*> openAlerts() const;

 private:
  void forget(const Screen* screen);
  void showOver(const ScreenPtr& over, const ScreenPtr& screen, int width, int height);

  std::vector<ScreenPtr> shown_;
  std::vector<GtkWindow*> alerts_;
};

}  // namespace ov::gtk
