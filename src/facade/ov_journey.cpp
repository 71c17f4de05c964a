// OvJourney: the static API, each call on the shared client.

#include "ovjourney/ov_journey.hpp"

#include "facade/facade_state.hpp"
#include "ovjourney/client.hpp"

namespace ov {

namespace {
// Looked up again on every call, so nothing in this file keeps a client of its own.
Client& shared() { return *Client::shared(); }
}  // namespace

// Client::setPlatform ends up here too: a later platform that carries an executor replaces this
// one, while a platform without one leaves it in place.
void OvJourney::setUiExecutor(std::shared_ptr<UiExecutor> executor) { shared().setUiExecutor(std::move(executor)); }
std::shared_ptr<UiExecutor> OvJourney::uiExecutor() { return shared().uiExecutor(); }

Result<std::monostate> OvJourney::configure(OvEnvironment environment, std::string partnerName, std::string clientId,
                                            std::string returnURL, OvSigner signer, bool debug,
                                            std::shared_ptr<HttpTransport> session) {
  return shared().configure(std::move(environment), std::move(partnerName), std::move(clientId),
                            std::move(returnURL), std::move(signer), debug, std::move(session));
}

std::string OvJourney::partnerName() { return shared().partnerName(); }
bool OvJourney::debug() { return shared().debug(); }
std::optional<OvEnvironment> OvJourney::environment() { return shared().environment(); }
bool OvJourney::isConfigured() { return shared().isConfigured(); }

void OvJourney::checkEligibility(std::vector<OvHolding> holdings, Completion<OvEligibility> completion) {
  shared().checkEligibility(std::move(holdings), std::move(completion));
}

void OvJourney::signInLink(OvCustomer customer, std::optional<double> loanAmountRupees,
                           Completion<std::string> completion) {
  shared().signInLink(std::move(customer), loanAmountRupees, std::move(completion));
}

// Judges the link against the environment passed in, not the shared client's. The journey
// controller puts a fetched link through the same facade check before loading it. Nullopt means
// the check refused the link; otherwise the text comes from the resulting Url, not from the
// argument.
std::optional<std::string> OvJourney::signInURL(std::string_view link, const OvEnvironment& environment) {
  auto url = facade::signInURL(link, environment);
  if (!url) return std::nullopt;
  return url->text();
}

void OvJourney::fetchLoanDetails(OvCustomer customer, Completion<OvLoanDetails> completion) {
  shared().fetchLoanDetails(std::move(customer), std::move(completion));
}

// Replaces the whole bundle, so a member left null here drops the one set before.
void OvJourney::setPlatform(OvPlatform platform) { shared().setPlatform(std::move(platform)); }
// False while the platform has no store. With KeyValueStore's own boolean marks, holdsPendingMark
// is false, so a stored true counts through the leftover list, which then has one entry.
bool OvJourney::hasPendingJourney() { return shared().hasPendingJourney(); }

// launch and resumePending live with the journey controller (src/journey).

}  // namespace ov
