#include "card_slot.hpp"

#include <utility>

#if __has_include(<ovjourney/gtk/eligibility_card_view.hpp>)
#define ACME_HAVE_SDK_CARD 1
#include <ovjourney/card/ov_card_style.hpp>
#include <ovjourney/card/ov_card_texts.hpp>
#include <ovjourney/card/ov_eligibility_card.hpp>
#include <ovjourney/gtk/eligibility_card_view.hpp>
#else
#define ACME_HAVE_SDK_CARD 0
#include <ovjourney/format.hpp>
#include <ovjourney/ov_journey.hpp>
#endif

namespace acme {

namespace {
std::string errorText(const ov::OvAPIError& e) { return e.message; }
[[maybe_unused]] std::string errorText(const std::string& e) { return e; }
}  // namespace

#if ACME_HAVE_SDK_CARD

struct CardSlot::Impl {
  std::unique_ptr<ov::gtk::OvEligibilityCardView> view;
};

CardSlot::CardSlot(std::vector<ov::OvHolding> holdings, ov::OvCustomer customer, CardCallbacks cb)
    : impl_(std::make_shared<Impl>()) {
  ov::OvEligibilityCardInputs inputs{
      .holdings = std::move(holdings),
      .customer = std::move(customer),
      .style = ov::OvCardStyle(),
      .texts = ov::OvCardTexts(),
      .autoCheck = true,
      // Ask for the whole limit; the customer can lower it in the journey.
      .loanAmountRupees = nullptr,
      .onEligibilityChecked = cb.onEligibilityChecked,
      .onJourneyFinished = cb.onJourneyFinished,
      .onError = [f = cb.onError](const auto& error) { if (f) f(errorText(error)); },
      .onEvent = cb.onEvent,
  };
  impl_->view = std::make_unique<ov::gtk::OvEligibilityCardView>(std::move(inputs));
}

GtkWidget* CardSlot::widget() const { return impl_->view->widget(); }
void CardSlot::setHoldings(std::vector<ov::OvHolding> holdings) { impl_->view->setHoldings(std::move(holdings)); }
bool CardSlot::isStandIn() { return false; }

#else

// STAND-IN, used only while the SDK in use has no GTK card view: a minimal
// card with the same texts and states, built on checkEligibility and launch.
// Remove once <ovjourney/gtk/eligibility_card_view.hpp> is available.
struct CardSlot::Impl : std::enable_shared_from_this<CardSlot::Impl> {
  enum class State { initial, checking, eligible, notEligible, error };
  std::vector<ov::OvHolding> holdings;
  ov::OvCustomer customer;
  CardCallbacks cb;
  State state = State::initial;
  std::optional<ov::OvEligibility> result;
  bool opening = false;
  long checkSeq = 0;
  GtkWidget* root = nullptr;
  GtkWidget* badge = nullptr;
  GtkWidget* message = nullptr;
  GtkWidget* amount = nullptr;
  GtkWidget* button = nullptr;

  Impl(std::vector<ov::OvHolding> h, ov::OvCustomer c, CardCallbacks callbacks)
      : holdings(std::move(h)), customer(std::move(c)), cb(std::move(callbacks)) {}

