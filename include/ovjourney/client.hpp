#pragma once
// One instance of the library: its UI executor, configuration, API client,
// platform and pending-journey store, owned together.
//
// OvJourney's static calls all use the shared client (Client::shared()). A host
// that needs a second, independent instance, or a test that wants one of its
// own, creates another with Client::create(). Each method means exactly what
// OvJourney's method of the same name means, for this client only; the
// threading rules are the same (UI thread; completions exactly once, later,
// on this client's UI executor).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ovjourney/ov_customer.hpp"
#include "ovjourney/ov_eligibility.hpp"
#include "ovjourney/ov_environment.hpp"
#include "ovjourney/ov_holding.hpp"
#include "ovjourney/ov_journey_event.hpp"
#include "ovjourney/ov_journey_result.hpp"
#include "ovjourney/ov_loan_details.hpp"
#include "ovjourney/ov_signer.hpp"
#include "ovjourney/platform/http_transport.hpp"
#include "ovjourney/platform/platform.hpp"
#include "ovjourney/platform/ui_executor.hpp"
#include "ovjourney/result.hpp"

namespace ov {

namespace facade {
struct ClientState;
const std::shared_ptr<ClientState>& sharedState();
}  // namespace facade

class Client {
 public:
  // A fresh, unconfigured client with no UI executor and no platform.
  static std::shared_ptr<Client> create();
  // The client behind OvJourney, made on first use and kept for the life of the process.
  static const std::shared_ptr<Client>& shared();

  void setUiExecutor(std::shared_ptr<UiExecutor> executor);
  std::shared_ptr<UiExecutor> uiExecutor() const;

  Result<std::monostate> configure(OvEnvironment environment, std::string partnerName, std::string clientId,
                                   std::string returnURL, OvSigner signer, bool debug,
                                   std::shared_ptr<HttpTransport> session = nullptr);
  std::string partnerName() const;
  bool debug() const;
  std::optional<OvEnvironment> environment() const;
  bool isConfigured() const;

  void checkEligibility(std::vector<OvHolding> holdings, Completion<OvEligibility> completion);
  void signInLink(OvCustomer customer, std::optional<double> loanAmountRupees, Completion<std::string> completion);
  void fetchLoanDetails(OvCustomer customer, Completion<OvLoanDetails> completion);

  void setPlatform(OvPlatform platform);
  void launch(OvCustomer customer, std::optional<double> loanAmountRupees, ScreenPtr from,
              OvJourneyEventCallback onEvent, std::function<void(OvJourneyResult)> completion);
  bool hasPendingJourney() const;
  void resumePending(OvCustomer customer, ScreenPtr from, OvJourneyEventCallback onEvent,
                     std::function<void(std::optional<OvJourneyResult>)> completion);
  void showLoanDetails(OvCustomer customer, ScreenPtr from, std::function<void()> completion);
  // See OvJourney::closeJourneys.
  void closeJourneys();

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

 private:
  // The library's own modules reach the shared client's state this way.
  friend const std::shared_ptr<facade::ClientState>& facade::sharedState();
  const std::shared_ptr<facade::ClientState>& state() const { return state_; }

  Client();
  std::shared_ptr<facade::ClientState> state_;
};

using ClientPtr = std::shared_ptr<Client>;

}  // namespace ov
