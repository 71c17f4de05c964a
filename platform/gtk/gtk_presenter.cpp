#include "gtk_presenter.hpp"

#include <algorithm>
#include <optional>

#include "view_renderer.hpp"

#include "webkit_view.hpp"

namespace ov::gtk {

namespace {

constexpr const char* kScreenKey = "ovj-screen";
constexpr const char* kOwnWindowKey = "ovj-own-window";

// What every window-backed screen shares: its window (held weakly, so a
// window the user or host destroys does not dangle) and who presents whom.
class WindowBacked {
 public:
  virtual ~WindowBacked() {
    if (window_) g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
  GtkWindow* window() const { return window_; }
  void attach(GtkWindow* window) {
    window_ = window;
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }

  // What the screen keeps alive while it is shown, handed over on dismissal.
  virtual std::shared_ptr<void> releaseOwner() { return nullptr; }

  std::weak_ptr<Screen> presented;
  std::weak_ptr<Screen> presenter;

 private:
  GtkWindow* window_ = nullptr;
};

WindowBacked* backed(const ScreenPtr& screen) { return dynamic_cast<WindowBacked*>(screen.get()); }

class HostScreen final : public Screen, public WindowBacked {};

void installCss() {
  static bool done = false;
  if (done) return;
  done = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  ".ovj-journey-header { background-color: #FFFFFF; }\n"
                                  ".ovj-journey-overlay { background-color: #F6F6F4; }\n"
                                  ".ovj-journey-window, .ovj-sheet { background-color: #FFFFFF; }\n"
                                  "progressbar.ovj-journey-progress trough { min-height: 2px; min-width: 0; margin: 0; padding: 0;"
                                  " background-color: #E7E8EC; border: none; border-radius: 0; box-shadow: none; }\n"
                                  "progressbar.ovj-journey-progress progress { min-height: 2px; min-width: 0; margin: 0;"
                                  " padding: 0; background-color: #0063FF; border: none; border-radius: 0; }\n",
                                  -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

GtkWindow* newOwnWindow(const char* cssClass) {
  installCss();
  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  g_object_set_data(G_OBJECT(window), kOwnWindowKey, GINT_TO_POINTER(1));
  gtk_widget_add_css_class(GTK_WIDGET(window), cssClass);
  // Escape asks the window to close, like its close button: a sheet goes
  // away (its dismiss action), a journey or page decides for itself.
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(keys), GTK_SHORTCUT_SCOPE_MANAGED);
  gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                       gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                                                        gtk_named_action_new("window.close")));
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
  return window;
}

// The journey window's content: the header on white; under it the web view
// (or `web`, when there is none); over the web view's top edge the progress
// line; over the web view the overlay. The progress line is returned with a
// reference of its own.
struct JourneyContent {
  GtkWidget* column = nullptr;
  GtkWidget* progress = nullptr;
};

JourneyContent buildJourneyContent(ViewHost& header, ViewHost& overlay, GtkWidget* web) {
  JourneyContent c;
  c.column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(header.widget(), "ovj-journey-header");
  // The header takes the height it needs; the web view takes the rest.
  gtk_widget_set_vexpand(header.widget(), FALSE);
  gtk_widget_set_valign(header.widget(), GTK_ALIGN_START);
  gtk_box_append(GTK_BOX(c.column), header.widget());

  GtkWidget* stack = gtk_overlay_new();
  gtk_widget_set_vexpand(stack, TRUE);
  gtk_widget_set_hexpand(stack, TRUE);
  gtk_overlay_set_child(GTK_OVERLAY(stack), web);

  c.progress = GTK_WIDGET(g_object_ref_sink(gtk_progress_bar_new()));
  gtk_widget_add_css_class(c.progress, "ovj-journey-progress");
  gtk_widget_set_valign(c.progress, GTK_ALIGN_START);
  gtk_widget_set_halign(c.progress, GTK_ALIGN_FILL);
  gtk_widget_set_size_request(c.progress, -1, 2);
  gtk_widget_set_visible(c.progress, FALSE);
  gtk_widget_set_can_target(c.progress, FALSE);
  gtk_accessible_update_property(GTK_ACCESSIBLE(c.progress), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 platformText("Loading").c_str(), -1);
  gtk_overlay_add_overlay(GTK_OVERLAY(stack), c.progress);

  GtkWidget* over = overlay.widget();
  gtk_widget_add_css_class(over, "ovj-journey-overlay");
  gtk_widget_set_halign(over, GTK_ALIGN_FILL);
  gtk_widget_set_valign(over, GTK_ALIGN_FILL);
  gtk_overlay_add_overlay(GTK_OVERLAY(stack), over);

  gtk_box_append(GTK_BOX(c.column), stack);
  return c;
}

class JourneyWindow final : public JourneyScreen, public WindowBacked {
 public:
  explicit JourneyWindow(JourneyScreenParts parts)
      : webView_(std::move(parts.webView)),
        onCloseRequest_(std::move(parts.onCloseRequest)),
        owner_(std::move(parts.owner)) {
    GtkWindow* window = newOwnWindow("ovj-journey-window");
    gtk_window_set_title(window, "Orvik Samel");
    attach(window);

    header_.setView(std::move(parts.header));
    GtkWidget* web = nullptr;
    if (auto* wk = dynamic_cast<WebKitView*>(webView_.get())) web = wk->widget();
    if (!web) web = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);  // a web view of another platform draws nothing here
    web_ = web;
    // Held beyond the window's life: the journey may still report progress
    // after its window has been destroyed.
    const JourneyContent content = buildJourneyContent(header_, overlay_, web);
    progress_ = content.progress;

