/*
 * Builds and runs the demo's window: a portfolio summary, the lender's card, a result panel, a
 * loan button, the holdings and an activity log. run() opens the lender, then starts the signing
 * server, because startup() passes the environment of one and the signing function of the other to
 * OvJourney::configure before activate() builds any widget. The positions are the shared state:
 * Edit and Done write new units into them, and the labels and the card are then brought up to date
 * from them. Journeys started from the card and resumed ones both report through journeyEvent()
 * and journeyFinished(), which feed the log, standard output and the result panel. logLine() needs
 * the buffer that buildLog() creates, so it must not be called earlier.
 */
#include "app.hpp"

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <utility>

#include <ovjourney/format.hpp>
#include <ovjourney/gtk/gtk_platform.hpp>
#include <ovjourney/ov_journey.hpp>

#include "acme_backend.hpp"
#include "dev_lender.hpp"
#include "loan_screen.hpp"
#include "self_drive.hpp"
#include "style.hpp"

namespace acme {

// Prints one line for whoever watches the app from outside; logLine() is its counterpart inside
// the window.
void report(const std::string& kind, const std::string& text) {
  std::string line = kind;
  // The text starts at column 8, or one space after a longer kind: "card" is padded from 4 to 8
  // characters, while "settings", already 8 long, becomes 9.
  line.resize(std::max<std::size_t>(kind.size() + 1, 8), ' ');
  line += text;
  line += '\n';
  // The line goes out in one write and is flushed at once, since standard output into a pipe is
  // otherwise held back until its buffer fills.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

namespace {

// xalign places the text within the label: 0 at the start, 0.5 in the middle, 1 at the end. A null
// cssClass leaves the label unstyled. The caller must put the label into a container, which takes
// over its floating reference.
GtkWidget* label(const std::string& text, const char* cssClass, float xalign = 0.0f) {
  GtkWidget* l = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(l), xalign);
  if (cssClass) gtk_widget_add_css_class(l, cssClass);
  return l;
}

// A path given in the options wins; otherwise the file lies in the user's configuration directory.
// GLib allocates the built path, so it is copied into the string before being freed.
std::string settingsFile(const Options& o) {
  if (o.settingsPath) return *o.settingsPath;
  gchar* path = g_build_filename(g_get_user_config_dir(), "acme-invest", "settings.ini", nullptr);
  std::string out = path;
  g_free(path);
  return out;
}

}  // namespace

// The customer is built from options_, not from the parameter, which has been moved from by then.
// This relies on options_ being declared before customer_ in the class, as members are initialised
// in order of declaration.
AcmeApp::AcmeApp(Options options)
    : options_(std::move(options)),
      // Acme's signed-in customer, as Acme knows them.
      customer_(kPartnerId, options_.customerRef, "9876543210", "asha.rao@example.com", "ABCDE1234F"),
      positions_(samplePortfolio()) {}

// Defined here rather than in the header because destroying a unique_ptr needs the complete type
// it holds, and the headers of those types are included above.
AcmeApp::~AcmeApp() = default;

// Blocks until the application ends. GLib's own exit code wins when it is not 0; otherwise the
// status given to quit() is returned, so quit(3) after a normal run yields 3.
int AcmeApp::run(const char* argv0) {
  lender_ = DevLender::open(options_, kClientId, kReturnUrl);
  // The secret goes to Acme's server only; the app holds a way to ask it.
  AcmeBackend::Launch launch;
  // Only an in-process lender can hand over its secret. For another one the field stays empty, and
  // the server falls back on the secret file or its environment. AcmeBackend passes the file on
  // only when this field is empty, so setting both below does no harm.
  if (lender_->inProcess()) launch.secret = lender_->secret();
  launch.secretFile = options_.secretFile;
  launch.partnerId = customer_.externalPartnerId();
  launch.customerRef = customer_.customerRef();
  // Waits until the server has printed its address and throws if it does not start. It has to be
  // done before the main loop, as startup() asks the backend for its signing function.
  backend_ = AcmeBackend::start(launch);
  // Several self-driving runs may share a session bus; each is its own app.
  const auto flags = options_.selfDrive ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
  app_ = gtk_application_new(kAppId, flags);
  g_signal_connect(app_, "startup", G_CALLBACK(+[](GApplication*, gpointer p) { static_cast<AcmeApp*>(p)->startup(); }),
                   this);
  g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer p) { static_cast<AcmeApp*>(p)->activate(); }),
                   this);
  // Only the program's name is passed on: GApplication parses the arguments it gets and would
  // reject the demo's own options as unknown.
  char* args[] = {const_cast<char*>(argv0), nullptr};
  const int rc = g_application_run(G_APPLICATION(app_), 1, args);
  // The driver was built on this object, so it is dropped while app_ is still valid.
  driver_.reset();
  g_object_unref(app_);
  app_ = nullptr;
  return rc != 0 ? rc : status_;
}

