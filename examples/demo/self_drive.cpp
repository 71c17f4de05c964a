/*
 * Runs the demo by operating the app's own widgets and printing what it sees. start() queues the
 * steps of the full flow or, when the banner is up, of the resumed one; a 40 ms timer then calls
 * poll(), which reads the card's state from its labels and runs each step once its condition
 * holds. Screenshots are taken inside steps or by separate callbacks. Everything runs on the GTK
 * main loop, so no state is locked. fail() and finish() set done_, which stops the polling, and
 * quit the app with the run's status.
 */
#include "self_drive.hpp"

#include <algorithm>
#include <filesystem>

#include <ovjourney/ov_journey.hpp>

#include "app.hpp"

namespace acme {

namespace {

// GTK checks the parents too, so a widget in a hidden box counts as hidden. Being scrolled out of
// view makes no difference.
bool isVisible(GtkWidget* w) { return gtk_widget_is_visible(w); }

// Every visible label text under `root`, in tree order.
void collectTexts(GtkWidget* root, std::vector<std::string>& out) {
  if (!isVisible(root)) return;
  if (GTK_IS_LABEL(root)) {
    const char* t = gtk_label_get_text(GTK_LABEL(root));
    if (t && *t) out.emplace_back(t);
  }
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) collectTexts(c, out);
}

std::vector<std::string> textsOf(GtkWidget* root) {
  std::vector<std::string> out;
  if (root) collectTexts(root, out);
  return out;
}

bool contains(const std::vector<std::string>& texts, const std::string& t) {
  return std::find(texts.begin(), texts.end(), t) != texts.end();
}

bool hasIcon(GtkWidget* root, const char* icon) {
  if (GTK_IS_IMAGE(root)) {
    const char* name = gtk_image_get_icon_name(GTK_IMAGE(root));
    if (name && std::string(name) == icon) return true;
  }
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    if (hasIcon(c, icon)) return true;
  }
  return false;
}

// A visible button whose own label, a label inside it or its tooltip reads
// `text`, or which shows `icon`.
GtkWidget* findButton(GtkWidget* root, const std::string& text, const char* icon = nullptr) {
  // Skips a hidden subtree whole, so a button kept in a hidden part of the screen is never found.
  if (!root || !isVisible(root)) return nullptr;
  if (GTK_IS_BUTTON(root)) {
    const char* own = gtk_button_get_label(GTK_BUTTON(root));
    const char* tip = gtk_widget_get_tooltip_text(root);
    // Texts must match whole: "Get loan" doesn't find "Get loan now". textsOf covers buttons that
    // hold a box of widgets, for which gtk_button_get_label returns null.
    if ((own && text == own) || (tip && text == tip) || contains(textsOf(root), text) || (icon && hasIcon(root, icon))) {
      return root;
    }
  }
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* b = findButton(c, text, icon)) return b;
  }
  return nullptr;
}

// Draws `window` as it is on screen into a PNG.
bool savePng(GtkWindow* window, const std::string& path) {
  GtkWidget* widget = GTK_WIDGET(window);
  const int w = gtk_widget_get_width(widget);
  const int h = gtk_widget_get_height(widget);
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
  // A window that isn't laid out or realized yet has no size or no renderer. Returning false lets
  // shotLater try again.
  if (w <= 0 || h <= 0 || !renderer) return false;
  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), w, h);
  // This also frees the snapshot, so only the node, the texture and the paintable are released
  // below. The node is null when nothing was drawn.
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

// Returns the first scrolled window in tree order, and the outermost one when they are nested,
// because a match isn't searched further.
GtkWidget* findScroller(GtkWidget* root) {
  if (!root || !isVisible(root)) return nullptr;
  if (GTK_IS_SCROLLED_WINDOW(root)) return root;
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* s = findScroller(c)) return s;
  }
  return nullptr;
}

std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : sep) + p;
  return out;
}

}  // namespace

