#pragma once
// The eligibility card as a GTK widget, for a host app to place in its own
// widget tree:
//
//   ov::gtk::install();                       // once, after gtk_init()
//   ov::OvJourney::configure(...);
//   auto card = std::make_unique<ov::gtk::OvEligibilityCardView>(ov::OvEligibilityCardInputs{
//       .holdings = holdings,
//       .customer = {"partner-id", "customer-ref"},
//       .onJourneyFinished = [](const ov::OvJourneyResult& r) { ... },
//   });
//   gtk_box_append(GTK_BOX(portfolio), card->widget());
//
// The widget takes its natural height and the width it is given; outside the
// rounded card it is transparent, so the host's background shows at the
// corners. The card checks when the widget is first mapped (with autoCheck),
// redraws itself on every change and opens journeys over the host's active
// window. Keep the object as long as the card is shown; GTK thread only.

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "ovjourney/card/ov_eligibility_card.hpp"

namespace ov::gtk {

class OvEligibilityCardView {
 public:
  explicit OvEligibilityCardView(OvEligibilityCardInputs inputs);
  ~OvEligibilityCardView();
  OvEligibilityCardView(const OvEligibilityCardView&) = delete;
  OvEligibilityCardView& operator=(const OvEligibilityCardView&) = delete;

  // The card's widget; this object holds a reference to it.
  GtkWidget* widget() const;

  // The holdings the card shows.
  const std::vector<OvHolding>& holdings() const;
  // Re-makes the card with these holdings and the other inputs as given at
  // construction. The card keeps its state; different holdings start a new
  // check unless the card was never checked.
  void setHoldings(std::vector<OvHolding> holdings);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ov::gtk
