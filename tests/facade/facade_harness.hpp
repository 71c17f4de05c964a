#pragma once
// Drives the facade on a manual UI executor with a scripted transport; the
// requests themselves run on the library's real background pool.

#include <gtest/gtest.h>

#include <optional>

#include "api/scripted_transport.hpp"
#include "ovjourney/ov_journey.hpp"
#include "ovjourney/testing/manual_executor.hpp"

namespace ov::testing {

struct FacadeHarness {
  std::shared_ptr<ManualExecutor> ui = ManualExecutor::create();
  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();

  FacadeHarness() { OvJourney::setUiExecutor(ui); }
  ~FacadeHarness() { OvJourney::setUiExecutor(nullptr); }

  // Runs `start` with a completion and waits (running UI tasks) for its result,
  // checking that it arrives once, on the UI executor, after `start` returned.
  template <class T, class Start>
  Result<T> await(Start start) {
    std::optional<Result<T>> out;
    int calls = 0;
    bool returned = false;
    start([&](Result<T> r) {
      ++calls;
      EXPECT_TRUE(ui->isUiThread()) << "completion off the UI thread";
      EXPECT_TRUE(returned) << "completion called inside the call";
      out = std::move(r);
    });
    returned = true;
    EXPECT_TRUE(ui->runUntil([&] { return out.has_value(); }));
    ui->runUntilIdle();
    EXPECT_EQ(calls, 1);
    if (!out) return OvAPIError("test: no result");
    return std::move(*out);
  }
};

}  // namespace ov::testing