SelfDrive::SelfDrive(AcmeApp& app, const Options& options) : app_(app), options_(options) {
  if (options_.screenshotDir) {
    shotDir_ = *options_.screenshotDir;
  } else {
    // GLib replaces the XXXXXX to make a unique name. On failure shotDir_ stays empty and the run
    // goes on without pictures.
    gchar* dir = g_dir_make_tmp("acme-invest-screens-XXXXXX", nullptr);
    if (dir) shotDir_ = dir;
    g_free(dir);
  }
  // With an error code these calls report failure instead of throwing; if the full path can't be
  // worked out, the path stays as given.
  std::error_code ec;
  if (!shotDir_.empty()) {
    std::filesystem::create_directories(shotDir_, ec);
    // Named in full at the end, wherever the run was started from.
    const auto full = std::filesystem::absolute(shotDir_, ec);
    if (!ec) shotDir_ = full.lexically_normal().string();
  }
}

SelfDrive::~SelfDrive() {
  // The timer's callback holds a raw pointer to this object, so it must not fire after the object
  // is gone.
  if (pollSource_) g_source_remove(pollSource_);
}

void SelfDrive::start() {
  started_ = g_get_monotonic_time();
  report("step", "Acme Invest is open; driving it by itself");
  app_.onEvent = [this](const std::string& name) {
    // The part after the dot names the picture: "session.resumed" gives "journey-resumed". These
    // events come from inside a journey, so the topmost screen is pictured, not the portfolio.
    if (name == "journey.started" || name == "session.resumed") shotLater("journey-" + name.substr(name.find('.') + 1), 900, true);
    // The count goes up only for "step.changed", because && stops before it for other events. Only
    // the third change gets a picture.
    if (name == "step.changed" && ++stepChanges_ == 3) shotLater("journey-step", 700, true);
    if (name == "session.renewed") shotLater("journey-reconnecting", 150, true);
  };
  if (app_.bannerShown()) planResume();
  else planFullFlow();
  pollSource_ = g_timeout_add(40, [](gpointer p) -> gboolean {
    static_cast<SelfDrive*>(p)->poll();
    return G_SOURCE_CONTINUE;
  }, this);
}

// The timeout counts from when the step's turn comes, not from when it is queued. The text also
// completes "timed out waiting until ...", so word it as a clause.
void SelfDrive::add(std::string what, std::function<bool()> ready, std::function<void()> then, int timeoutMs) {
  steps_.push_back({std::move(what), std::move(ready), std::move(then), timeoutMs});
}

void SelfDrive::after(int ms, std::function<void()> then) {
  // The delay starts when poll() first asks this step, which is after the step before it has run.
  // Copies of the std::function share the deadline through the shared_ptr. The clock counts
  // microseconds, so 300 ms adds 300000.
  add("", [this, ms, armed = std::make_shared<gint64>(0)]() mutable {
    if (*armed == 0) *armed = g_get_monotonic_time() + ms * 1000;
    return g_get_monotonic_time() >= *armed;
  }, std::move(then));
}