    // The overlay's screen is laid out in the window's second frame, not its
    // first. The engine asks this thread about the sign-in navigation (its
    // policy, its redirect) and waits for the answers, which cannot be given
    // while a frame is laid out and painted. A first frame of the header and
    // the overlay's plain background is quick, so the page goes ahead while
    // the screen is laid out one frame later.
    pendingOverlay_ = std::move(parts.overlay);
    gtk_widget_add_tick_callback(GTK_WIDGET(window), +[](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
      auto* self = static_cast<JourneyWindow*>(data);
      if (self->ticks_++ == 0) return G_SOURCE_CONTINUE;
      self->showPendingOverlay();
      return G_SOURCE_REMOVE;
    }, this, nullptr);
    gtk_window_set_child(window, content.column);
    coverWebView(true);

    // Closing the window asks the journey; it decides whether and how to leave.
    g_signal_connect(window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                       auto* self = static_cast<JourneyWindow*>(data);
                       if (auto request = self->onCloseRequest_) request();
                       return TRUE;
                     }),
                     this);
  }

  ~JourneyWindow() override {
    if (GtkWindow* w = window()) {
      g_signal_handlers_disconnect_by_data(w, this);
      gtk_window_destroy(w);
    }
    g_object_unref(progress_);
  }

  void setOverlay(ui::View overlay) override {
    if (pendingOverlay_) pendingOverlay_ = std::move(overlay);
    else overlay_.setView(std::move(overlay));
  }
  void setOverlayHidden(bool hidden) override {
    gtk_widget_set_visible(overlay_.widget(), !hidden);
    coverWebView(!hidden);
  }
  void setProgress(float value, bool) override {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_), std::clamp(static_cast<double>(value), 0.0, 1.0));
  }
  void setProgressHidden(bool hidden) override { gtk_widget_set_visible(progress_, !hidden); }

  // Lets go of the journey once it has been dismissed.
  std::shared_ptr<void> releaseOwner() override { return std::move(owner_); }

 private:
  // While a screen covers the web view, Tab and screen readers skip the page
  // behind it and reach the screen's own controls.
  void coverWebView(bool covered) {
    GtkWindow* w = window();
    if (covered && w) {
      GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(w));
      if (focus && (focus == web_ || gtk_widget_is_ancestor(focus, web_))) gtk_window_set_focus(w, nullptr);
    }
    gtk_widget_set_can_focus(web_, !covered);
    gtk_accessible_update_state(GTK_ACCESSIBLE(web_), GTK_ACCESSIBLE_STATE_HIDDEN, covered, -1);
  }

  void showPendingOverlay() {
    if (!pendingOverlay_) return;
    ui::View view = std::move(*pendingOverlay_);
    pendingOverlay_.reset();
    overlay_.setView(std::move(view));
  }

  ViewHost header_;
  ViewHost overlay_;
  std::optional<ui::View> pendingOverlay_;  // until the window's second frame
  int ticks_ = 0;
  GtkWidget* web_ = nullptr;
  GtkWidget* progress_ = nullptr;
  WebViewPtr webView_;
  std::function<void()> onCloseRequest_;
  std::shared_ptr<void> owner_;
};

