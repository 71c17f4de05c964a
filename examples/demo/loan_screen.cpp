#include "loan_screen.hpp"

#include <memory>
#include <string>
#include <utility>

#include <ovjourney/format.hpp>
#include <ovjourney/gtk/gtk_platform.hpp>
#include <ovjourney/ov_journey.hpp>

namespace acme {

namespace {

template <class J>
concept HasLoanScreen = requires(ov::OvCustomer c, ov::ScreenPtr s, std::function<void()> f) {
  J::showLoanDetails(c, s, f);
};

// STAND-IN, used only while the SDK in use has no OvJourney::showLoanDetails:
// a plain window with the loan's main figures, a refresh and a close button.
// Remove once the SDK's loan screen is available.
void showStandIn(const ov::OvCustomer& customer, GtkWindow* parent, std::function<void()> closed) {
  struct Screen {
    ov::OvCustomer customer;
    std::function<void()> closed;
    GtkWidget* window = nullptr;
    GtkWidget* body = nullptr;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    void load() {
      gtk_label_set_text(GTK_LABEL(body), "Loading…");
      std::weak_ptr<bool> guard = alive;
      ov::OvJourney::fetchLoanDetails(customer, [this, guard](ov::Result<ov::OvLoanDetails> r) {
        if (guard.expired()) return;
        std::string text;
        if (!r) text = "We couldn't load your loan details. Check your connection and try again.";
        else if (!r->isLive()) text = "Your loan isn't active yet.";
        else text = "Loan account " + r->lan().value_or("") + "\nAvailable to withdraw " + ov::formatINR(r->availablePaise());
        gtk_label_set_text(GTK_LABEL(body), text.c_str());
      });
    }
  };
  auto* s = new Screen{customer, std::move(closed)};
  s->window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(s->window), "Your loan");
  gtk_window_set_transient_for(GTK_WINDOW(s->window), parent);
  gtk_window_set_modal(GTK_WINDOW(s->window), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(s->window), 390, 600);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(box, 24);
  gtk_widget_set_margin_start(box, 24);
  gtk_widget_set_margin_end(box, 24);
  GtkWidget* title = gtk_label_new("Your loan");
  s->body = gtk_label_new("");
  GtkWidget* refresh = gtk_button_new_with_label("Refresh");
  GtkWidget* close = gtk_button_new_with_label("Close");
  gtk_widget_set_tooltip_text(close, "Close");
  for (GtkWidget* w : {title, s->body, refresh, close}) gtk_box_append(GTK_BOX(box), w);
  gtk_window_set_child(GTK_WINDOW(s->window), box);
  g_signal_connect(refresh, "clicked", G_CALLBACK(+[](GtkButton*, gpointer p) { static_cast<Screen*>(p)->load(); }), s);
  g_signal_connect(close, "clicked", G_CALLBACK(+[](GtkButton*, gpointer p) {
                     gtk_window_close(GTK_WINDOW(static_cast<Screen*>(p)->window));
                   }),
                   s);
  g_signal_connect(s->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                     auto* screen = static_cast<Screen*>(p);
                     auto done = std::move(screen->closed);
                     delete screen;
                     if (done) done();
                   }),
                   s);
  gtk_window_present(GTK_WINDOW(s->window));
  s->load();
}

template <class J = ov::OvJourney>
void show(const ov::OvCustomer& customer, GtkWindow* parent, std::function<void()> closed) {
  if constexpr (HasLoanScreen<J>) {
    J::showLoanDetails(customer, ov::gtk::screenFor(parent), std::move(closed));
  } else {
    showStandIn(customer, parent, std::move(closed));
  }
}

}  // namespace

void showLoan(const ov::OvCustomer& customer, GtkWindow* parent, std::function<void()> closed) {
  show(customer, parent, std::move(closed));
}

bool loanScreenIsStandIn() { return !HasLoanScreen<ov::OvJourney>; }

}  // namespace acme
