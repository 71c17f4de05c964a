// The journey window and its sheets from the keyboard (key presses through
// the X server, as a user's keyboard makes them) and as assistive
// technologies see them: the page behind a covering screen is out of reach,
// Escape asks the journey to close, and Escape dismisses a sheet. Also when
// the journey window's screen arrives: in its second frame, the newest one.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/x_keys.hpp"
#include "gtk_presenter.hpp"
#include "overlay/screens.hpp"
#include "support/glib_wait.hpp"
#include "support/gtk_widgets.hpp"
#include "view_renderer_internal.hpp"
#include "webkit_view.hpp"

namespace ov::gtk {
namespace {

using namespace std::chrono_literals;
using ov::testing::walk;

bool spinUntil(const std::function<bool()>& done) { return ov::testing::spinGlibUntil(done, 5s); }

// Waits until `window` has painted `n` more frames.
bool paintFrames(GtkWindow* window, int n) {
  int painted = 0;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
  if (!clock) return false;
  gtk_widget_queue_draw(GTK_WIDGET(window));
  const gulong id = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer p) {
                                       ++*static_cast<int*>(p);
                                     }),
                                     &painted);
  const bool done = spinUntil([&] { return painted >= n; });
  g_signal_handler_disconnect(clock, id);
  return done;
}

bool inside(GtkWidget* focus, GtkWidget* area) {
  return focus != nullptr && (focus == area || gtk_widget_is_ancestor(focus, area));
}

// The texts shown in `w`: visible labels with a visible path up to it.
std::vector<std::string> shownTexts(GtkWidget* w) {
  std::vector<std::string> out;
  walk(w, [&](GtkWidget* x) {
    if (GTK_IS_LABEL(x) && gtk_widget_is_visible(x)) out.emplace_back(gtk_label_get_text(GTK_LABEL(x)));
  });
  return out;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  for (const auto& t : texts)
    if (t == text) return true;
  return false;
}

bool hiddenFromAssistiveTechnologies(GtkWidget* w) {
  char* error = gtk_test_accessible_check_state(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE);
  const bool hidden = error == nullptr;
  g_free(error);
  return hidden;
}

class PresenterKeys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gtk_init(); }

  void SetUp() override {
    host_ = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(host_, 390, 700);
    gtk_window_present(host_);
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(host_)); }));
  }
  void TearDown() override {
    presenter_.reset();
    gtk_window_destroy(host_);
    ov::testing::drainGlib();
  }

  // Presses `key` in `window`; false (and the test is skipped) off X11.
  void press(GtkWindow* window, guint key) {
    ASSERT_TRUE(ovtest::pressKey(window, key)) << "needs an X display (xvfb-run)";
    ov::testing::drainGlib();
  }

  std::shared_ptr<GtkPresenter> presenter_ = std::make_shared<GtkPresenter>();
  // A journey screen with the header, a real web view and `overlay`.
  std::shared_ptr<JourneyScreen> launchJourney(ui::View overlay) {
    return presenter_->makeJourneyScreen(JourneyScreenParts{
        .header = SdkHeader{[] {}, true}.body(),
        .webView = WebKitView::create(WebViewConfiguration{}, {}),
        .overlay = std::move(overlay),
        .onCloseRequest = [] {},
        .owner = nullptr,
    });
  }

  GtkWindow* host_ = nullptr;
};

