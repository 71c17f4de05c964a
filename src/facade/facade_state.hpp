#pragma once
// A client's state and the internal forms of its requests, for the code in
// src/facade/ and the modules that present the library's screens (journey,
// loan details).
//
// Everything but the executor belongs to the UI thread: read and write it only there.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "api/ov_api_client.hpp"
#include "ovjourney/client.hpp"
#include "ovjourney/ov_api_error.hpp"
#include "ovjourney/ov_customer.hpp"
#include "ovjourney/ov_environment.hpp"
#include "ovjourney/ov_loan_details.hpp"
#include "ovjourney/platform/platform.hpp"
#include "ovjourney/platform/ui_executor.hpp"
#include "ovjourney/result.hpp"
#include "ovjourney/return_link.hpp"
#include "text/url.hpp"

namespace ov::facade {

// What configure sets, replaced as a whole.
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
  // How to close each loan screen on show (held weakly: each goes with its
  // screen), for closeJourneys.
  std::vector<std::weak_ptr<std::function<void()>>> loanScreenClosers;
};

struct ClientState {
  FacadeState config;
  // The bundle given to setPlatform; members are null until then.
  OvPlatform platform;

  // Thread-safe: requests made off the UI thread look it up.
  UiExecutorPtr uiExecutor() const {
    std::lock_guard lock(executorMu);
    return executor;
  }
  void setUiExecutor(UiExecutorPtr e) {
    std::lock_guard lock(executorMu);
    executor = std::move(e);
  }

 private:
  mutable std::mutex executorMu;
  UiExecutorPtr executor;
};

using ClientStatePtr = std::shared_ptr<ClientState>;

// The shared client's state (the one OvJourney uses) and its parts.
const ClientStatePtr& sharedState();
FacadeState& state();
UiExecutorPtr uiExecutor();

// "Orvik Samel is not set up. Call OvJourney.configure first."
OvAPIError notConfiguredError();

// As Client::signInLink, with a stop token that cancels the signer or the HTTP
// exchange (the journey's link fetch uses it under its time limit).
void signInLink(const ClientStatePtr& client, const OvCustomer& customer, std::optional<double> loanAmountRupees,
                std::stop_token stop, Completion<std::string> completion);
// As Client::fetchLoanDetails, cancellable.
void fetchLoanDetails(const ClientStatePtr& client, const OvCustomer& customer, std::stop_token stop,
                      Completion<OvLoanDetails> completion);
// The same on the shared client.
void signInLink(const OvCustomer& customer, std::optional<double> loanAmountRupees, std::stop_token stop,
                Completion<std::string> completion);
void fetchLoanDetails(const OvCustomer& customer, std::stop_token stop, Completion<OvLoanDetails> completion);

// The sign-in link test, giving the parsed URL.
std::optional<Url> signInURL(std::string_view link, const OvEnvironment& environment);

}  // namespace ov::facade
