#include "ovjourney/gtk/eligibility_card_view.hpp"

#include <optional>

#include "ovjourney/gtk/gtk_platform.hpp"
#include "view_renderer.hpp"

namespace ov::gtk {

struct OvEligibilityCardView::State {
  ViewHost host;
  std::optional<OvEligibilityCard> card;
  gulong mapHandler = 0;
};

OvEligibilityCardView::OvEligibilityCardView(OvEligibilityCardInputs inputs) : state_(std::make_unique<State>()) {
  State* s = state_.get();
  s->card.emplace(std::move(inputs));
  // Redrawn at once on every change: an idle redraw could wait behind a
  // journey window's busy start. The state can outlive this view (a check
  // still running); the destructor stops the redraws.
  s->card->setOnChange([s] { s->host.setView(s->card->body()); });
  s->host.setView(s->card->body());

  GtkWidget* w = s->host.widget();
  gtk_widget_set_vexpand(w, FALSE);  // the card's own height, not the room left
  gtk_widget_set_valign(w, GTK_ALIGN_START);
  // Coming on screen is being mapped: each time the widget (or a window it
  // is in) is shown; the card itself checks only once.
  // A card on screen is a journey the user may start any moment: the web
  // engine is warmed then, before the tap.
  s->mapHandler = g_signal_connect(w, "map", G_CALLBACK(+[](GtkWidget* self, gpointer p) {
                                     static_cast<State*>(p)->card->appear();
                                     GtkRoot* root = gtk_widget_get_root(self);
                                     prewarm(GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr);
                                   }),
                                   s);
}

OvEligibilityCardView::~OvEligibilityCardView() {
  g_signal_handler_disconnect(state_->host.widget(), state_->mapHandler);
  state_->card->setOnChange(nullptr);
}

GtkWidget* OvEligibilityCardView::widget() const { return state_->host.widget(); }

const std::vector<OvHolding>& OvEligibilityCardView::holdings() const { return state_->card->inputs().holdings; }

void OvEligibilityCardView::setHoldings(std::vector<OvHolding> holdings) {
  OvEligibilityCardInputs next = state_->card->inputs();
  next.holdings = std::move(holdings);
  OvEligibilityCard remade(std::move(next), *state_->card);
  *state_->card = std::move(remade);
  // The tree on screen acts on the previous value's inputs: draw the new one.
  state_->host.setView(state_->card->body());
}

}  // namespace ov::gtk