// The status is stored first, for run() to return once the main loop has ended. Screens above the
// app are closed before the main window. The loop walks a separate list, so destroying windows
// does not disturb the iteration over GTK's live one.
void AcmeApp::quit(int status) {
  status_ = status;
  for (GtkWindow* w : screensOverApp()) gtk_window_destroy(w);
  if (window_) gtk_window_destroy(GTK_WINDOW(window_));
  g_application_quit(G_APPLICATION(app_));
}

// GApplication emits this once, before the first activate, so the SDK is configured by the time
// the card is created.
void AcmeApp::startup() {
  ov::gtk::PlatformOptions platform;
  platform.settingsPath = settingsFile(options_);
  // The development lender's video step works on machines without a camera.
  platform.mockCaptureDevices = lender_->inProcess();
  ov::gtk::install(platform);

  // configure() reports failure in its return value; it is turned into an exception carrying the
  // SDK's message.
  auto configured = ov::OvJourney::configure(lender_->environment(), kPartnerName, kClientId, kReturnUrl,
                                             backend_->signer(), options_.debug);
  if (!configured) throw std::runtime_error(configured.error().message);
  report("lender", lender_->description());
  report("signer", backend_->description());
  report("settings", platform.settingsPath);
  // A real network takes a moment; so does the development lender, so that
  // the card's checking state can be seen.
  lender_->setEligibilityLatency(options_.selfDrive ? 1200 : 800);
  installStyle();
}