// A page drawn from a view tree, rebuilt on request.
class ViewWindow final : public ViewScreen, public WindowBacked {
 public:
  explicit ViewWindow(ViewScreenParts parts)
      : onCloseRequest_(std::move(parts.onCloseRequest)), owner_(std::move(parts.owner)) {
    GtkWindow* window = newOwnWindow("ovj-journey-window");
    gtk_window_set_title(window, parts.title.empty() ? "Orvik Samel" : parts.title.c_str());
    attach(window);
    content_.setBuilder(std::move(parts.build));
    gtk_window_set_child(window, content_.widget());
    g_signal_connect(window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                       auto* self = static_cast<ViewWindow*>(data);
                       if (auto request = self->onCloseRequest_) request();
                       return TRUE;
                     }),
                     this);
  }

  ~ViewWindow() override {
    if (GtkWindow* w = window()) {
      g_signal_handlers_disconnect_by_data(w, this);
      gtk_window_destroy(w);
    }
  }

  void invalidate() override { content_.invalidate(); }
  std::shared_ptr<void> releaseOwner() override { return std::move(owner_); }

 private:
  ViewHost content_;
  std::function<void()> onCloseRequest_;
  std::shared_ptr<void> owner_;
};

class SheetWindow final : public Screen, public WindowBacked {
 public:
  SheetWindow(ui::View content, const SheetOptions& options) {
    GtkWindow* window = newOwnWindow("ovj-sheet");
    attach(window);
    content_.setView(std::move(content));
    GtkWidget* body = content_.widget();
    gtk_widget_set_vexpand(body, TRUE);
    if (options.backgroundRgb != 0xFFFFFF) {
      // Sheets other than white are not used by the library today.
      gtk_widget_add_css_class(body, "ovj-sheet-tinted");
    }
    gtk_window_set_child(window, body);
    gtk_window_set_resizable(window, FALSE);
  }
  ~SheetWindow() override {
    if (GtkWindow* w = window()) gtk_window_destroy(w);
  }

 private:
  ViewHost content_;
};

void runIdle(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(G_PRIORITY_DEFAULT,
                  [](gpointer data) -> gboolean {
                    (*static_cast<std::function<void()>*>(data))();
                    return G_SOURCE_REMOVE;
                  },
                  heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

int widthOf(GtkWindow* w, int fallback) {
  int v = w ? gtk_widget_get_width(GTK_WIDGET(w)) : 0;
  return v > 0 ? v : fallback;
}
int heightOf(GtkWindow* w, int fallback) {
  int v = w ? gtk_widget_get_height(GTK_WIDGET(w)) : 0;
  return v > 0 ? v : fallback;
}

}  // namespace

ScreenPtr hostScreenFor(GtkWindow* window) {
  if (!window) return nullptr;
  if (auto* existing = static_cast<std::shared_ptr<Screen>*>(g_object_get_data(G_OBJECT(window), kScreenKey))) {
    return *existing;
  }
  auto screen = std::make_shared<HostScreen>();
  screen->attach(window);
  g_object_set_data_full(G_OBJECT(window), kScreenKey, new std::shared_ptr<Screen>(screen),
                         [](gpointer data) { delete static_cast<std::shared_ptr<Screen>*>(data); });
  return screen;
}

GtkWindow* windowOf(const ScreenPtr& screen) {
  auto* b = backed(screen);
  return b ? b->window() : nullptr;
}

namespace {

// Loads the theme icons shown under `widget` as its images will ask for them
// when painted: the first icon a process loads also loads the image loader
// and its libraries, which takes longer than the rest of a frame.
void loadIcons(GtkWidget* widget) {
  const int size = GTK_IS_IMAGE(widget) ? gtk_image_get_pixel_size(GTK_IMAGE(widget)) : 0;
  if (size > 0 && gtk_image_get_storage_type(GTK_IMAGE(widget)) == GTK_IMAGE_ICON_NAME) {
    GtkIconPaintable* icon = gtk_icon_theme_lookup_icon(
        gtk_icon_theme_get_for_display(gtk_widget_get_display(widget)), gtk_image_get_icon_name(GTK_IMAGE(widget)),
        nullptr, size, gtk_widget_get_scale_factor(widget), gtk_widget_get_direction(widget), GtkIconLookupFlags(0));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(GDK_PAINTABLE(icon), snapshot, size, size);
    if (GskRenderNode* node = gtk_snapshot_free_to_node(snapshot)) gsk_render_node_unref(node);
    g_object_unref(icon);
  }
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) loadIcons(c);
}

}  // namespace

