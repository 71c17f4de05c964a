// Warming the web engine before the first journey: the real engine's
// processes, counted among this process's descendants, and the sandbox lender
// to show that nothing is asked of it.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "ovjourney/gtk/gtk_platform.hpp"
#include "ovjourney/ov_journey.hpp"
#include "ovjourney_sandbox/demo_signer.hpp"
#include "ovjourney_sandbox/sandbox.hpp"
#include "ovjourney_sandbox/signing.hpp"
#include "support/glib_wait.hpp"

namespace {

using namespace std::chrono_literals;

struct EngineProcesses {
  int web = 0;
  int network = 0;
  friend bool operator==(const EngineProcesses&, const EngineProcesses&) = default;
};

// WebKit's helper processes below this one (directly, or inside the
// engine's own sandbox launcher).
EngineProcesses engineProcesses() {
  std::map<int, int> parentOf;
  std::map<int, std::string> nameOf;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold spaces, so read after the last ')'.
    const auto close = line.rfind(')');
    const auto open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || state == 'Z') continue;
    parentOf[std::stoi(pid)] = ppid;
    nameOf[std::stoi(pid)] = line.substr(open + 1, close - open - 1);
  }
  EngineProcesses out;
  const int self = static_cast<int>(getpid());
  for (const auto& [pid, name] : nameOf) {
    bool below = false;
    for (int p = parentOf[pid], hops = 0; p > 1 && hops < 16; p = parentOf[p], ++hops) {
      if (p == self) below = true;
    }
    if (!below) continue;
    if (name.rfind("WebKitWebProces", 0) == 0) ++out.web;
    if (name.rfind("WebKitNetworkPr", 0) == 0) ++out.network;
  }
  return out;
}

TEST(Prewarm, StartsTheEnginesProcessesOnceAsksTheLenderNothingAndGoesWithThePlatform) {
  gtk_init();
  ovsandbox::Sandbox sandbox;
  const std::string secret = ovsandbox::randomHex(32);
  sandbox.addClient("prewarm", secret);
  ASSERT_TRUE(sandbox.start());

  // Before a platform is installed there is nothing to warm.
  ov::gtk::prewarm();
  ov::gtk::install();
  auto env = ov::OvEnvironment::local("127.0.0.1:" + std::to_string(sandbox.port()));
  ASSERT_TRUE(env);
  ASSERT_TRUE(ov::OvJourney::configure(*env, "Prewarm", "prewarm", "ovprewarm://done",
                                       ovsandbox::makeDemoSigner(secret), false));
  ov::testing::spinGlibUntil([] { return false; }, 300ms);
  EXPECT_EQ(engineProcesses(), EngineProcesses{}) << "installing and configuring start no engine process";

  const guint windows = g_list_model_get_n_items(gtk_window_get_toplevels());
  ov::gtk::prewarm();
  EXPECT_EQ(g_list_model_get_n_items(gtk_window_get_toplevels()), windows) << "warming shows nothing";
  EXPECT_TRUE(ov::testing::spinGlibUntil(
      [] {
        auto p = engineProcesses();
        return p.web >= 1 && p.network >= 1;
      },
      30s))
      << "web " << engineProcesses().web << ", network " << engineProcesses().network;
  const EngineProcesses warm = engineProcesses();

  // Again: nothing new starts.
  ov::gtk::prewarm();
  ov::gtk::prewarm();
  ov::testing::spinGlibUntil([] { return false; }, 1s);
  EXPECT_EQ(engineProcesses(), warm);
  EXPECT_EQ(sandbox.requestCount(), 0u) << "warming asks the lender nothing";

  // The platform goes, and the web process it kept with it.
  ov::OvJourney::setPlatform({});
  EXPECT_TRUE(ov::testing::spinGlibUntil([] { return engineProcesses().web == 0; }, 30s))
      << "web processes left: " << engineProcesses().web;
  sandbox.stop();
}

}  // namespace
