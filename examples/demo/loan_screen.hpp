#pragma once
// "Your loan": the SDK's ready-made loan details screen.

#include <gtk/gtk.h>

#include <functional>

#include <ovjourney/ov_customer.hpp>

namespace acme {

// Shows the customer's loan over `parent`; `closed` runs once the customer has
// closed the screen.
void showLoan(const ov::OvCustomer& customer, GtkWindow* parent, std::function<void()> closed);

}  // namespace acme