// Can run more than once: launching the app again while it is open activates the running instance.
// The existing window is then brought forward instead of a second one being built.
void AcmeApp::activate() {
  if (window_) {
    gtk_window_present(GTK_WINDOW(window_));
    return;
  }
  window_ = gtk_application_window_new(app_);
  gtk_window_set_title(GTK_WINDOW(window_), "Acme Invest");
  gtk_window_set_default_size(GTK_WINDOW(window_), 440, 900);
  gtk_widget_add_css_class(window_, "acme");
  gtk_window_set_titlebar(GTK_WINDOW(window_), buildHeader());

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(column, "acme-column");
  gtk_box_append(GTK_BOX(column), buildBanner());
  gtk_box_append(GTK_BOX(column), buildSummary());

  CardCallbacks cb;
  cb.onEligibilityChecked = [this](const ov::OvEligibility& e) {
    // Counted here and in onError alike, so the number is that of finished checks, whether they
    // succeeded or failed.
    ++eligibilityChecks_;
    const std::string limit = ov::formatINR(e.borrowingPowerPaise());
    logLine(e.isEligible() ? "Eligibility: up to " + limit + " (" + std::to_string(e.eligibleCount()) + " of " +
                                 std::to_string(e.securities().size()) + " funds count)"
                           : "Eligibility: nothing can be pledged right now");
    report("card", e.isEligible() ? "checked: eligible, up to " + limit : "checked: not eligible");
  };
  cb.onError = [this](const std::string& message) {
    ++eligibilityChecks_;
    logLine("Eligibility check failed: " + message);
    report("card", "check failed: " + message);
  };
  cb.onEvent = [this](const std::string& name, const nlohmann::json& payload) { journeyEvent(name, payload); };
  // false marks a journey started from the card; continuePending() passes true. The flag changes
  // only the wording of the reported line.
  cb.onJourneyFinished = [this](const ov::OvJourneyResult& r) { journeyFinished(r, false); };
  card_ = std::make_unique<CardSlot>(holdingsOf(positions_), customer_, std::move(cb));
  GtkWidget* cardBox = card_->widget();
  gtk_widget_add_css_class(cardBox, "acme-card-slot");
  gtk_box_append(GTK_BOX(column), cardBox);

  gtk_box_append(GTK_BOX(column), buildResult());

  loanButton_ = gtk_button_new();
  gtk_widget_add_css_class(loanButton_, "acme-loan-button");
  GtkWidget* loanRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget* loanIcon = label("₹", "acme-loan-icon", 0.5f);
  gtk_widget_set_valign(loanIcon, GTK_ALIGN_CENTER);
  gtk_widget_add_css_class(loanIcon, "acme-loan-icon");
  GtkWidget* loanTexts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_box_append(GTK_BOX(loanTexts), label("Your loan", "acme-row-title"));
  gtk_box_append(GTK_BOX(loanTexts), label("Limit, withdrawals and interest", "acme-muted"));
  gtk_widget_set_hexpand(loanTexts, TRUE);
  gtk_box_append(GTK_BOX(loanRow), loanIcon);
  gtk_box_append(GTK_BOX(loanRow), loanTexts);
  gtk_box_append(GTK_BOX(loanRow), label("›", "acme-chevron"));
  gtk_button_set_child(GTK_BUTTON(loanButton_), loanRow);
  g_signal_connect(loanButton_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer p) { static_cast<AcmeApp*>(p)->openLoan(); }),
                   this);
  gtk_box_append(GTK_BOX(column), loanButton_);
  // Must come after buildSummary(): filling in the holdings also writes the total and count labels
  // created there.
  holdingsSection_ = buildHoldings();
  gtk_box_append(GTK_BOX(column), holdingsSection_);
  // Kept as the reference for reveal(), which measures positions from the top of this column.
  column_ = column;

  GtkWidget* scroller = gtk_scrolled_window_new();
  scroller_ = scroller;
  // No horizontal scrolling, so the column has to fit the window's width; long fund names are
  // ellipsized for that reason.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), column);
  gtk_widget_set_vexpand(scroller, TRUE);

  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(page), scroller);
  // Placed outside the scroller, so the log stays at the bottom of the window while the column
  // scrolls. From here on logLine() may be used.
  gtk_box_append(GTK_BOX(page), buildLog());
  gtk_window_set_child(GTK_WINDOW(window_), page);

  // A journey the app was closed in the middle of can be continued.
  if (ov::OvJourney::hasPendingJourney()) {
    gtk_widget_set_visible(banner_, TRUE);
    logLine("An unfinished loan application was found");
    report("banner", "an unfinished loan application can be continued");
  }
  logLine("Signed in as " + customer_.customerRef() + " · " + std::to_string(positions_.size()) + " funds");

  gtk_window_present(GTK_WINDOW(window_));
  if (options_.selfDrive) {
    // Started last, when the widgets it may ask for exist and the window has been presented.
    driver_ = std::make_unique<SelfDrive>(*this, options_);
    driver_->start();
  }
}

GtkWidget* AcmeApp::buildHeader() {
  GtkWidget* bar = gtk_header_bar_new();
  GtkWidget* title = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* logo = label("A", "acme-logo", 0.5f);
  gtk_widget_set_valign(logo, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(title), logo);
  gtk_box_append(GTK_BOX(title), label("Acme Invest", "acme-brand"));
  gtk_header_bar_set_title_widget(GTK_HEADER_BAR(bar), title);
  return bar;
}