// Only queues steps: the lambdas look at the app when their turn comes. A step whose condition is
// simply true runs in the same poll() as the one before it, so a pause between two actions needs
// an after().
void SelfDrive::planFullFlow() {
  auto state = [this] { return cardState_; };
  add("the card checks the holdings by itself",
      [state] { return state() == "checking" || state() == "eligible"; },
      [this] { shotLater("portfolio-checking", 100, false); });
  add("the card shows the limit", [state] { return state() == "eligible"; }, [] {});
  after(300, [this] { shot("portfolio-limit"); });
  add("change the holdings", [] { return true; }, [this] {
    report("step", "Tap Edit and change two holdings");
    app_.reveal(app_.holdingsSection());
    gtk_widget_activate(app_.editButton());
    // In samplePortfolio's order, 2 is the Short Term Debt Fund, going from 300 to 650 units, and
    // 0 the Bluechip Equity Fund, going from 120 to 180.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(app_.unitsSpin(2)), 650);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(app_.unitsSpin(0)), 180);
  });
  after(300, [this] { shot("holdings-editing"); });
  add("apply the change", [] { return true; }, [this] {
    cardStates_.push_back("|");  // marks the change
    // Read before the button is activated. The next steps wait for the count to pass this value,
    // which tells the new answer from an old "eligible" still on the card.
    checksBefore_ = app_.eligibilityChecks();
    report("step", "Tap Done: the card checks the new holdings");
    gtk_widget_activate(app_.editButton());
    app_.reveal(app_.cardWidget());
  });
  // A fast lender may answer before the checking state can be seen.
  add("the card checks again", [this, state] { return state() == "checking" || app_.eligibilityChecks() > checksBefore_; },
      [this] { shotLater("portfolio-rechecking", 100, false); });
  add("the card shows the new limit",
      [this, state] { return state() == "eligible" && app_.eligibilityChecks() > checksBefore_; }, [] {});
  after(300, [this] { shot("portfolio-new-limit"); });
  add("tap \"Get loan\"", [] { return true; }, [this] {
    report("step", "Tap \"Get loan\" on the card");
    if (!click(app_.cardWidget(), "Get loan")) fail("the card has no \"Get loan\" button to tap");
  });
  // The launch screen shows only until the first page after signing in,
  // which a local lender sends within a few frames.
  add("the journey opens", [this] { return topScreen() != nullptr; },
      [this] { shotWhenShown("journey-connecting", "Opening your loan application"); });
  // The journey's screen must be gone as well, or the loan steps below would take it for the loan
  // screen through topScreen(). The step's own limit of 240 s matters only with a --timeout above
  // that: at the default of 180 s the limit for the whole run ends the wait first.
  add("the journey ends with a result",
      [this] { return app_.journeyResults() >= 1 && topScreen() == nullptr; },
      [this] {
        report("step", "The journey is over; the app shows the outcome");
        gtk_expander_set_expanded(GTK_EXPANDER(app_.logExpander()), TRUE);
        app_.reveal(app_.cardWidget());
      },
      240000);
  after(500, [this] { shot("portfolio-result"); });
  add("open \"Your loan\"", [] { return true; }, [this] {
    report("step", "Tap \"Your loan\"");
    gtk_widget_activate(app_.yourLoanButton());
  });
  // An inactive loan or a failed load satisfies the wait too, so the run goes on and pictures
  // whatever the customer would see.
  add("the loan screen shows the loan",
      [this] {
        GtkWindow* w = topScreen();
        if (!w) return false;
        auto texts = textsOf(GTK_WIDGET(w));
        return std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
          return t.find("Available to withdraw") != std::string::npos || t.find("isn't active") != std::string::npos ||
                 t.find("couldn't load") != std::string::npos || t.find("Loan account") != std::string::npos;
        });
      },
      [] {});
  after(400, [this] { shot("loan", topScreen()); });
  add("refresh the loan", [] { return true; }, [this] {
    GtkWindow* w = topScreen();
    if (!w) return fail("the loan screen went away");
    if (click(GTK_WIDGET(w), "Refresh")) {
      report("step", "Refresh the loan screen with its Refresh button");
    } else if (GtkWidget* scroller = findScroller(GTK_WIDGET(w))) {
      // What a pull past the top of the content reports.
      report("step", "Pull the loan screen down to refresh it");
      g_signal_emit_by_name(scroller, "edge-overshot", GTK_POS_TOP);
    } else {
      report("step", "The loan screen has nothing to refresh it with; skipped");
    }
  });
  after(1200, [this] { shot("loan-refreshed", topScreen()); });
  add("close the loan screen", [] { return true; }, [this] {
    report("step", "Close the loan screen");
    GtkWindow* w = topScreen();
    // The icon name is a second way to find the button, for one that shows a cross and no text.
    if (!w || !click(GTK_WIDGET(w), "Close", "window-close-symbolic")) fail("the loan screen has no close button to tap");
  });
  add("the loan screen has closed", [this] { return app_.loanScreensClosed() >= 1 && topScreen() == nullptr; },
      [this] { finish(); });
}

// The shorter plan for a start with an unfinished application: it leaves out the holdings and loan
// steps and ends at the resumed journey's result.
void SelfDrive::planResume() {
  add("the app offers to continue", [] { return true; }, [this] {
    report("step", "The app offers to continue an unfinished application");
  });
  after(300, [this] { shot("resume-banner"); });
  add("tap Continue", [] { return true; }, [this] {
    report("step", "Tap Continue on the banner");
    gtk_widget_activate(app_.bannerContinueButton());
  });
  add("the journey opens again", [this] { return topScreen() != nullptr; }, [this] { shotLater("resume-connecting", 150, true); });
  add("the resumed journey ends with a result",
      [this] { return app_.journeyResults() >= 1 && topScreen() == nullptr; },
      [this] { gtk_expander_set_expanded(GTK_EXPANDER(app_.logExpander()), TRUE); }, 240000);
  after(500, [this] {
    shot("resume-result");
    finish();
  });
}