  void build() {
    root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(root, "standin-card");
    GtkWidget* head = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    badge = gtk_label_new("");
    gtk_widget_add_css_class(badge, "standin-badge");
    GtkWidget* powered = gtk_label_new("with Orvik Samel");
    gtk_widget_set_hexpand(powered, TRUE);
    gtk_widget_set_halign(powered, GTK_ALIGN_END);
    gtk_widget_add_css_class(powered, "standin-muted");
    gtk_box_append(GTK_BOX(head), badge);
    gtk_box_append(GTK_BOX(head), powered);
    GtkWidget* title = gtk_label_new("Borrow against your holdings");
    gtk_widget_add_css_class(title, "standin-title");
    GtkWidget* subtitle = gtk_label_new("Your investments stay invested. Pay interest only on what you use.");
    gtk_label_set_wrap(GTK_LABEL(subtitle), TRUE);
    gtk_label_set_xalign(GTK_LABEL(subtitle), 0);
    gtk_widget_set_halign(title, GTK_ALIGN_START);
    amount = gtk_label_new("");
    gtk_widget_add_css_class(amount, "standin-amount");
    gtk_widget_set_halign(amount, GTK_ALIGN_START);
    message = gtk_label_new("");
    gtk_label_set_wrap(GTK_LABEL(message), TRUE);
    gtk_label_set_xalign(GTK_LABEL(message), 0);
    gtk_widget_add_css_class(message, "standin-muted");
    button = gtk_button_new_with_label("");
    gtk_widget_add_css_class(button, "standin-cta");
    for (GtkWidget* w : {head, title, subtitle, amount, message, button}) gtk_box_append(GTK_BOX(root), w);
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer p) { static_cast<Impl*>(p)->tap(); }), this);
    g_signal_connect(root, "map", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                       auto* self = static_cast<Impl*>(p);
                       if (self->state == State::initial) self->startCheck();
                     }),
                     this);
    render();
  }

  void render() {
    const char* badges[] = {"LOAN AGAINST HOLDINGS", "CHECKING", "PRE-APPROVED", "NOT ELIGIBLE YET",
                            "LOAN AGAINST HOLDINGS"};
    gtk_label_set_text(GTK_LABEL(badge), badges[static_cast<int>(state)]);
    const bool busy = state == State::checking || opening;
    gtk_widget_set_visible(amount, state == State::eligible);
    if (state == State::eligible && result) {
      gtk_label_set_text(GTK_LABEL(amount), ("Up to " + ov::formatINR(result->borrowingPowerPaise())).c_str());
    }
    const char* text = state == State::checking      ? "Checking your holdings…"
                       : state == State::notEligible ? "None of your holdings can be pledged with Orvik Samel right now."
                       : state == State::error       ? "We couldn't check your limit right now."
                                                     : "";
    gtk_label_set_text(GTK_LABEL(message), text);
    gtk_widget_set_visible(message, *text != '\0');
    const char* label = busy                      ? "…"
                        : state == State::initial ? "Check eligibility"
                        : state == State::error   ? "Try again"
                                                  : "Get loan";
    gtk_button_set_label(GTK_BUTTON(button), label);
    gtk_widget_set_sensitive(button, !(busy || state == State::notEligible));
  }

  void tap() {
    if (state == State::initial || state == State::error) startCheck();
    else if (state == State::eligible) openJourney();
  }

  void startCheck() {
    const long seq = ++checkSeq;
    state = State::checking;
    render();
    std::weak_ptr<Impl> weak = shared_from_this();
    ov::OvJourney::checkEligibility(holdings, [weak, seq](ov::Result<ov::OvEligibility> r) {
      auto self = weak.lock();
      if (!self || seq != self->checkSeq) return;
      if (r) {
        self->result = r.value();
        self->state = r->isEligible() ? State::eligible : State::notEligible;
        self->render();
        if (self->cb.onEligibilityChecked) self->cb.onEligibilityChecked(*self->result);
      } else {
        self->state = State::error;
        self->render();
        if (self->cb.onError) self->cb.onError(errorText(r.error()));
      }
    });
  }

  void openJourney() {
    if (opening || !result) return;
    opening = true;
    render();
    std::weak_ptr<Impl> weak = shared_from_this();
    ov::OvJourney::launch(customer, result->borrowingPowerRupees(), nullptr, cb.onEvent,
                          [weak](ov::OvJourneyResult r) {
                            auto self = weak.lock();
                            if (!self) return;
                            self->opening = false;
                            self->render();
                            if (self->cb.onJourneyFinished) self->cb.onJourneyFinished(r);
                          });
  }
};

CardSlot::CardSlot(std::vector<ov::OvHolding> holdings, ov::OvCustomer customer, CardCallbacks cb) {
  impl_ = std::make_shared<Impl>(std::move(holdings), std::move(customer), std::move(cb));
  impl_->build();
}

GtkWidget* CardSlot::widget() const { return impl_->root; }
void CardSlot::setHoldings(std::vector<ov::OvHolding> holdings) {
  if (holdings == impl_->holdings) return;
  impl_->holdings = std::move(holdings);
  if (impl_->state != Impl::State::initial) impl_->startCheck();
}
bool CardSlot::isStandIn() { return true; }

#endif

CardSlot::~CardSlot() = default;

}  // namespace acme
