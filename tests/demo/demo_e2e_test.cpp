// The demo app driving itself through the whole partner flow, and the prompt
// to continue a journey that a killed run left behind. Each run gets its own
// settings file, so no two runs share a pending mark.

#include <gtest/gtest.h>
#include <glib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Line {
  std::string kind;
  std::string text;
};

struct DemoRun {
  int status = -1;
  std::vector<Line> lines;

  std::vector<std::string> all(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& l : lines) if (l.kind == kind) out.push_back(l.text);
    return out;
  }
  // Position of the first line of that kind whose text starts with `prefix`, or -1.
  int find(const std::string& kind, const std::string& prefix, int from = 0) const {
    for (int i = from; i < static_cast<int>(lines.size()); ++i) {
      if (lines[i].kind == kind && lines[i].text.rfind(prefix, 0) == 0) return i;
    }
    return -1;
  }
  std::string dump() const {
    std::string out;
    for (const auto& l : lines) out += l.kind + " " + l.text + "\n";
    return out;
  }
};

Line parse(const std::string& raw) {
  const auto space = raw.find(' ');
  if (space == std::string::npos) return {raw, ""};
  const auto text = raw.find_first_not_of(' ', space);
  return {raw.substr(0, space), text == std::string::npos ? "" : raw.substr(text)};
}

class DemoApp : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* dir = g_dir_make_tmp("ovj-demo-XXXXXX", nullptr);
    work_ = dir;
    g_free(dir);
  }
  void TearDown() override { fs::remove_all(work_); }

  fs::path settings() const { return work_ / "settings.ini"; }
  fs::path shots() const { return work_ / "screens"; }

  std::string settingsText() const {
    std::ifstream in(settings());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Starts the demo with `args`; `onLine` sees each stdout line as it comes
  // and may return false to kill the app on the spot.
  DemoRun run(std::vector<std::string> args, const std::function<bool(const Line&)>& onLine = nullptr) {
    args.insert(args.begin(), OVJ_DEMO_PATH);
    args.insert(args.end(), {"--settings", settings().string(), "--screenshot-dir", shots().string()});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    DemoRun r;
    if (pipe(out) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, OVJ_DEMO_PATH, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      return r;
    }
    FILE* in = fdopen(out[0], "r");
    char buf[8192];
    bool killed = false;
    while (fgets(buf, sizeof buf, in)) {
      std::string raw = buf;
      if (!raw.empty() && raw.back() == '\n') raw.pop_back();
      r.lines.push_back(parse(raw));
      if (onLine && !killed && !onLine(r.lines.back())) {
        kill(pid, SIGKILL);
        killed = true;
      }
    }
    fclose(in);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return r;
  }

  fs::path work_;
};