void SelfDrive::watchCard() {
  const auto texts = textsOf(app_.cardWidget());
  std::string now;
  // The order decides when several texts show: the general heading counts as "initial" only if no
  // more specific text is there. Whole labels are compared, so a change in the card's wording must
  // be made here too.
  if (contains(texts, "CHECKING")) now = "checking";
  else if (contains(texts, "PRE-APPROVED")) now = "eligible";
  else if (contains(texts, "NOT ELIGIBLE YET")) now = "not-eligible";
  else if (contains(texts, "We couldn't check your limit right now.")) now = "error";
  else if (contains(texts, "LOAN AGAINST HOLDINGS")) now = "initial";
  // Text that matches nothing keeps the last state, and a repeated state is dropped. cardStates_
  // therefore lists changes only, such as "checking eligible | checking eligible".
  if (now.empty() || now == cardState_) return;
  cardState_ = now;
  cardStates_.push_back(now);
  std::string detail;
  if (now == "eligible") {
    std::vector<std::string> shown;
    for (const auto& t : texts) {
      if (t.rfind("Up to", 0) == 0 || t.rfind("₹", 0) == 0 || t.find("count towards") != std::string::npos) shown.push_back(t);
    }
    detail = ": " + join(shown, " ");
  }
  report("card", now + detail);
}

void SelfDrive::poll() {
  if (done_) return;
  watchCard();
  const gint64 now = g_get_monotonic_time();
  // The clock counts microseconds, so 180 s is 180000000.
  if (now - started_ > static_cast<gint64>(options_.timeoutSeconds) * 1000000) {
    return fail("the whole run took longer than " + std::to_string(options_.timeoutSeconds) + " s");
  }
  // Runs as many steps as are ready in one tick and stops at the first that isn't. done_ is tested
  // again because a step may have ended the run.
  while (next_ < steps_.size() && !done_) {
    Step& s = steps_[next_];
    // Zero means that the current step isn't being timed yet.
    if (stepStarted_ == 0) stepStarted_ = now;
    if (!s.ready()) {
      if (now - stepStarted_ > static_cast<gint64>(s.timeoutMs) * 1000) fail("timed out waiting until " + s.what);
      return;
    }
    stepStarted_ = 0;
    // Moves on before the action runs, so a step can't run twice even if its action lets the main
    // loop turn and poll() is entered again.
    ++next_;
    if (s.then) s.then();
    // The action may have changed the card at once, and the next condition reads cardState_.
    if (!done_) watchCard();
  }
}

bool SelfDrive::click(GtkWidget* root, const std::string& label, const char* icon) {
  GtkWidget* button = findButton(root, label, icon);
  // An insensitive button is treated like a missing one, since a customer couldn't tap it either.
  if (!button || !gtk_widget_is_sensitive(button)) return false;
  return gtk_widget_activate(button);
}

GtkWindow* SelfDrive::topScreen() const {
  auto screens = app_.screensOverApp();
  return screens.empty() ? nullptr : screens.back();
}

bool SelfDrive::shot(const std::string& name, GtkWindow* window, bool lastTry) {
  // Reports success, so that shotLater doesn't keep retrying when there is no folder to save in.
  if (shotDir_.empty()) return true;
  if (!window) window = app_.window();
  // Numbers are padded to two digits so that the files sort in order: "01-", then "10-". shots_
  // grows only after a save, so a failed try leaves no gap.
  const std::string file = (shots_ + 1 < 10 ? "0" : "") + std::to_string(shots_ + 1) + "-" + name + ".png";
  const std::string path = (std::filesystem::path(shotDir_) / file).string();
  if (savePng(window, path)) {
    ++shots_;
    report("screen", "saved " + file);
    return true;
  }
  if (lastTry) report("screen", "couldn't save " + file);
  return false;
}

