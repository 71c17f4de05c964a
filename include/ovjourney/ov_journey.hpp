#pragma once
// OvJourney: the library's single entry point. Configure it once, then check
// eligibility, get sign-in links, launch journeys, fetch loan details and show
// the loan details screen. Every call acts on the shared ov::Client
// (client.hpp); a host that needs a second, independent instance creates a
// Client of its own.
//
// Threading: every operation is called on the UI thread (the executor given to
// setUiExecutor). Asynchronous operations return at once and call their
// completion exactly once, later, on that executor. Requests (JSON writing,
// signing, HTTP) run on the library's background threads.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

class OvJourney {
 public:
  OvJourney() = delete;

  // The thread the library treats as the UI thread: completions run there and
  // the library's state lives there. The platform (GTK: its main loop) or the
  // host app sets it once, before any other call. Until it is set,
  // asynchronous operations fail at once, inline, with the not-configured error.
  static void setUiExecutor(std::shared_ptr<UiExecutor> executor);
  static std::shared_ptr<UiExecutor> uiExecutor();

  // Checks `returnURL` (it must be an app return link) and `clientId` (not
  // blank once trimmed of spaces and tabs), then replaces the whole
  // configuration and makes a new API client. On failure nothing changes.
  // `session` carries the HTTP exchanges; nullptr means the library's shared
  // libcurl transport. Nothing is logged or sent.
  static Result<std::monostate> configure(OvEnvironment environment, std::string partnerName,
                                          std::string clientId, std::string returnURL,
                                          OvSigner signer, bool debug,
                                          std::shared_ptr<HttpTransport> session = nullptr);

  // "your app" until configured; afterwards exactly the name given.
  static std::string partnerName();
  static bool debug();
  // The most holdings sent in one eligibility request.
  static constexpr std::size_t maxHoldings() { return 200; }
  static std::optional<OvEnvironment> environment();
  static bool isConfigured();

  // How much the customer can borrow against `holdings`. Holdings with a blank
  // ISIN or a quantity not above 0 are dropped; the first 200 of the rest are sent.
  static void checkEligibility(std::vector<OvHolding> holdings, Completion<OvEligibility> completion);

  // A single-sign-on link into the lender's web journey for `customer`.
  // `loanAmountRupees` is sent in whole rupees when it is at least 1.
  static void signInLink(OvCustomer customer, std::optional<double> loanAmountRupees,
                         Completion<std::string> completion);

  // The sign-in link test: the trimmed link when it is an https URL (http too
  // for the local environment) with a host, the path "/sso" and a non-empty
  // first "code" query item; otherwise absent.
  static std::optional<std::string> signInURL(std::string_view link, const OvEnvironment& environment);

  // The state of the customer's loan, as the lender reports it.
  static void fetchLoanDetails(OvCustomer customer, Completion<OvLoanDetails> completion);

  // Shows the library's loan details screen for `customer`, full size over
  // `from` (or over the topmost screen when null). The screen fetches the
  // loan itself (every fetch repeats the whole request, the configuration test
  // included), can be refreshed, and shows failures on itself. `completion`
  // runs exactly once, on the UI thread: after the user has closed the screen
  // and it is gone, or at once (on a later turn) when there is no screen to
  // show it on. Never fails.
  static void showLoanDetails(OvCustomer customer, ScreenPtr from, std::function<void()> completion);

  // ---- Journey launch and pending journey ----

  // The store key of the pending-journey mark.
  static constexpr const char* pendingKey = "ov_journey_sdk.pending";

  // Installs what the library shows journeys with (screens, web views, the
  // settings store, camera access, the URL opener). When the bundle carries a
  // UI executor, it also becomes the library's UI executor (setUiExecutor).
  // Call once, on the UI thread, before the first launch.
  static void setPlatform(OvPlatform platform);

  // Runs the lender's loan application for `customer` in a full-screen journey
  // presented over `from` (or over the topmost screen when null) and calls
  // `completion` exactly once, on the UI thread, with how it ended. Never
  // fails: problems are failed results ("NOT_CONFIGURED", "LOAD_FAILED", ...);
  // while a journey is open, another launch (or resumePending) fails at once
  // with "LOAD_FAILED" and "A journey is already open.", touching nothing.
  // While the journey is shown the pending mark is set; any result clears it.
  static void launch(OvCustomer customer, std::optional<double> loanAmountRupees, ScreenPtr from,
                     OvJourneyEventCallback onEvent, std::function<void(OvJourneyResult)> completion);

  // The pending mark: a journey was started and has not produced a result
  // (the app ended while it was shown).
  static bool hasPendingJourney();

  // When a journey is pending, launches a fresh one (no loan amount) and passes
  // its result on; otherwise completes with nothing.
  static void resumePending(OvCustomer customer, ScreenPtr from, OvJourneyEventCallback onEvent,
                            std::function<void(std::optional<OvJourneyResult>)> completion);

  // Ends every journey the library shows at once (a logout, a session timeout
  // in the app), without asking in the exit sheet: each raises
  // "journey.exited" and completes once as exited at its last step, after its
  // window (and anything over it) is gone; the pending mark goes with the
  // last. Loan screens shown close too, each completion once. On the UI
  // thread it acts at once; from another thread, on the UI thread's next turn.
  // Nothing shown: nothing happens.
  static void closeJourneys();

};

}  // namespace ov