void warmJourneyLayout(GtkWindow* over, ui::View header, ui::View overlay) {
  const int width = widthOf(over, kScreenWidth), height = heightOf(over, kScreenHeight);
  ViewHost headerHost, overlayHost;
  headerHost.setView(std::move(header));
  overlayHost.setView(std::move(overlay));
  const JourneyContent content = buildJourneyContent(headerHost, overlayHost, gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  g_object_ref_sink(content.column);
  // As a journey window of this size lays it out: the same questions, asked
  // of the same texts in the same fonts.
  int minWidth = 0, minHeight = 0, natural = 0;
  gtk_widget_measure(content.column, GTK_ORIENTATION_HORIZONTAL, -1, &minWidth, &natural, nullptr, nullptr);
  // The window's smallest size, as presenting works it out.
  gtk_widget_measure(content.column, GTK_ORIENTATION_VERTICAL, minWidth, &minHeight, &natural, nullptr, nullptr);
  const int w = std::max(width, minWidth);
  gtk_widget_measure(content.column, GTK_ORIENTATION_VERTICAL, w, &minHeight, &natural, nullptr, nullptr);
  gtk_widget_allocate(content.column, w, std::max(height, minHeight), -1, nullptr);
  loadIcons(content.column);
  g_object_unref(content.column);
  g_object_unref(content.progress);
}

GtkPresenter::GtkPresenter() = default;
GtkPresenter::~GtkPresenter() = default;

std::shared_ptr<JourneyScreen> GtkPresenter::makeJourneyScreen(JourneyScreenParts parts) {
  return std::make_shared<JourneyWindow>(std::move(parts));
}

std::shared_ptr<ViewScreen> GtkPresenter::makeViewScreen(ViewScreenParts parts) {
  return std::make_shared<ViewWindow>(std::move(parts));
}

void GtkPresenter::showOver(const ScreenPtr& over, const ScreenPtr& screen, int width, int height) {
  auto* ob = backed(over);
  auto* sb = backed(screen);
  GtkWindow* window = sb->window();
  gtk_window_set_transient_for(window, ob->window());
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_destroy_with_parent(window, TRUE);
  gtk_window_set_default_size(window, width, height);
  ob->presented = screen;
  sb->presenter = over;
  shown_.push_back(screen);
  // A window destroyed from outside (its parent closed, the host tore it down)
  // is forgotten, so its presenter can present again.
  std::weak_ptr<GtkPresenter> weakSelf = weak_from_this();
  const Screen* key = screen.get();
  auto* holder = new std::function<void()>([weakSelf, key] {
    if (auto self = weakSelf.lock()) self->forget(key);
  });
  g_signal_connect_data(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                          (*static_cast<std::function<void()>*>(data))();
                        }),
                        holder, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                        GConnectFlags(0));
  gtk_window_present(window);
}

bool GtkPresenter::canPresent(const ScreenPtr& over, const ScreenPtr& screen) const {
  auto* ob = backed(over);
  auto* sb = backed(screen);
  return ob && ob->window() && sb && sb->window() && !ob->presented.lock();
}

bool GtkPresenter::present(const ScreenPtr& over, const ScreenPtr& screen, bool, std::function<void()> completion) {
  if (!canPresent(over, screen)) return false;
  auto* ob = backed(over);
  showOver(over, screen, widthOf(ob->window(), kScreenWidth), heightOf(ob->window(), kScreenHeight));
  if (completion) runIdle(std::move(completion));
  return true;
}

void GtkPresenter::forget(const Screen* screen) {
  auto it = std::find_if(shown_.begin(), shown_.end(), [screen](const ScreenPtr& s) { return s.get() == screen; });
  if (it == shown_.end()) return;
  ScreenPtr keep = *it;
  shown_.erase(it);
  if (auto* b = backed(keep)) {
    if (auto parent = b->presenter.lock()) {
      if (auto* pb = backed(parent); pb && pb->presented.lock() == keep) pb->presented.reset();
    }
  }
  // Drop the screen (and what it owns) outside the signal that got us here.
  runIdle([keep] {});
}

void GtkPresenter::dismiss(const ScreenPtr& screen, bool, std::function<void()> completion) {
  std::vector<ScreenPtr> chain;
  for (ScreenPtr s = screen; s; s = presentedScreen(s)) chain.push_back(s);
  // Top-most first, so no window is left without its parent.
  std::shared_ptr<void> owner;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    auto* b = backed(*it);
    if (!b) continue;
    const bool wasShown =
        std::find(shown_.begin(), shown_.end(), *it) != shown_.end();
    {
      auto released = b->releaseOwner();
      if (*it == screen) owner = std::move(released);
    }
    if (GtkWindow* w = b->window()) {
      if (wasShown) gtk_window_destroy(w);
    }
    forget(it->get());
  }
  // The completion runs after the window is gone; the journey (or page) it
  // belongs to is released only after that, so the completion can still reach it.
  runIdle([completion = std::move(completion), owner = std::move(owner), keep = screen]() mutable {
    if (completion) completion();
    owner.reset();
  });
}

