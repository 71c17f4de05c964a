/*
 * Chooses the lender for a run: with --env it only wraps the named address, otherwise it starts a
 * sandbox with its web journey pages in this process and registers the app there with a fresh
 * secret. Afterwards sandbox_ tells the two cases apart, and the latency and loan calls do nothing
 * when it is null.
 */
#include "dev_lender.hpp"

#include <chrono>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <ovjourney_sandbox/sandbox.hpp>
#include <ovjourney_sandbox/signing.hpp>
#include <ovjourney_sandbox/web_journey.hpp>

#include "options.hpp"

namespace acme {

std::unique_ptr<DevLender> DevLender::open(const Options& options, const std::string& clientId,
                                           const std::string& returnUrl) {
  if (options.env) {
    const std::string host = options.env->substr(std::string("local:").size());
    auto environment = ov::OvEnvironment::local(host);
    if (!environment) throw std::runtime_error("--env " + *options.env + " is not a valid address.");
    // The secret of a separately started lender is read by Acme's server alone.
    std::unique_ptr<DevLender> lender(new DevLender(*environment));
    lender->scenario_ = "as the lender was started";
    return lender;
  }

  // An explicit --scenario wins. Without one, a self-driven run needs pages that advance by
  // themselves, while a person gets "manual", the one value that turns autoAdvance off below.
  const std::string scenario = options.scenario.value_or(options.selfDrive ? "happy" : "manual");
  auto sandbox = std::make_unique<ovsandbox::Sandbox>();
  ovsandbox::WebJourney::Options webOptions;
  webOptions.returnUrl = returnUrl;
  webOptions.scenario = scenario;
  webOptions.autoAdvance = scenario != "manual";
  // Slow enough for a person (and a screenshot) to see each page.
  webOptions.autoDelayMs = options.selfDrive ? 700 : 1200;
  auto web = std::make_unique<ovsandbox::WebJourney>(webOptions);
  web->install(*sandbox);
  std::string secret = ovsandbox::randomHex(32);
  sandbox->addClient(clientId, secret, returnUrl);
  if (!sandbox->start()) throw std::runtime_error("Couldn't start the development lender on a loopback port.");
  // The port can be read only after start(), because the sandbox takes whichever one is free.
  auto environment = ov::OvEnvironment::local("127.0.0.1:" + std::to_string(sandbox->port()));
  if (!environment) throw std::runtime_error("The development lender's address is not valid.");
  std::unique_ptr<DevLender> lender(new DevLender(*environment));
  lender->secret_ = std::move(secret);
  lender->scenario_ = scenario;
  lender->sandbox_ = std::move(sandbox);
  lender->web_ = std::move(web);
  return lender;
}

DevLender::DevLender(ov::OvEnvironment environment) : environment_(std::move(environment)) {}

// Stops serving before any member goes: web_ is declared after sandbox_ and so is destroyed first,
// although its pages are installed in the sandbox.
DevLender::~DevLender() {
  if (sandbox_) sandbox_->stop();
}

std::string DevLender::description() const {
  if (sandbox_) return "development lender in this process at " + sandbox_->baseUrl() + " (journey: " + scenario_ + ")";
  return "lender at " + environment_.apiBase();
}

void DevLender::setEligibilityLatency(int milliseconds) {
  if (sandbox_) {
    sandbox_->setFault(ovsandbox::Endpoint::Eligibility, ovsandbox::Fault::slow(std::chrono::milliseconds(milliseconds)));
  }
}

// Amounts are in paise and the rate in basis points: 25000000 is ₹2,50,000 sanctioned, 5000000 is
// ₹50,000 on its way, and 1050 is 10.5%. Nothing is disbursed yet, so the remaining amount still
// equals the sanctioned one.
void DevLender::bookLoan(const std::string& partnerId, const std::string& customerRef, const std::string& lan) {
  if (!sandbox_) return;
  // A fresh loan: a limit sanctioned, a first withdrawal on its way.
  sandbox_->setLoan({partnerId, customerRef},
                    nlohmann::json{{"lan", lan},
                                   {"currentStep", "disbursement"},
                                   {"applicationStatus", "ACTIVE"},
                                   {"sanctionedAmountPaise", 25000000},
                                   {"disbursedAmountPaise", 0},
                                   {"pendingDisbursementPaise", 5000000},
                                   {"remainingAmountPaise", 25000000},
                                   {"drawingPowerPaise", 26800000},
                                   {"processingFeesPaise", 59000},
                                   {"interestRateBps", 1050},
                                   {"interestDuePaise", 0},
                                   {"interestAccruedNotDuePaise", 0},
                                   {"outstandingChargesPaise", 0},
                                   {"currentMonthlyInterestPaise", 0}});
}

}  // namespace acme
