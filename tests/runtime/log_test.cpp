#include <gtest/gtest.h>

#include <string>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "ovjourney/log.hpp"

namespace ov {
namespace {

TEST(LogHandler, LinesReachTheInstalledHandlerFromAnyThreadAndNullRestoresTheDefault) {
  std::vector<std::pair<LogLevel, std::string>> seen;
  std::mutex mu;
  setLogHandler([&](LogLevel level, std::string_view line) {
    std::lock_guard lock(mu);
    seen.emplace_back(level, std::string(line));
  });
  logLine(LogLevel::debug, "[OvJourneySDK] journey.started {}");
  std::thread([] { logLine(LogLevel::error, "from a worker"); }).join();
  setLogHandler(nullptr);

  testing::internal::CaptureStdout();
  logLine(LogLevel::debug, "to standard output");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to standard output\n");

  ASSERT_EQ(seen.size(), 2u) << "a line after the reset reached the old handler";
  EXPECT_EQ(seen[0], (std::pair<LogLevel, std::string>{LogLevel::debug, "[OvJourneySDK] journey.started {}"}));
  EXPECT_EQ(seen[1], (std::pair<LogLevel, std::string>{LogLevel::error, "from a worker"}));
}

}  // namespace
}  // namespace ov