TEST_F(PresenterKeys, PageBehindACoveringScreenIsOutOfReachAndEscapeAsksTheJourney) {
  auto web = WebKitView::create(WebViewConfiguration{}, {});
  int closeRequests = 0;
  auto journey = presenter_->makeJourneyScreen(JourneyScreenParts{
      .header = SdkHeader{[] {}, true}.body(),
      .webView = web,
      .overlay = LaunchView{"Acme", 0.3}.body(),
      .onCloseRequest = [&] { ++closeRequests; },
      .owner = nullptr,
  });
  ASSERT_TRUE(presenter_->present(hostScreenFor(host_), journey, false, nullptr));
  GtkWindow* window = windowOf(journey);
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
  GtkWidget* page = web->widget();

  // The launch screen covers the page: Tab goes round the header and the
  // screen, never into the page, and screen readers do not see it.
  EXPECT_FALSE(gtk_widget_get_can_focus(page));
  EXPECT_TRUE(hiddenFromAssistiveTechnologies(page));
  int focused = 0;
  for (int i = 0; i < 6; ++i) {
    press(window, GDK_KEY_Tab);
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    focused += focus != nullptr;
    EXPECT_FALSE(inside(focus, page)) << "Tab " << i << " reached the covered page";
  }
  EXPECT_GT(focused, 0) << "Tab reached nothing at all";

  // Uncovered, the page takes part again...
  journey->setOverlayHidden(true);
  EXPECT_TRUE(gtk_widget_get_can_focus(page));
  EXPECT_FALSE(hiddenFromAssistiveTechnologies(page));
  EXPECT_TRUE(gtk_widget_grab_focus(page));
  EXPECT_TRUE(inside(gtk_root_get_focus(GTK_ROOT(window)), page));
  // ...and a screen coming over it (a failure) takes the focus out of it.
  journey->setOverlayHidden(false);
  EXPECT_FALSE(inside(gtk_root_get_focus(GTK_ROOT(window)), page));
  EXPECT_TRUE(hiddenFromAssistiveTechnologies(page));

  // Escape, like the window's own close, only asks: the journey decides and
  // the window stays until it does.
  press(window, GDK_KEY_Escape);
  EXPECT_TRUE(spinUntil([&] { return closeRequests == 1; }));
  gtk_window_close(window);
  EXPECT_EQ(closeRequests, 2);
  EXPECT_EQ(windowOf(journey), window);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));

  bool dismissed = false;
  presenter_->dismiss(journey, false, [&] { dismissed = true; });
  EXPECT_TRUE(spinUntil([&] { return dismissed; }));
}

// The window's first frame carries the header and the overlay's plain
// background over the page, not the screen: the engine's first questions are
// answered before the screen is laid out. The screen comes in the second
// frame, and it is the newest one set by then (a failure that came at once
// is not covered up by the launch screen it replaced).
TEST_F(PresenterKeys, TheJourneyScreenComesInTheSecondFrameAndIsTheNewestSet) {
  auto journey = launchJourney(LaunchView{"Acme", 0.3}.body());
  ASSERT_TRUE(presenter_->present(hostScreenFor(host_), journey, false, nullptr));
  GtkWindow* window = windowOf(journey);
  GtkWidget* overlay = nullptr;
  walk(GTK_WIDGET(window), [&](GtkWidget* w) {
    if (gtk_widget_has_css_class(w, "ovj-journey-overlay")) overlay = w;
  });
  ASSERT_NE(overlay, nullptr);
  journey->setOverlay(LoadFailedView{"The link has expired.", [] {}, [] {}}.body());

  struct Frames {
    GtkWidget* window;
    GtkWidget* overlay;
    std::vector<std::vector<std::string>> texts;  // the window's texts after each painted frame
    bool covered = false;                          // the overlay spanned the page in the first frame
  } frames{GTK_WIDGET(window), overlay, {}, false};
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
  ASSERT_NE(clock, nullptr) << "a presented window is realized";
  const gulong id = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer p) {
                                       auto* f = static_cast<Frames*>(p);
                                       if (f->texts.empty()) {
                                         GtkWidget* page = gtk_widget_get_prev_sibling(f->overlay);
                                         while (page && gtk_widget_get_prev_sibling(page))
                                           page = gtk_widget_get_prev_sibling(page);
                                         f->covered = gtk_widget_get_visible(f->overlay) && page &&
                                                      gtk_widget_get_width(f->overlay) == gtk_widget_get_width(page) &&
                                                      gtk_widget_get_height(f->overlay) == gtk_widget_get_height(page) &&
                                                      gtk_widget_get_height(page) > 0;
                                       }
                                       f->texts.push_back(shownTexts(f->window));
                                     }),
                                     &frames);
  EXPECT_TRUE(spinUntil([&] { return frames.texts.size() >= 3; }));
  g_signal_handler_disconnect(clock, id);
  ASSERT_GE(frames.texts.size(), 2u);

  EXPECT_TRUE(frames.covered) << "the overlay's background covers the page from the first frame";
  EXPECT_TRUE(contains(frames.texts[0], "Secured")) << "the header is in the first frame";
  EXPECT_FALSE(contains(frames.texts[0], "The link has expired."));
  EXPECT_FALSE(contains(frames.texts[0], "Opening your loan application"));
  EXPECT_TRUE(contains(frames.texts[1], "The link has expired.")) << "the screen set last comes in the second frame";
  EXPECT_FALSE(contains(frames.texts[1], "Opening your loan application"));

  // From then on a new screen replaces the old one at once.
  journey->setOverlay(LaunchView{"Acme", 0.3}.body());
  EXPECT_TRUE(contains(shownTexts(GTK_WIDGET(window)), "Opening your loan application"));

  bool dismissed = false;
  presenter_->dismiss(journey, false, [&] { dismissed = true; });
  EXPECT_TRUE(spinUntil([&] { return dismissed; }));
}