TEST_F(DemoApp, SelfDrivingRunGoesThroughCardJourneyResultAndLoanScreen) {
  const DemoRun r = run({"--self-drive", "--timeout", "240"});
  SCOPED_TRACE(r.dump());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.find("self-drive", "done"), -1);
  // A fresh settings file: nothing to continue.
  EXPECT_EQ(r.find("banner", ""), -1);

  // The card: checking, then a limit; after the holdings change, checking
  // again and a different limit.
  const auto card = r.all("card");
  std::vector<std::string> states, limits;
  for (const auto& c : card) {
    if (c == "checking") states.push_back(c);
    if (c.rfind("eligible:", 0) == 0) {
      states.push_back("eligible");
      limits.push_back(c);
    }
  }
  EXPECT_EQ(states, (std::vector<std::string>{"checking", "eligible", "checking", "eligible"}));
  ASSERT_EQ(limits.size(), 2u);
  EXPECT_NE(limits[0].find("Up to ₹"), std::string::npos) << limits[0];
  EXPECT_NE(limits[0], limits[1]) << "the new holdings give a new limit";
  EXPECT_TRUE(std::none_of(card.begin(), card.end(), [](const std::string& c) {
    return c.rfind("check failed", 0) == 0 || c == "error";
  }));

  // One journey, opened from the card's button, completed by the lender's pages.
  const auto results = r.all("result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].rfind("journey completed(status: live, lan: OSL000123", 0), 0u) << results[0];
  const int started = r.find("event", "journey.started");
  const int completed = r.find("event", "journey.completed");
  ASSERT_NE(started, -1);
  ASSERT_NE(completed, -1);
  EXPECT_LT(started, completed);
  EXPECT_GT(r.find("step", "Tap \"Get loan\""), r.find("card", "eligible", r.find("step", "Tap Done")));
  EXPECT_NE(r.find("outcome", "Your loan is ready: Loan account OSL000123"), -1);

  // The loan screen opens after the journey, shows the loan, and is closed.
  const int opened = r.find("screen", "loan screen opened");
  const int closed = r.find("screen", "loan screen closed");
  ASSERT_NE(opened, -1);
  ASSERT_NE(closed, -1);
  EXPECT_LT(completed, opened);
  EXPECT_LT(opened, closed);

  // Nothing left pending.
  EXPECT_NE(r.find("check", "pending journey mark: cleared"), -1);
  EXPECT_EQ(settingsText().find("pending=true"), std::string::npos) << settingsText();

  // A screenshot of each screen, in the folder named at the end.
  ASSERT_EQ(r.all("screenshots"), std::vector<std::string>{shots().string()});
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(shots())) {
    files.push_back(e.path().filename().string());
    EXPECT_GT(fs::file_size(e.path()), 1000u) << e.path();
  }
  for (const char* name : {"portfolio-checking", "portfolio-limit", "portfolio-rechecking", "journey-connecting",
                           "journey-started", "portfolio-result", "loan"}) {
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const std::string& f) {
      return f.find(std::string("-") + name + ".png") != std::string::npos;
    })) << name;
  }
}

TEST_F(DemoApp, KilledRunLeavesAMarkAndTheNextStartOffersToContinue) {
  // The journey's pages wait for a person; the app is killed while it is shown.
  const DemoRun killed = run({"--self-drive", "--scenario", "manual"},
                         [](const Line& l) { return !(l.kind == "event" && l.text.rfind("journey.started", 0) == 0); });
  SCOPED_TRACE(killed.dump());
  ASSERT_NE(killed.find("event", "journey.started"), -1);
  EXPECT_TRUE(killed.all("result").empty());
  EXPECT_NE(settingsText().find("ov_journey_sdk.pending=true"), std::string::npos) << settingsText();

  const DemoRun resumed = run({"--self-drive", "--timeout", "200"});
  SCOPED_TRACE(resumed.dump());
  EXPECT_EQ(resumed.status, 0);
  const int banner = resumed.find("banner", "");
  const int tapped = resumed.find("step", "Tap Continue");
  ASSERT_NE(banner, -1);
  ASSERT_NE(tapped, -1);
  EXPECT_LT(banner, tapped);
  const auto results = resumed.all("result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].rfind("resumed journey completed(status: live", 0), 0u) << results[0];
  EXPECT_LT(tapped, resumed.find("event", "journey.started"));
  EXPECT_NE(resumed.find("check", "pending journey mark: cleared"), -1);
  EXPECT_EQ(settingsText().find("pending=true"), std::string::npos) << settingsText();
}

TEST_F(DemoApp, BadCommandLinesAreRefusedWithStatusTwo) {
  const std::vector<std::vector<std::string>> cases{
      {"--scenario", "nonsense"},
      {"--env", "prod"},
      {"--secret-file", "/nonexistent"},
      {"--env", "local:127.0.0.1:1", "--scenario", "happy"},
      {"--timeout", "0"},
      {"--frobnicate"},
  };
  for (const auto& args : cases) {
    const DemoRun r = run(args);
    EXPECT_EQ(r.status, 2) << args.front();
    EXPECT_TRUE(r.lines.empty()) << args.front();
  }
}

}  // namespace
