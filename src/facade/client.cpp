// Client: configuration, eligibility, sign-in link and loan details.

#include "ovjourney/client.hpp"

#include "ovjourney/ov_journey.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "api/canonical_json.hpp"
#include "api/reply_reader.hpp"
#include "facade/facade_state.hpp"
#include "ovjourney/log.hpp"
#include "text/text.hpp"

namespace ov {

namespace facade {

namespace {

// Runs `task` on the UI thread: inline when already there, posted otherwise.
void onUi(const UiExecutorPtr& ui, std::function<void()> task) {
  if (ui->isUiThread()) {
    task();
  } else {
    ui->post(std::move(task));
  }
}

// Completions always run later, never inside the caller's own call.
template <class T>
void deliver(const UiExecutorPtr& ui, Completion<T> completion, Result<T> result) {
  ui->post([completion = std::move(completion), result = std::move(result)]() mutable {
    completion(std::move(result));
  });
}

// The facade's results carry OvAPIError. The one other error a request can end
// with is the JSON writer's (text that is not valid UTF-8); it keeps its own
// description.
OvAPIError asAPIError(const OvError& e) {
  if (auto* api = e.apiError()) return *api;
  return OvAPIError(e.isCancellation() ? OvAPIError::Kind::cancelled : OvAPIError::Kind::invalidInput,
                    e.description());
}

// Sends the body that `write` gives to `path`, reads the reply straight into
// a result with `read(status, body)` and answers on the UI thread.
template <class T, class Read>
void request(const ClientStatePtr& cs, const char* path, OvAPIClient::BodyWriter write, std::stop_token stop,
             Completion<T> completion, Read read) {
  auto ui = cs->uiExecutor();
  if (!ui) {
    completion(notConfiguredError());
    return;
  }
  onUi(ui, [cs, ui, path, write = std::move(write), stop = std::move(stop), completion = std::move(completion),
            read = std::move(read)]() mutable {
    auto client = cs->config.client;
    if (!client) {
      deliver<T>(ui, std::move(completion), notConfiguredError());
      return;
    }
    client->postForReply(
        path, std::move(write),
        [ui, path, debug = cs->config.debug, completion = std::move(completion),
         read = std::move(read)](OvAPIClient::ReplyResult r) mutable {
          // Read where the reply arrives, off the UI thread.
          Result<T> result = r ? read(r.value().status, r.value().body) : Result<T>(asAPIError(r.error()));
          // The lender's refusal, in debug mode: the path, the status and the
          // lender's own words; the request's headers and body never.
          if (debug && !result.ok() && result.error().statusCode) {
            const OvAPIError& e = result.error();
            logLine(LogLevel::debug, std::string("[OvJourneySDK] ") + path + " refused: " +
                                         std::to_string(*e.statusCode) + " " + toString(e.kind) + ": " + e.message);
          }
          deliver<T>(ui, std::move(completion), std::move(result));
        },
        std::move(stop));
  });
}

OvAPIClient::BodyWriter treeBody(nlohmann::json body) {
  return [body = std::move(body)] { return writeCanonicalJson(body); };
}

}  // namespace

const ClientStatePtr& sharedState() { return Client::shared()->state(); }
FacadeState& state() { return sharedState()->config; }
UiExecutorPtr uiExecutor() { return sharedState()->uiExecutor(); }

OvAPIError notConfiguredError() {
  return OvAPIError(OvAPIError::Kind::configuration, "Orvik Samel is not set up. Call OvJourney.configure first.");
}

void signInLink(const ClientStatePtr& client, const OvCustomer& customer, std::optional<double> loanAmountRupees,
                std::stop_token stop, Completion<std::string> completion) {
  nlohmann::json sso = {{"UserType", "Customer"},
                        {"ExternalPartnerId", customer.externalPartnerId()},
                        {"ExternalCustomerRef", customer.customerRef()},
                        {"Embedded", true}};
  auto addTrimmed = [&sso](const char* key, const std::optional<std::string>& value, bool upper) {
    if (!value) return;
    auto t = trim(*value);
    if (t.empty()) return;
    sso[key] = upper ? toUpper(t) : t;
  };
  addTrimmed("MobileNumber", customer.mobile(), false);
  addTrimmed("Email", customer.email(), false);
  addTrimmed("Pan", customer.pan(), true);
  addTrimmed("Boid", customer.boid(), false);
  // NaN fails the comparison and is left out; so is an amount past the 64-bit
  // range, which could only be sent as a wrong number.
  if (loanAmountRupees && *loanAmountRupees >= 1 && *loanAmountRupees < 9.2233720368547758e18) {
    sso["LoanAmount"] = static_cast<std::int64_t>(std::floor(*loanAmountRupees));
  }
  request<std::string>(client, "/api/v1/auth/sso/initiate", treeBody(nlohmann::json{{"Sso", std::move(sso)}}),
                       std::move(stop), std::move(completion), [](int status, std::string_view body) -> Result<std::string> {
                         auto data = readSignInLinkReply(status, body);
                         if (!data) return data.error();
                         if (data->redirectUrl && !data->redirectUrl->empty()) return std::move(*data->redirectUrl);
                         return OvAPIError(OvAPIError::Kind::server, "Orvik Samel did not return a sign-in link.");
                       });
}

void fetchLoanDetails(const ClientStatePtr& client, const OvCustomer& customer, std::stop_token stop,
                      Completion<OvLoanDetails> completion) {
  nlohmann::json body = {{"externalPartnerId", customer.externalPartnerId()},
                         {"externalCustomerId", customer.customerRef()}};
  request<OvLoanDetails>(client, "/api/v1/customer/details", treeBody(std::move(body)), std::move(stop),
                         std::move(completion), readLoanDetailsReply);
}

void signInLink(const OvCustomer& customer, std::optional<double> loanAmountRupees, std::stop_token stop,
                Completion<std::string> completion) {
  signInLink(sharedState(), customer, loanAmountRupees, std::move(stop), std::move(completion));
}

void fetchLoanDetails(const OvCustomer& customer, std::stop_token stop, Completion<OvLoanDetails> completion) {
  fetchLoanDetails(sharedState(), customer, std::move(stop), std::move(completion));
}

std::optional<Url> signInURL(std::string_view link, const OvEnvironment& environment) {
  auto url = Url::parse(trim(link));
  if (!url || !url->scheme()) return std::nullopt;
  std::string scheme = *url->scheme();
  for (auto& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (scheme != "https" && !(scheme == "http" && environment.allowsHTTP())) return std::nullopt;
  if (!url->host() || url->host()->empty()) return std::nullopt;
  if (url->path() != "/sso") return std::nullopt;
  if (!url->queryItems()) return std::nullopt;
  if (!ReturnLink::queryValue(*url->queryItems(), "code")) return std::nullopt;
  return url;
}

}  // namespace facade

Client::Client() : state_(std::make_shared<facade::ClientState>()) {}
Client::~Client() = default;

std::shared_ptr<Client> Client::create() { return std::shared_ptr<Client>(new Client()); }

const std::shared_ptr<Client>& Client::shared() {
  // Never destroyed: requests still finishing on background threads at exit
  // may hold parts of it.
  static auto* client = new std::shared_ptr<Client>(create());
  return *client;
}

void Client::setUiExecutor(std::shared_ptr<UiExecutor> executor) { state_->setUiExecutor(std::move(executor)); }
std::shared_ptr<UiExecutor> Client::uiExecutor() const { return state_->uiExecutor(); }

Result<std::monostate> Client::configure(OvEnvironment environment, std::string partnerName, std::string clientId,
                                            std::string returnURL, OvSigner signer, bool debug,
                                            std::shared_ptr<HttpTransport> session) {
  auto link = ReturnLink::parse(returnURL);
  if (!link) {
    return OvAPIError(
        OvAPIError::Kind::configuration,
        "returnURL must be the app return URL registered with Orvik Samel, e.g. \"yourapp://loan-done\".");
  }
  auto id = trim(clientId);
  if (id.empty()) return OvAPIError(OvAPIError::Kind::configuration, "clientId must not be empty.");
  // The id travels in a header line: a line break or another control
  // character there would be refused at every request, blamed on the network.
  if (std::any_of(id.begin(), id.end(), [](char c) { return (c >= 0 && c < 0x20 && c != '\t') || c == 0x7F; })) {
    return OvAPIError(OvAPIError::Kind::configuration,
                      "clientId must not contain line breaks or other control characters.");
  }
  // Every screen names the partner, and every request needs the signer:
  // without them each later call would fail with a message about something else.
  if (isBlank(partnerName)) return OvAPIError(OvAPIError::Kind::configuration, "partnerName must not be empty.");
  if (!signer) return OvAPIError(OvAPIError::Kind::configuration, "signer must be set.");

  auto client = OvAPIClient::create(environment.apiBase(), std::move(id), std::move(signer), std::move(session),
                                    [] { return std::chrono::system_clock::now(); });
  auto& s = state_->config;
  s.environment = std::move(environment);
  s.partnerName = std::move(partnerName);
  s.debug = debug;
  s.returnLink = std::move(link);
  s.client = std::move(client);
  return std::monostate{};
}

std::string Client::partnerName() const { return state_->config.partnerName; }
bool Client::debug() const { return state_->config.debug; }
std::optional<OvEnvironment> Client::environment() const { return state_->config.environment; }
bool Client::isConfigured() const { return state_->config.client != nullptr; }

void Client::checkEligibility(std::vector<OvHolding> holdings, Completion<OvEligibility> completion) {
  auto ui = state_->uiExecutor();
  if (!ui) {
    completion(facade::notConfiguredError());
    return;
  }
  facade::onUi(ui, [cs = state_, ui, holdings = std::move(holdings), completion = std::move(completion)]() mutable {
    // The configuration test comes first, so an empty list unconfigured reports it.
    if (!cs->config.client) {
      facade::deliver<OvEligibility>(ui, std::move(completion), facade::notConfiguredError());
      return;
    }
    // The body's texts are fixed here; its JSON is written off the UI thread,
    // straight from them.
    std::vector<std::pair<std::string, std::string>> securities;
    securities.reserve(std::min(holdings.size(), OvJourney::maxHoldings()));
    for (const auto& h : holdings) {
      if (securities.size() == OvJourney::maxHoldings()) break;
      // NaN fails `> 0` too.
      if (!(h.quantity() > 0) || isBlank(h.isin())) continue;
      securities.emplace_back(toUpper(trim(h.isin())), plainNumberText(h.quantity()));
    }
    if (securities.empty()) {
      facade::deliver<OvEligibility>(ui, std::move(completion), OvAPIError(OvAPIError::Kind::invalidInput, "No holdings to check."));
      return;
    }
    auto write = [securities = std::move(securities)] { return writeSecuritiesBody(securities); };
    facade::request<OvEligibility>(cs, "/api/v1/eligibility", std::move(write), {}, std::move(completion),
                                   readEligibilityReply);
  });
}

void Client::signInLink(OvCustomer customer, std::optional<double> loanAmountRupees,
                        Completion<std::string> completion) {
  facade::signInLink(state_, customer, loanAmountRupees, {}, std::move(completion));
}

void Client::fetchLoanDetails(OvCustomer customer, Completion<OvLoanDetails> completion) {
  facade::fetchLoanDetails(state_, customer, {}, std::move(completion));
}

}  // namespace ov
