// `ovjourney journey` as a user runs it: a real window, the in-process sandbox
// lender, JSON lines on stdout and the exit status.

#include <gtest/gtest.h>
#include <glib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What one run of the tool left behind: its exit status and each line of stdout, parsed and in
// order. The status stays -1 when the shell could not be started or did not exit normally, so it
// can't be mistaken for the 0, 1 or 2 the tests expect.
struct Outcome {
  int status = -1;
  std::vector<json> lines;
  // Picks the lines with an "event" key, in print order. The closing "result" line has no such key
  // and is left out.
  std::vector<json> events() const {
    std::vector<json> out;
    for (const auto& l : lines) if (l.contains("event")) out.push_back(l);
    return out;
  }
};

class CliJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    // GLib replaces the XXXXXX with a unique suffix, so every test starts with an empty config
    // folder. The returned string belongs to the caller; the path keeps its own copy, so it can be
    // freed.
    gchar* dir = g_dir_make_tmp("ovj-cli-XXXXXX", nullptr);
    config_ = dir;
    g_free(dir);
    // The pending mark goes to this run's own settings file.
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(config_); }

  // Blocks until the tool exits. `args` is pasted unquoted into a shell command, so the shell
  // splits it at spaces and a value containing one would need its own quotes.
  Outcome run(const std::string& args) {
    const std::string cmd = std::string(OVJ_CLI_PATH) + " journey --partner-id ovdemo --customer-ref cust-new " + args +
                            " 2>/dev/null";
    Outcome o;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return o;
    char buf[4096];
    std::string line;
    // fgets hands over at most 4095 characters at a time, so a longer JSON line comes in pieces.
    // They are joined until the newline arrives, and only then parsed; a parse error throws and
    // fails the test.
    while (fgets(buf, sizeof buf, p)) {
      line += buf;
      if (!line.empty() && line.back() == '\n') {
        o.lines.push_back(json::parse(line));  // every line must be JSON
        line.clear();
      }
    }
    // pclose waits for the shell and returns a wait status, not an exit code: an exit with 2 must
    // be unpacked with WEXITSTATUS to read as 2.
    const int rc = pclose(p);
    o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return o;
  }

  // The tool's own settings file (each host app has its own).
  fs::path settings() const { return config_ / "ovjourney" / "ovjourney.ini"; }

  fs::path config_;
};

TEST_F(CliJourney, CompletedJourneyPrintsEventsThenTheResultAndExitsZero) {
  Outcome o = run("--amount 50000 --scenario happy");
  ASSERT_FALSE(o.lines.empty());
  EXPECT_EQ(o.status, 0);
  const json& last = o.lines.back();
  EXPECT_EQ(last, json::parse(R"({"result": {"case": "completed", "status": "live", "lan": "OSL000123",
                                              "applicationId": "APP-20417"}})"));
  auto events = o.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["event"], "journey.started");
  EXPECT_EQ(events.back()["event"], "journey.completed");
  // Absent values are printed as null, not left out.
  bool sawNull = false;
  for (const auto& e : events) {
    ASSERT_TRUE(e["payload"].is_object());
    // contains() looks for the key alone, so a null applicationId passes and an omitted one does
    // not.
    if (e["event"] == "journey.submitted") sawNull = e["payload"].contains("applicationId");
  }
  EXPECT_TRUE(sawNull);
}

TEST_F(CliJourney, JourneyLeftFromThePageExitsOne) {
  Outcome o = run("--scenario exit-from-page");
  ASSERT_FALSE(o.lines.empty());
  EXPECT_EQ(o.lines.back(), json::parse(R"({"result": {"case": "exited", "lastStep": "holdings"}})"));
  EXPECT_EQ(o.status, 1);
}

TEST_F(CliJourney, DebugLinesStayOffTheJsonOutput) {
  Outcome o = run("--scenario exit-from-page --debug");  // run() parses every stdout line as JSON
  ASSERT_FALSE(o.lines.empty());
  EXPECT_EQ(o.lines.back()["result"]["case"], "exited");
  // Exactly one line, the result, may be something other than an event.
  EXPECT_EQ(o.events().size(), o.lines.size() - 1);
}

TEST_F(CliJourney, ResumeRunsOnlyWhenAJourneyIsPending) {
  // The config folder is still empty here, so no mark exists and the tool has nothing to resume.
  Outcome none = run("--resume --scenario happy");
  ASSERT_EQ(none.lines.size(), 1u);
  EXPECT_EQ(none.lines.back(), json::parse(R"({"result": null})"));
  EXPECT_EQ(none.status, 1);

  // A journey cut off earlier left its mark behind.
  fs::create_directories(settings().parent_path());
  // The temporary stream closes at the end of this statement, so the mark is on disk before the
  // tool starts.
  std::ofstream(settings()) << "[ovjourney]\nov_journey_sdk.pending=true\n";
  Outcome resumed = run("--resume --scenario happy");
  ASSERT_FALSE(resumed.lines.empty());
  EXPECT_EQ(resumed.lines.back()["result"]["case"], "completed");
  EXPECT_EQ(resumed.status, 0);
  std::ifstream in(settings());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Searches for the key's name, not its value: a leftover "pending=false" would fail too.
  EXPECT_EQ(text.find("pending"), std::string::npos) << text;
}

// A journey against a separately started sandbox lender whose pages run a
// chosen scenario by themselves, as the README's main job does.
TEST_F(CliJourney, SeparateSandboxServesAChosenSelfRunningScenario) {
  const fs::path secret = config_ / "secret";
  std::ofstream(secret) << "0123456789abcdef0123456789abcdef";
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);  // a secret is its owner's alone
  const fs::path out = config_ / "sandbox.out";
  std::vector<std::string> args{OVJ_CLI_PATH, "sandbox", "--port", "0", "--scenario", "exit-from-page",
                                "--secret-file", secret.string()};
  std::vector<char*> argv;
  // These pointers reach into the strings of `args`, which must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Output goes to a file because the loop below reopens it repeatedly to look for the address,
  // while the server keeps running.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, OVJ_CLI_PATH, &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);

  std::string base;
  // Waits up to about 10 seconds (200 tries, 50 ms apart) for the first line, which carries the
  // server's address.
  for (int i = 0; i < 200 && base.empty(); ++i) {
    std::ifstream in(out);
    std::getline(in, base);
    if (base.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(base.rfind("http://", 0), 0u) << base;

  Outcome o = run("--env local:" + base.substr(7) + " --secret-file " + secret.string());
  // Stopped and reaped ahead of the checks below, because a failed ASSERT leaves the test at once.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);

  ASSERT_FALSE(o.lines.empty());
  EXPECT_EQ(o.lines.back(), json::parse(R"({"result": {"case": "exited", "lastStep": "holdings"}})"));
  EXPECT_EQ(o.status, 1);
}

TEST_F(CliJourney, UnknownScenarioIsAUsageError) {
  Outcome o = run("--scenario nonsense");
  EXPECT_TRUE(o.lines.empty());
  // Differs from the 1 of a journey that ran but did not complete.
  EXPECT_EQ(o.status, 2);
}

}  // namespace
