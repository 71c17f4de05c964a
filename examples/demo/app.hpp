#pragma once
// Acme Invest: the portfolio screen with the SDK's eligibility card, the
// journey it opens, the outcome in plain words, "Your loan", and the prompt
// to continue an application the app was closed in the middle of.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <ovjourney/ov_customer.hpp>
#include <ovjourney/ov_journey_result.hpp>

#include "card_slot.hpp"
#include "options.hpp"
#include "portfolio.hpp"

namespace acme {

class AcmeBackend;
class DevLender;

// One line on standard output per thing that happens: "step", "card",
// "event", "result", "screen", ... then the text.
void report(const std::string& kind, const std::string& text);

class AcmeApp {
 public:
  static constexpr const char* kAppId = "in.acmeinvest.AcmeInvest";
  static constexpr const char* kClientId = "acme-invest";
  static constexpr const char* kReturnUrl = "acmeinvest://loan-done";
  static constexpr const char* kPartnerName = "Acme Invest";
  static constexpr const char* kPartnerId = "ovdemo";

  explicit AcmeApp(Options options);
  ~AcmeApp();
  // Runs the GtkApplication; the process's exit status.
  int run(const char* argv0);

  // ---- What the self-driving run looks at and operates ----------------------
  GtkWindow* window() const { return GTK_WINDOW(window_); }
  GtkWidget* cardWidget() const;
  GtkWidget* bannerContinueButton() const { return bannerContinue_; }
  bool bannerShown() const;
  GtkWidget* editButton() const { return editButton_; }
  GtkWidget* unitsSpin(std::size_t position) const;
  GtkWidget* yourLoanButton() const { return loanButton_; }
  GtkWidget* logExpander() const { return logExpander_; }
  GtkWidget* holdingsSection() const { return holdingsSection_; }
  GtkWidget* resultBox() const { return resultBox_; }
  // Scrolls the portfolio so that `widget` is at the top (as far as it goes).
  void reveal(GtkWidget* widget);
  const std::vector<Position>& positions() const { return positions_; }
  int journeyResults() const { return journeyResults_; }
  // Checks the card has reported (a result or an error).
  int eligibilityChecks() const { return eligibilityChecks_; }
  bool loanScreenOpen() const { return loanScreenOpen_; }
  int loanScreensClosed() const { return loanScreensClosed_; }
  // Screens a journey or the loan screen put over the app, topmost last.
  std::vector<GtkWindow*> screensOverApp() const;
  void quit(int status);
  std::function<void(const std::string& event)> onEvent;  // for the driver

 private:
  void startup();
  void activate();
  GtkWidget* buildHeader();
  GtkWidget* buildBanner();
  GtkWidget* buildSummary();
  GtkWidget* buildHoldings();
  GtkWidget* buildResult();
  GtkWidget* buildLog();
  void refreshHoldings();
  void toggleEditing();
  void applyEdits();
  void continuePending();
  void showResult(const ov::OvJourneyResult& result);
  void openLoan();
  void logLine(const std::string& text);
  void journeyEvent(const std::string& name, const nlohmann::json& payload);
  void journeyFinished(const ov::OvJourneyResult& result, bool resumed);

  Options options_;
  ov::OvCustomer customer_;
  std::vector<Position> positions_;
  std::unique_ptr<DevLender> lender_;
  std::unique_ptr<AcmeBackend> backend_;
  std::unique_ptr<CardSlot> card_;
  std::unique_ptr<class SelfDrive> driver_;
  GtkApplication* app_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* scroller_ = nullptr;
  GtkWidget* column_ = nullptr;
  GtkWidget* holdingsSection_ = nullptr;
  GtkWidget* banner_ = nullptr;
  GtkWidget* bannerContinue_ = nullptr;
  GtkWidget* totalLabel_ = nullptr;
  GtkWidget* countLabel_ = nullptr;
  GtkWidget* holdingsList_ = nullptr;
  GtkWidget* editButton_ = nullptr;
  std::vector<GtkWidget*> valueLabels_;
  std::vector<GtkWidget*> unitLabels_;
  std::vector<GtkWidget*> spins_;
  bool editing_ = false;
  GtkWidget* resultBox_ = nullptr;
  GtkWidget* resultIcon_ = nullptr;
  GtkWidget* resultTitle_ = nullptr;
  GtkWidget* resultText_ = nullptr;
  GtkWidget* loanButton_ = nullptr;
  GtkWidget* logExpander_ = nullptr;
  GtkTextBuffer* log_ = nullptr;
  int journeyResults_ = 0;
  int eligibilityChecks_ = 0;
  bool loanScreenOpen_ = false;
  int loanScreensClosed_ = 0;
  int status_ = 0;
  bool resuming_ = false;
};

}  // namespace acme