// The banner starts hidden; activate() shows it when a pending journey is found.
GtkWidget* AcmeApp::buildBanner() {
  banner_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_widget_add_css_class(banner_, "acme-banner");
  gtk_box_append(GTK_BOX(banner_), label("Continue your loan application?", "acme-banner-title"));
  GtkWidget* text = label("You were in the middle of applying for a loan against your funds. Pick up where the lender "
                          "left off.",
                          "acme-banner-text");
  gtk_label_set_wrap(GTK_LABEL(text), TRUE);
  gtk_box_append(GTK_BOX(banner_), text);
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  bannerContinue_ = gtk_button_new_with_label("Continue");
  gtk_widget_add_css_class(bannerContinue_, "acme-primary");
  GtkWidget* dismiss = gtk_button_new_with_label("Not now");
  gtk_widget_add_css_class(dismiss, "acme-flat");
  gtk_box_append(GTK_BOX(buttons), bannerContinue_);
  gtk_box_append(GTK_BOX(buttons), dismiss);
  gtk_box_append(GTK_BOX(banner_), buttons);
  g_signal_connect(bannerContinue_, "clicked",
                   G_CALLBACK(+[](GtkButton*, gpointer p) { static_cast<AcmeApp*>(p)->continuePending(); }), this);
  // "Not now" only hides the banner; the pending journey itself is left alone.
  g_signal_connect(dismiss, "clicked", G_CALLBACK(+[](GtkButton*, gpointer p) {
                     gtk_widget_set_visible(static_cast<AcmeApp*>(p)->banner_, FALSE);
                   }),
                   this);
  gtk_widget_set_visible(banner_, FALSE);
  return banner_;
}

// False as well before activate() has built the banner.
bool AcmeApp::bannerShown() const { return banner_ && gtk_widget_get_visible(banner_); }

// The total and count labels are created empty; refreshHoldings() fills them once the holdings
// list exists.
GtkWidget* AcmeApp::buildSummary() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_add_css_class(box, "acme-summary");
  GDateTime* now = g_date_time_new_now_local();
  const int hour = g_date_time_get_hour(now);
  g_date_time_unref(now);
  // 11:59 still gets "Good morning", 12:00 to 16:59 "Good afternoon", and 17:00 onwards "Good
  // evening".
  const char* greeting = hour < 12 ? "Good morning, Asha" : hour < 17 ? "Good afternoon, Asha" : "Good evening, Asha";
  gtk_box_append(GTK_BOX(box), label(greeting, "acme-greeting"));
  gtk_box_append(GTK_BOX(box), label("Portfolio value", "acme-summary-caption"));
  totalLabel_ = label("", "acme-total");
  gtk_box_append(GTK_BOX(box), totalLabel_);
  countLabel_ = label("", "acme-summary-caption");
  gtk_box_append(GTK_BOX(box), countLabel_);
  return box;
}

// Each position gets one row, and its value label, units label and spin button are stored at the
// position's own index. The later methods rely on this match, so positions must not be added,
// removed or reordered without rebuilding the list.
GtkWidget* AcmeApp::buildHoldings() {
  GtkWidget* section = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_widget_add_css_class(section, "acme-section");
  GtkWidget* head = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* title = label("Your holdings", "acme-section-title");
  gtk_widget_set_hexpand(title, TRUE);
  editButton_ = gtk_button_new_with_label("Edit");
  gtk_widget_add_css_class(editButton_, "acme-flat");
  g_signal_connect(editButton_, "clicked",
                   G_CALLBACK(+[](GtkButton*, gpointer p) { static_cast<AcmeApp*>(p)->toggleEditing(); }), this);
  gtk_box_append(GTK_BOX(head), title);
  gtk_box_append(GTK_BOX(head), editButton_);
  gtk_box_append(GTK_BOX(section), head);

  holdingsList_ = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(holdingsList_), GTK_SELECTION_NONE);
  gtk_widget_add_css_class(holdingsList_, "acme-list");
  for (std::size_t i = 0; i < positions_.size(); ++i) {
    const Position& p = positions_[i];
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_add_css_class(row, "acme-row");
    GtkWidget* left = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_hexpand(left, TRUE);
    GtkWidget* name = label(p.fund.name, "acme-row-title");
    gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_END);
    gtk_box_append(GTK_BOX(left), name);
    GtkWidget* detail = label(p.fund.isin + " · " + p.fund.category, "acme-muted");
    gtk_label_set_ellipsize(GTK_LABEL(detail), PANGO_ELLIPSIZE_END);
    gtk_box_append(GTK_BOX(left), detail);
    GtkWidget* right = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    GtkWidget* value = label("", "acme-row-value", 1.0f);
    GtkWidget* units = label("", "acme-muted", 1.0f);
    GtkWidget* spin = gtk_spin_button_new_with_range(0, 100000, 0.5);
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), 1);
    gtk_editable_set_width_chars(GTK_EDITABLE(spin), 6);
    gtk_widget_set_halign(spin, GTK_ALIGN_END);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), p.units);
    gtk_widget_add_css_class(spin, "acme-spin");
    // The spin button shares its place with the units label; toggleEditing() shows one and hides
    // the other.
    gtk_widget_set_visible(spin, FALSE);
    // The spin button has no visible caption of its own, so screen readers are given the fund's
    // name. The -1 ends the property list.
    gtk_accessible_update_property(GTK_ACCESSIBLE(spin), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   ("Units of " + p.fund.name).c_str(), -1);
    gtk_box_append(GTK_BOX(right), value);
    gtk_box_append(GTK_BOX(right), units);
    gtk_box_append(GTK_BOX(right), spin);
    gtk_box_append(GTK_BOX(row), left);
    gtk_box_append(GTK_BOX(row), right);
    gtk_list_box_append(GTK_LIST_BOX(holdingsList_), row);
    valueLabels_.push_back(value);
    unitLabels_.push_back(units);
    spins_.push_back(spin);
  }
  gtk_box_append(GTK_BOX(section), holdingsList_);
  refreshHoldings();
  return section;
}