void SelfDrive::shotLater(const std::string& name, int ms, bool topmost) {
  struct Later {
    SelfDrive* self;
    std::string name;
    bool topmost;
    int triesLeft = 20;  // a window just shown may not be laid out yet
  };
  // The same delay separates the retries: at 100 ms, 20 tries give up after about 2 s. GLib runs
  // the last argument when the timer is removed, which frees Later on every way out.
  g_timeout_add_full(G_PRIORITY_DEFAULT, ms, [](gpointer p) -> gboolean {
    auto* l = static_cast<Later*>(p);
    if (l->self->done_) return G_SOURCE_REMOVE;
    GtkWindow* w = l->topmost ? l->self->topScreen() : nullptr;
    // The screen closed before its picture was taken. Going on would save the app's own window
    // under the journey's name.
    if (l->topmost && !w) return G_SOURCE_REMOVE;
    --l->triesLeft;
    if (l->self->shot(l->name, w, l->triesLeft == 0) || l->triesLeft == 0) return G_SOURCE_REMOVE;
    return G_SOURCE_CONTINUE;
  }, new Later{this, name, topmost}, [](gpointer p) { delete static_cast<Later*>(p); });
}

// Watches every painted frame instead of using a timer, because the text may show for only a few
// frames. A window without a frame clock isn't realized yet, so that case falls back to shotLater.
void SelfDrive::shotWhenShown(const std::string& name, const std::string& text) {
  GtkWindow* window = topScreen();
  if (!window) return;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
  if (!clock) return shotLater(name, 0, true);
  struct Watch {
    SelfDrive* self;
    std::string name, text;
    GtkWindow* window;
    // About 2 s at 60 frames a second.
    int framesLeft = 120;
    gulong handler = 0;
  };
  auto* watch = new Watch{this, name, text, window};
  // The watch holds no reference to the window: the pointer clears when it goes.
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&watch->window));
  watch->handler = g_signal_connect_data(
      clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* clock, gpointer p) {
        auto* w = static_cast<Watch*>(p);
        if (!w->self->done_ && w->window) {
          // After painting, the frame's widgets are laid out as shown. Until
          // the text shows, every frame asks for the next, so the count of
          // frames also ends a wait for a text that never shows.
          if (!contains(textsOf(GTK_WIDGET(w->window)), w->text) && --w->framesLeft > 0) {
            gtk_widget_queue_draw(GTK_WIDGET(w->window));
            return;
          }
          // Also reached when the frames run out, and then pictures whatever the window shows.
          // There is no further try, so a failure is reported at once.
          w->self->shot(w->name, w->window, true);
        }
        // Disconnecting runs the destroy function below, which deletes the watch, so w must not be
        // used after this.
        g_signal_handler_disconnect(clock, w->handler);
      }),
      watch,
      [](gpointer p, GClosure*) {
        auto* w = static_cast<Watch*>(p);
        // Without this, GTK would later write null into the deleted watch when the window goes.
        if (w->window) g_object_remove_weak_pointer(G_OBJECT(w->window), reinterpret_cast<gpointer*>(&w->window));
        delete w;
      },
      GConnectFlags(0));
  // An idle window paints no frames, so one is asked for to get the first "after-paint".
  gtk_widget_queue_draw(GTK_WIDGET(window));
}

void SelfDrive::fail(const std::string& why) {
  // Only the first failure is reported, and none after the run has finished.
  if (done_) return;
  report("self-drive", "FAILED: " + why);
  // With no screen over the app, the null window makes shot() picture the app itself.
  shot("failure", topScreen());
  done_ = true;
  report("screenshots", shotDir_);
  app_.quit(1);
}

void SelfDrive::finish() {
  if (done_) return;
  const bool pending = ov::OvJourney::hasPendingJourney();
  report("check", std::string("pending journey mark: ") + (pending ? "still set" : "cleared"));
  report("check", "card states: " + join(cardStates_, " "));
  report("check", "journey results: " + std::to_string(app_.journeyResults()));
  done_ = true;
  report("screenshots", shotDir_);
  // Checked even though every step has passed: a mark still set after the journey's result means
  // the application counts as unfinished, so the run fails with status 1.
  if (pending) {
    report("self-drive", "FAILED: the pending journey mark was not cleared");
    return app_.quit(1);
  }
  report("self-drive", "done");
  app_.quit(0);
}

}  // namespace acme
