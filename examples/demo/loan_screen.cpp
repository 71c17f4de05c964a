#include "loan_screen.hpp"

#include <utility>

#include <ovjourney/gtk/gtk_platform.hpp>
#include <ovjourney/ov_journey.hpp>

namespace acme {

void showLoan(const ov::OvCustomer& customer, GtkWindow* parent, std::function<void()> closed) {
  // The screen fetches the loan itself, refreshes when pulled down and shows
  // its own errors; the app only hears when it has been closed.
  ov::OvJourney::showLoanDetails(customer, ov::gtk::screenFor(parent), std::move(closed));
}

}  // namespace acme