// Returns null for an index past the last row, and for any index before the rows are built.
GtkWidget* AcmeApp::unitsSpin(std::size_t position) const {
  return position < spins_.size() ? spins_[position] : nullptr;
}

// Rewrites every label that depends on units, so it has to follow each change to the positions.
void AcmeApp::refreshHoldings() {
  for (std::size_t i = 0; i < positions_.size(); ++i) {
    gtk_label_set_text(GTK_LABEL(valueLabels_[i]), ov::formatINR(positions_[i].valuePaise()).c_str());
    gtk_label_set_text(GTK_LABEL(unitLabels_[i]), (formatUnits(positions_[i].units) + " units").c_str());
  }
  gtk_label_set_text(GTK_LABEL(totalLabel_), ov::formatINR(totalValuePaise(positions_)).c_str());
  std::size_t held = 0;
  // A fund reduced to 0 units keeps its row but is not counted: five rows with one at 0 show "4
  // funds".
  for (const auto& p : positions_) held += p.units > 0 ? 1 : 0;
  gtk_label_set_text(GTK_LABEL(countLabel_), (std::to_string(held) + " funds · NAVs as of today").c_str());
}

// One button both opens and closes editing. On "Done" the edits are applied before the units
// labels reappear, so these already show the new numbers.
void AcmeApp::toggleEditing() {
  if (editing_) applyEdits();
  editing_ = !editing_;
  gtk_button_set_label(GTK_BUTTON(editButton_), editing_ ? "Done" : "Edit");
  for (std::size_t i = 0; i < spins_.size(); ++i) {
    gtk_widget_set_visible(spins_[i], editing_);
    gtk_widget_set_visible(unitLabels_[i], !editing_);
  }
}

// Reads the spin buttons only when editing ends, so several changed funds lead to one update of
// the card rather than one for every step of a button.
void AcmeApp::applyEdits() {
  bool changed = false;
  for (std::size_t i = 0; i < spins_.size(); ++i) {
    const double units = gtk_spin_button_get_value(GTK_SPIN_BUTTON(spins_[i]));
    if (units != positions_[i].units) {
      // Logged before the assignment below, while the old number of units is still there to show.
      logLine(positions_[i].fund.name + ": " + formatUnits(positions_[i].units) + " → " + formatUnits(units) + " units");
      positions_[i].units = units;
      changed = true;
    }
  }
  // Without a change the card keeps its holdings and is not made to check them again.
  if (!changed) return;
  refreshHoldings();
  // The card checks the new holdings by itself.
  card_->setHoldings(holdingsOf(positions_));
}

// Scrolls the column until the widget lies 12 pixels below the top. Its position is measured
// within the column, which moves along with the scrolling, so the result doesn't depend on how far
// it is scrolled now. A null widget, or one whose position can't be related to the column, is
// ignored.
void AcmeApp::reveal(GtkWidget* widget) {
  graphene_point_t at;
  const graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
  if (!widget || !gtk_widget_compute_point(widget, column_, &origin, &at)) return;
  GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller_));
  // The adjustment clamps the value to its range: a widget at y = 5 asks for -7 and gets 0.
  gtk_adjustment_set_value(adj, at.y - 12);
}

