#pragma once
// The full-screen loan details screen: it owns the whole loading cycle. It
// fetches when it appears, shows a spinner while nothing is loaded yet, an
// error screen with a retry button when the first fetch fails, the loan once
// one has been fetched, refreshes on request, and keeps showing an older loan,
// marked with a warning, when a refresh fails.
//
// Everything here runs on the UI thread; only `load` itself may work elsewhere.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "ovjourney/ov_error.hpp"
#include "ovjourney/ov_loan_details.hpp"
#include "ovjourney/platform/ui_executor.hpp"
#include "ovjourney/result.hpp"
#include "ovjourney/ui/view.hpp"

namespace ov {

// Fetches the loan. Gets a stop token (the time limit ran out, or the screen
// went away) and a completion it must call exactly once, from any thread.
using LoanLoad = std::function<void(std::stop_token, std::function<void(Result<OvLoanDetails, OvError>)>)>;

// The error screen of a first load that failed.
struct LoanErrorState {
  std::string message;  // data: shown verbatim
  std::function<void()> onRetry;
  ui::View body() const;
};

class LoanDetailsView : public std::enable_shared_from_this<LoanDetailsView> {
 public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  // The one failure text, whatever went wrong.
  static constexpr const char* kFailureText =
      "We couldn't load your loan details. Check your connection and try again.";
  // The most one fetch may take.
  static constexpr std::chrono::seconds kLoadLimit{45};

  // `ui` runs the screen's tasks and its time limits; `now` stamps "Updated at".
  static std::shared_ptr<LoanDetailsView> create(LoanLoad load, std::function<void()> onClose, UiExecutorPtr ui,
                                                 WallClock now = [] { return std::chrono::system_clock::now(); });

  // The screen is on display: starts the first fetch.
  void appear();
  // The screen went away: fetches still running are asked to stop.
  void disappear();

  // Fetches again. Reloads are independent: each sets `loading` and clears
  // `error` when it starts and writes its own outcome when it ends, so the
  // last to finish decides what is shown.
  void reload();

  // Called after every state change (the host redraws).
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  const std::optional<OvLoanDetails>& loan() const { return loan_; }
  bool loading() const { return loading_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<std::chrono::system_clock::time_point>& updatedAt() const { return updatedAt_; }
  // Fetches started and not yet ended (the refresh indicator shows while any runs).
  int running() const { return running_; }

  // The whole screen: header, then the spinner, the error screen or the loan.
  ui::View body() const;

 private:
  LoanDetailsView(LoanLoad load, std::function<void()> onClose, UiExecutorPtr ui, WallClock now);
  void finish(const std::shared_ptr<std::stop_source>& stop, Result<OvLoanDetails, OvError> result);
  void changed() const;

  LoanLoad load_;
  std::function<void()> onClose_;
  UiExecutorPtr ui_;
  WallClock now_;
  std::function<void()> onChange_;

  std::optional<OvLoanDetails> loan_;
  bool loading_ = true;  // so the first frame shows the spinner, not the error screen
  std::optional<std::string> error_;
  std::optional<std::chrono::system_clock::time_point> updatedAt_;

  int running_ = 0;
  std::vector<std::shared_ptr<std::stop_source>> inFlight_;
};

}  // namespace ov
