#pragma once
// The card's services for tests: eligibility checks and journeys that end
// when the test says, answered like the facade does (posted to the UI
// executor, never inside the call).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card/card_store.hpp"
#include "ovjourney/testing/manual_executor.hpp"

namespace ovtest {

struct FakeLender {
  struct Check {
    std::vector<ov::OvHolding> holdings;
    ov::Completion<ov::OvEligibility> done;
  };
  struct Launch {
    ov::OvCustomer customer;
    std::optional<double> amount;
    ov::OvJourneyEventCallback onEvent;
    std::function<void(ov::OvJourneyResult)> done;
  };

  std::shared_ptr<ov::ManualExecutor> ui = ov::ManualExecutor::create();
  std::vector<Check> checks;
  std::vector<Launch> launches;

  ov::card::CardServices services() {
    ov::card::CardServices s;
    s.checkEligibility = [this](std::vector<ov::OvHolding> h, ov::Completion<ov::OvEligibility> done) {
      checks.push_back({std::move(h), std::move(done)});
    };
    s.launch = [this](ov::OvCustomer c, std::optional<double> amount, ov::OvJourneyEventCallback onEvent,
                      std::function<void(ov::OvJourneyResult)> done) {
      launches.push_back({std::move(c), amount, std::move(onEvent), std::move(done)});
    };
    s.uiExecutor = [ui = ui] { return ui; };
    return s;
  }

  // Answers check `i` and runs the UI thread.
  void answer(std::size_t i, ov::Result<ov::OvEligibility> r) {
    ui->post([done = checks.at(i).done, r = std::move(r)] { done(r); });
    ui->runUntilIdle();
  }
  void finish(std::size_t i, ov::OvJourneyResult r) {
    ui->post([done = launches.at(i).done, r = std::move(r)] { done(r); });
    ui->runUntilIdle();
  }
};

// An eligibility result with `eligible` of `total` securities eligible.
inline ov::OvEligibility eligibility(bool portfolioEligible, std::int64_t borrowingPowerPaise, std::size_t eligible = 1,
                                     std::size_t total = 1) {
  std::vector<ov::OvSecurityEligibility> securities;
  for (std::size_t i = 0; i < total; ++i)
    securities.emplace_back("INF000X0000" + std::to_string(i + 1), i < eligible, std::vector<std::string>{},
                            std::nullopt, std::nullopt, 0);
  return ov::OvEligibility(portfolioEligible, {}, borrowingPowerPaise, std::move(securities));
}

inline ov::OvCustomer customer() { return ov::OvCustomer("ovdemo", "cust-new"); }

inline std::vector<ov::OvHolding> holdings(double quantity = 10) {
  return {ov::OvHolding("INF000X00001", quantity), ov::OvHolding("INF000X00002", 5)};
}

}  // namespace ovtest
