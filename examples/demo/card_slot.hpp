#pragma once
// The SDK's eligibility card on Acme's portfolio screen, with Acme's callbacks.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <ovjourney/ov_customer.hpp>
#include <ovjourney/ov_eligibility.hpp>
#include <ovjourney/ov_holding.hpp>
#include <ovjourney/ov_journey_result.hpp>

namespace acme {

struct CardCallbacks {
  std::function<void(const ov::OvEligibility&)> onEligibilityChecked;
  std::function<void(const std::string& message)> onError;
  std::function<void(const std::string& name, const nlohmann::json& payload)> onEvent;
  std::function<void(const ov::OvJourneyResult&)> onJourneyFinished;
};

class CardSlot {
 public:
  CardSlot(std::vector<ov::OvHolding> holdings, ov::OvCustomer customer, CardCallbacks callbacks);
  ~CardSlot();
  CardSlot(const CardSlot&) = delete;
  CardSlot& operator=(const CardSlot&) = delete;

  GtkWidget* widget() const;
  // The card checks again by itself when the holdings differ.
  void setHoldings(std::vector<ov::OvHolding> holdings);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace acme
