#pragma once
// The facade's process-wide state and the internal forms of its requests, for
// the code in src/facade/ (and the journey launch code) only.
//
// Everything here belongs to the UI thread: read and write it only there.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "api/ov_api_client.hpp"
#include "ovjourney/ov_api_error.hpp"
#include "ovjourney/ov_customer.hpp"
#include "ovjourney/ov_environment.hpp"
#include "ovjourney/ov_loan_details.hpp"
#include "ovjourney/platform/ui_executor.hpp"
#include "ovjourney/result.hpp"
#include "ovjourney/return_link.hpp"
#include "runtime/url.hpp"

namespace ov::facade {

struct FacadeState {
  std::optional<OvEnvironment> environment;
  std::string partnerName = "your app";
  bool debug = false;
  std::optional<ReturnLink> returnLink;
  // Present exactly when configured. Requests hold their own reference, so a
  // reconfiguration never pulls the client from under a request in flight.
  std::shared_ptr<OvAPIClient> client;
  // The journeys on screen now (their controllers, held weakly), so that one
  // journey's end or refusal never clears the pending mark of another still
  // shown. Not part of the configuration: configure leaves it alone.
  std::vector<std::weak_ptr<void>> shownJourneys;
};

FacadeState& state();

// The executor set with OvJourney::setUiExecutor (nullptr before). Thread-safe.
UiExecutorPtr uiExecutor();

// "Orvik Samel is not set up. Call OvJourney.configure first."
OvAPIError notConfiguredError();

// As OvJourney::signInLink, with a stop token that cancels the signer or the
// HTTP exchange (the journey's link fetch uses it under its time limit).
void signInLink(const OvCustomer& customer, std::optional<double> loanAmountRupees, std::stop_token stop,
                Completion<std::string> completion);

// As OvJourney::fetchLoanDetails, cancellable.
void fetchLoanDetails(const OvCustomer& customer, std::stop_token stop, Completion<OvLoanDetails> completion);

// The sign-in link test, giving the parsed URL.
std::optional<Url> signInURL(std::string_view link, const OvEnvironment& environment);

}  // namespace ov::facade