GtkWidget* AcmeApp::cardWidget() const { return card_ ? card_->widget() : nullptr; }

// Hidden until showResult() has something to say, then reused for each later result.
GtkWidget* AcmeApp::buildResult() {
  resultBox_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_add_css_class(resultBox_, "acme-result");
  resultIcon_ = label("", "acme-result-icon", 0.5f);
  gtk_widget_set_valign(resultIcon_, GTK_ALIGN_START);
  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_hexpand(texts, TRUE);
  resultTitle_ = label("", "acme-result-title");
  resultText_ = label("", "acme-result-text");
  gtk_label_set_wrap(GTK_LABEL(resultText_), TRUE);
  // Lets the user copy the loan account, application number or error code.
  gtk_label_set_selectable(GTK_LABEL(resultText_), TRUE);
  gtk_box_append(GTK_BOX(texts), resultTitle_);
  gtk_box_append(GTK_BOX(texts), resultText_);
  gtk_box_append(GTK_BOX(resultBox_), resultIcon_);
  gtk_box_append(GTK_BOX(resultBox_), texts);
  gtk_widget_set_visible(resultBox_, FALSE);
  return resultBox_;
}

GtkWidget* AcmeApp::buildLog() {
  logExpander_ = gtk_expander_new("Activity");
  gtk_widget_add_css_class(logExpander_, "acme-log");
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  gtk_widget_add_css_class(view, "acme-log-text");
  // The buffer belongs to the text view; log_ is a borrowed pointer, valid for as long as the view
  // holds it.
  log_ = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkWidget* scroller = gtk_scrolled_window_new();
  // A text view scrolls by itself, so no viewport is put in between, and logLine() can fetch the
  // view as the scroller's direct child.
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), view);
  gtk_widget_set_size_request(scroller, -1, 170);
  gtk_expander_set_child(GTK_EXPANDER(logExpander_), scroller);
  return logExpander_;
}

void AcmeApp::logLine(const std::string& text) {
  GDateTime* now = g_date_time_new_now_local();
  gchar* stamp = g_date_time_format(now, "%H:%M:%S");
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(log_, &end);
  // The line break goes before each entry except the first, so the log never ends in an empty
  // line. An entry reads like "14:05:09  Opening Your loan".
  const std::string line = std::string(gtk_text_buffer_get_char_count(log_) > 0 ? "\n" : "") + stamp + "  " + text;
  gtk_text_buffer_insert(log_, &end, line.c_str(), -1);
  g_free(stamp);
  g_date_time_unref(now);
  // Keep the newest line in view.
  GtkWidget* view = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(gtk_expander_get_child(GTK_EXPANDER(logExpander_))));
  gtk_text_buffer_get_end_iter(log_, &end);
  // An unnamed mark serves as the target for scrolling and is deleted right after, or one would
  // pile up with every entry.
  GtkTextMark* mark = gtk_text_buffer_create_mark(log_, nullptr, &end, FALSE);
  gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(view), mark);
  gtk_text_buffer_delete_mark(log_, mark);
}

// Shared by the card's journeys and resumed ones. onEvent is optional and is called last, with the
// name alone, when the event is already logged and reported.
void AcmeApp::journeyEvent(const std::string& name, const nlohmann::json& payload) {
  // Only an object with content is appended; null, {} and other kinds of JSON leave just the name.
  const std::string data = payload.is_object() && !payload.empty() ? " " + payload.dump() : "";
  logLine(name + data);
  report("event", name + data);
  if (onEvent) onEvent(name);
}

// resuming_ keeps a second call from resuming the same journey twice; it is cleared when the
// result callback arrives.
void AcmeApp::continuePending() {
  if (resuming_) return;
  resuming_ = true;
  gtk_widget_set_visible(banner_, FALSE);
  logLine("Continuing the unfinished application");
  ov::OvJourney::resumePending(
      customer_, ov::gtk::screenFor(GTK_WINDOW(window_)),
      [this](const std::string& name, const nlohmann::json& payload) { journeyEvent(name, payload); },
      [this](std::optional<ov::OvJourneyResult> result) {
        // Cleared before the result is handled, for both outcomes. An empty result means there was
        // no journey left to continue, so journeyFinished() is skipped and the count of results
        // doesn't change.
        resuming_ = false;
        if (result) return journeyFinished(*result, true);
        logLine("Nothing to continue: the application had already ended");
        report("result", "nothing was pending");
      });
}