ScreenPtr GtkPresenter::presentSheet(const ScreenPtr& over, ui::View content, const SheetOptions& options, bool) {
  auto* ob = backed(over);
  if (!ob || !ob->window()) return nullptr;
  if (ob->presented.lock()) return nullptr;
  auto sheet = std::make_shared<SheetWindow>(std::move(content), options);
  const int width = widthOf(ob->window(), kScreenWidth);
  const int height = options.mediumDetentOnly ? heightOf(ob->window(), kScreenHeight) / 2 : heightOf(ob->window(), kScreenHeight);
  // A sheet may be swiped away: closing its window just removes it.
  showOver(over, sheet, width, height);
  return sheet;
}

void GtkPresenter::presentAlert(const ScreenPtr& over, Alert alert, bool) {
  GtkWindow* parent = windowOf(over);
  // Present over the top-most window of that chain.
  for (ScreenPtr s = over ? presentedScreen(over) : nullptr; s; s = presentedScreen(s)) {
    if (GtkWindow* w = windowOf(s)) parent = w;
  }
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s",
                                             alert.title ? alert.title->c_str() : alert.message.c_str());
  if (alert.title) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", alert.message.c_str());
  g_object_set_data(G_OBJECT(dialog), kOwnWindowKey, GINT_TO_POINTER(1));
  for (std::size_t i = 0; i < alert.actions.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), alert.actions[i].title.c_str(), static_cast<int>(i));
  }
  if (alert.actions.empty()) gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", 0);
  struct Pending {
    std::vector<AlertAction> actions;
    std::weak_ptr<GtkPresenter> presenter;
  };
  auto* pending = new Pending{std::move(alert.actions), weak_from_this()};
  alerts_.push_back(GTK_WINDOW(dialog));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        std::function<void()> handler;
        if (response >= 0 && static_cast<std::size_t>(response) < p->actions.size()) handler = p->actions[response].handler;
        if (auto self = p->presenter.lock()) {
          auto& list = self->alerts_;
          list.erase(std::remove(list.begin(), list.end(), GTK_WINDOW(d)), list.end());
        }
        gtk_window_destroy(GTK_WINDOW(d));
        // The action runs after the alert has closed.
        if (handler) runIdle(std::move(handler));
      }),
      pending, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

std::vector<SceneInfo> GtkPresenter::connectedScenes() const {
  // GTK has one scene: the application's top-level windows. The key window is
  // the active one; without a window manager no window is ever active, and
  // the first visible host window stands in for it.
  SceneInfo scene;
  scene.isWindowScene = true;
  scene.activation = SceneActivation::foregroundActive;
  GListModel* toplevels = gtk_window_get_toplevels();
  const guint n = g_list_model_get_n_items(toplevels);
  bool anyActive = false;
  for (guint i = 0; i < n; ++i) {
    auto* w = GTK_WINDOW(g_list_model_get_item(toplevels, i));
    const bool own = g_object_get_data(G_OBJECT(w), kOwnWindowKey) != nullptr;
    if (!own && gtk_widget_get_visible(GTK_WIDGET(w))) {
      WindowInfo info;
      info.isKeyWindow = gtk_window_is_active(w);
      anyActive = anyActive || info.isKeyWindow;
      info.rootScreen = hostScreenFor(w);
      scene.windows.push_back(std::move(info));
    }
    g_object_unref(w);
  }
  if (!anyActive && !scene.windows.empty()) scene.windows.front().isKeyWindow = true;
  return {scene};
}

ScreenPtr GtkPresenter::presentedScreen(const ScreenPtr& screen) const {
  auto* b = backed(screen);
  if (!b) return nullptr;
  auto presented = b->presented.lock();
  if (!presented) return nullptr;
  // Only what this presenter still shows counts.
  if (std::find(shown_.begin(), shown_.end(), presented) == shown_.end()) return nullptr;
  return presented;
}

std::vector<ScreenPtr> GtkPresenter::shownScreens() const { return shown_; }

std::vector<GtkWindow*> GtkPresenter::openAlerts() const { return alerts_; }

}  // namespace ov::gtk