// Laid out ahead at the host's size, a journey window's header and launch
// screen lay out again without a text measured anew.
TEST_F(PresenterKeys, AJourneyWindowLaidOutAheadMeasuresNoTextAgain) {
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_width(GTK_WIDGET(host_)) > 0; }));
  const guint windows = g_list_model_get_n_items(gtk_window_get_toplevels());
  warmJourneyLayout(host_, SdkHeader{[] {}, true}.body(), LaunchView{"Ahead Ltd", 0}.body());
  const std::size_t before = textSizesWorkedOut();
  EXPECT_EQ(g_list_model_get_n_items(gtk_window_get_toplevels()), windows) << "laying out ahead shows no window";

  auto journey = launchJourney(LaunchView{"Ahead Ltd", 0}.body());
  ASSERT_TRUE(presenter_->present(hostScreenFor(host_), journey, false, nullptr));
  GtkWindow* window = windowOf(journey);
  EXPECT_TRUE(paintFrames(window, 3));
  ASSERT_TRUE(contains(shownTexts(GTK_WIDGET(window)), "Keep these ready")) << "the launch screen is laid out";
  EXPECT_EQ(textSizesWorkedOut(), before);

  // Another partner's name is a text not measured yet.
  journey->setOverlay(LaunchView{"Other Partner", 0}.body());
  EXPECT_TRUE(paintFrames(window, 1));
  EXPECT_GT(textSizesWorkedOut(), before);

  bool dismissed = false;
  presenter_->dismiss(journey, false, [&] { dismissed = true; });
  EXPECT_TRUE(spinUntil([&] { return dismissed; }));
}

TEST_F(PresenterKeys, EscapeDismissesASheet) {
  int dismissActions = 0;
  const ScreenPtr over = hostScreenFor(host_);
  ScreenPtr sheet = presenter_->presentSheet(over, CameraDeniedSheet{[] {}, [&] { ++dismissActions; }}.body(),
                                             SheetOptions{}, false);
  ASSERT_NE(sheet, nullptr);
  GtkWindow* window = windowOf(sheet);
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
  ASSERT_EQ(presenter_->presentedScreen(over), sheet);

  press(window, GDK_KEY_Escape);
  // Gone, as if swiped away: the host can present again.
  EXPECT_TRUE(spinUntil([&] { return presenter_->presentedScreen(over) == nullptr; }));
  EXPECT_EQ(windowOf(sheet), nullptr);
  EXPECT_EQ(dismissActions, 0) << "the sheet goes without running a button's action";
}

}  // namespace
}  // namespace ov::gtk