void AcmeApp::journeyFinished(const ov::OvJourneyResult& result, bool resumed) {
  ++journeyResults_;
  report("result", (resumed ? "resumed journey " : "journey ") + result.description());
  showResult(result);
  // A loan is booked by its account number, not by the status: a completed application without
  // one, or with an empty one, books nothing.
  if (const auto* c = result.asCompleted(); c && c->lan && !c->lan->empty()) {
    lender_->bookLoan(customer_.externalPartnerId(), customer_.customerRef(), *c->lan);
  }
}

// Turns each kind of outcome into an icon, a title, a sentence and a style class, then shows, logs
// and reports the same words.
void AcmeApp::showResult(const ov::OvJourneyResult& result) {
  std::string icon, title, text, kind;
  if (const auto* c = result.asCompleted()) {
    kind = "acme-result-ok";
    icon = "✓";
    // Completed doesn't mean the loan can be used: only the status "live" is announced as ready,
    // and any other is shown as submitted, with the status quoted.
    if (c->status == "live") {
      title = "Your loan is ready";
      text = "Loan account " + c->lan.value_or("—") + ". You can withdraw from your limit any time; your funds stay invested.";
    } else {
      title = "Application submitted";
      text = "The lender is reviewing it (status: " + c->status + ")." +
             (c->applicationId ? " Application " + *c->applicationId + "." : std::string());
    }
  } else if (const auto* e = result.asExited()) {
    kind = "acme-result-info";
    icon = "‖";
    title = "Application paused";
    // lastStep is empty when the user left before reaching a step, which needs a sentence without
    // a step name.
    text = e->lastStep ? "You left at the step “" + *e->lastStep + "”. Open it again from the card to carry on."
                       : "You left before the first step. Open it again from the card any time.";
  } else if (const auto* f = result.asFailed()) {
    kind = "acme-result-error";
    icon = "!";
    title = "We couldn't continue";
    text = f->message + " (" + f->code + ")";
  }
  // The panel may still carry the class of an earlier result, for example the error style before a
  // successful retry. Removing a class that isn't set has no effect.
  for (const char* c : {"acme-result-ok", "acme-result-info", "acme-result-error"}) gtk_widget_remove_css_class(resultBox_, c);
  gtk_widget_add_css_class(resultBox_, kind.c_str());
  gtk_label_set_text(GTK_LABEL(resultIcon_), icon.c_str());
  gtk_label_set_text(GTK_LABEL(resultTitle_), title.c_str());
  gtk_label_set_text(GTK_LABEL(resultText_), text.c_str());
  gtk_widget_set_visible(resultBox_, TRUE);
  logLine("Result: " + title + " — " + text);
  report("outcome", title + ": " + text);
}

// Allows one loan screen at a time: further clicks are ignored until the closing callback clears
// the flag.
void AcmeApp::openLoan() {
  if (loanScreenOpen_) return;
  loanScreenOpen_ = true;
  logLine("Opening Your loan");
  report("screen", "loan screen opened");
  showLoan(customer_, GTK_WINDOW(window_), [this] {
    loanScreenOpen_ = false;
    ++loanScreensClosed_;
    logLine("Your loan closed");
    report("screen", "loan screen closed");
  });
}

// Lists the visible top-level windows other than the main one, such as an open loan screen. The
// pointers are borrowed and must not be kept, as a window may be destroyed at any later time.
std::vector<GtkWindow*> AcmeApp::screensOverApp() const {
  std::vector<GtkWindow*> out;
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    auto* w = GTK_WINDOW(g_list_model_get_item(toplevels, i));
    if (GTK_WIDGET(w) != window_ && gtk_widget_get_visible(GTK_WIDGET(w))) out.push_back(w);
    // g_list_model_get_item() returned a new reference; GTK's own one keeps an open window alive
    // after this is dropped.
    g_object_unref(w);
  }
  return out;
}

}  // namespace acme
