// The ovjourney binary end to end: real processes, real files, real HTTP to a
// sandbox lender (in-process by default, or a separately started one).

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <ovjourney/version.hpp>

// POSIX leaves it to the program to declare this. childEnv walks the array up to its closing null
// pointer.
extern char** environ;

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// How one run of the binary ended. The -1 remains when the process could not be started, a value
// that no finished process yields, so it cannot be mistaken for an exit code.
struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Reads in binary so that bytes are compared as written. A file that cannot be opened gives an
// empty string, not an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The current environment without OVJOURNEY_SECRET, plus `extra`.
std::vector<std::string> childEnv(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    // 17 is the length of the name with its equals sign, so a longer name that merely starts the
    // same way is kept. Dropping the variable keeps a secret set in the developer's shell from
    // satisfying the cases that expect a missing one.
    if (std::strncmp(*e, "OVJOURNEY_SECRET=", 17) != 0) env.emplace_back(*e);
  }
  // Added after the filter, so a test can still pass OVJOURNEY_SECRET on purpose.
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Makes the null-ended pointer array that posix_spawn takes. The pointers lead into the strings of
// `v`, so `v` must stay alive and unchanged until the process has been spawned; that is why it is
// taken by reference and not const.
std::vector<char*> cstrs(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Gives each test a fresh directory for its input files and captured output, and runs the real
// binary in two ways: run() waits for a command to end, while startSandbox() leaves a server
// running that the test has to stop.
class CliTest : public ::testing::Test {
 protected:
  fs::path dir;

  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/ovj-cli-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path write(const std::string& name, const std::string& content) {
    fs::path p = dir / name;
    // The unnamed stream closes at the end of this statement, so the content is on file before the
    // mode is set and before a command reads it.
    std::ofstream(p, std::ios::binary) << content;
    // Mode 600 regardless of the umask. Secret files go through here too, and the binary refuses
    // one that others can read.
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
    return p;
  }

  // Runs the binary to its end and returns its exit code and both outputs. A command that does not
  // stop by itself is killed after 60 seconds, so a hang becomes a failed expectation instead of a
  // stuck test run.
  Outcome run(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    // By convention the first argument is the program itself. It goes in before the pointers are
    // taken below, since inserting later could move the strings.
    args.insert(args.begin(), OVJOURNEY_BIN);
    auto envv = childEnv(env);
    auto argv = cstrs(args);
    auto envp = cstrs(envv);
    // Files instead of pipes: the child can write as much as it likes to either stream without
    // waiting for a reader. They are truncated by the next run in the same test, so the Outcome
    // holds copies.
    const fs::path outPath = dir / "stdout", errPath = dir / "stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Outcome r;
    if (posix_spawn(&pid, OVJOURNEY_BIN, &fa, nullptr, argv.data(), envp.data()) != 0) {
      ADD_FAILURE() << "cannot start " << OVJOURNEY_BIN;
      return r;
    }
    posix_spawn_file_actions_destroy(&fa);
    // A watchdog: a command that hangs is killed, and shows as killed.
    std::mutex mutex;
    std::condition_variable ended;
    bool exited = false;
    std::thread watchdog([&] {
      std::unique_lock lock(mutex);
      // wait_for returns the flag's value, so false means that the time ran out with the child
      // still running. Checking the flag before sleeping also covers a child that ended before
      // this thread got going. The kill is what lets waitpid below return.
      if (!ended.wait_for(lock, std::chrono::seconds(60), [&] { return exited; })) kill(pid, SIGKILL);
    });
    int status = 0;
    waitpid(pid, &status, 0);
    {
      std::lock_guard lock(mutex);
      // Set under the lock, so the change cannot fall between the watchdog's look at the flag and
      // its going to sleep, where the wake-up would be missed.
      exited = true;
    }
    ended.notify_all();
    // The thread uses the mutex, the flag and the pid of this call by reference, so it has to end
    // before they go out of scope.
    watchdog.join();
    // Follows the shell's convention for signals: a command killed by the watchdog gets SIGKILL,
    // number 9, and shows as 137.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    return r;
  }

  // `ovjourney sandbox ARGS` in a process of its own, and the base URL it
  // printed (empty when it printed none).
  struct SandboxProcess {
    // Stays at -1 unless a process was started; callers check for a positive value before they use
    // or signal it.
    pid_t pid = -1;
    std::string base;
  };
  // Starts the server and waits for the first line it prints. The process is still running on
  // return, and the caller has to signal it and wait for it.
  SandboxProcess startSandbox(std::vector<std::string> args) {
    // Port 0 lets the system choose a free port, so tests can run side by side. The number chosen
    // is known only from the printed URL.
    args.insert(args.begin(), {OVJOURNEY_BIN, "sandbox", "--port", "0"});
    SandboxProcess p;
    int outPipe[2];
    if (pipe(outPipe) != 0) return p;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    // The child has no use for the reading end; its standard output is already the writing end.
    posix_spawn_file_actions_addclose(&fa, outPipe[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    auto argv = cstrs(args);
    auto envv = childEnv({});
    auto envp = cstrs(envv);
    // The pid is not specified after a failed spawn, so it is put back to the value that means
    // "not started".
    if (posix_spawn(&p.pid, OVJOURNEY_BIN, &fa, nullptr, argv.data(), envp.data()) != 0) p.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent must give up its copy of the writing end. While it is open, the read below would
    // never see the end of the pipe, and a sandbox that exits without printing would block the
    // test forever.
    close(outPipe[1]);
    // Reads byte by byte up to the newline, which is not stored. An early end of output stops it
    // too, and leaves `base` empty or cut short.
    char c = 0;
    while (p.pid > 0 && read(outPipe[0], &c, 1) == 1 && c != '\n') p.base.push_back(c);
    close(outPipe[0]);
    return p;
  }

  // Starts `ovjourney sandbox ARGS`, gets `path` from it and stops it. The
  // page's body, or nothing when the sandbox did not start or answer.
  std::optional<std::string> pageFromSandbox(const std::vector<std::string>& args, const std::string& path) {
    const auto [pid, base] = startSandbox(args);
    if (pid <= 0) return std::nullopt;
    httplib::Client http(base);
    auto page = http.Get(path);
    // Stopped and waited for before the answer is looked at, so that no server is left behind on
    // either way out. The body has already been received.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    // The result is empty when no HTTP answer came. An error status would still count as an
    // answer, and its body would be returned.
    if (!page) return std::nullopt;
    return page->body;
  }

  // Success and failure both print exactly one JSON object on one line.
  static json onlyObject(const Outcome& r) {
    // One newline in all means one line, and that it is ended properly.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    // The false turns exceptions off: bad JSON gives a discarded value, which fails the object
    // check below with the output shown instead of aborting the test.
    auto j = json::parse(r.out, nullptr, false);
    EXPECT_TRUE(j.is_object()) << r.out << r.err;
    return j;
  }
};

TEST_F(CliTest, EligibilityReadsCsvAndJsonHoldings) {
  // Packs the tolerated forms into one file: a header row, a comment, a blank line, a space after
  // the comma, a CRLF ending and a fractional quantity. The commented-out INF000X00002 must not
  // turn up among the results.
  const auto csv = write("holdings.csv",
                         "isin,quantity\n"
                         "INF000X00001,10\n"
                         "# pledged elsewhere: INF000X00002,3\n"
                         "\n"
                         "INF000X00005, 2\r\n"
                         "INX999,1.5\n");
  // The same three holdings, with one quantity given as a string, so both files have to lead to
  // the same answer.
  const auto jsonFile = write("holdings.json",
                              R"([{"isin":"INF000X00001","quantity":10},{"isin":"INF000X00005","quantity":"2"},)"
                              R"({"isin":"INX999","quantity":1.5}])");
  for (const auto& file : {csv, jsonFile}) {
    SCOPED_TRACE(file.filename().string());
    Outcome r = run({"eligibility", "--holdings", file.string()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    json j = onlyObject(r);
    EXPECT_EQ(j["portfolioEligible"], true);
    EXPECT_EQ(j["reasons"], json::array());
    // Half of the first holding's value: 8,765,430 paise less a haircut of 5000 basis points (50%)
    // is 4,382,715. The other two add nothing.
    EXPECT_EQ(j["borrowingPowerPaise"], 4382715);
    EXPECT_EQ(j["isEligible"], true);
    EXPECT_EQ(j["eligibleCount"], 1);
    // Value is counted apart from eligibility: the locked-in second holding adds its 1,975,308
    // here although it adds nothing to the borrowing power. The third has no value to add.
    EXPECT_EQ(j["marketValuePaise"], 8765430 + 1975308);
    ASSERT_EQ(j["securities"].size(), 3u);
    EXPECT_EQ(j["securities"][0],
              json::parse(R"({"isin":"INF000X00001","eligible":true,"reasons":[],"effectiveHaircutBps":5000,)"
                          R"("marketValuePaise":8765430,"contributionPaise":4382715})"));
    EXPECT_EQ(j["securities"][1]["effectiveHaircutBps"], nullptr);
    EXPECT_EQ(j["securities"][1]["reasons"], json::array({"Units are under lock-in."}));
    // A security without a price reports null, which keeps "not known" apart from a value of zero.
    EXPECT_EQ(j["securities"][2]["marketValuePaise"], nullptr);
  }
}

TEST_F(CliTest, LinkGivesASignInLinkOfTheSandbox) {
  // The PAN is in lower case with spaces around it and must still be accepted, whereas a malformed
  // one is refused with status 400 in the refusal test below. The amount is in rupees with a
  // decimal part.
  Outcome r = run({"link", "--partner-id", "ovdemo", "--customer-ref", "cust-new", "--pan", " abcde1234f ", "--amount",
               "2500.75"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  json j = onlyObject(r);
  ASSERT_EQ(j.size(), 1u);
  const std::string link = j["redirectUrl"];
  // rfind with position 0 tests for a prefix. The port after it differs from run to run, so the
  // link cannot be compared whole.
  EXPECT_EQ(link.rfind("http://127.0.0.1:", 0), 0u) << link;
  EXPECT_NE(link.find("/sso?code="), std::string::npos) << link;
}

TEST_F(CliTest, LoanPrintsEveryFieldAndTheDerivedValues) {
  Outcome live = run({"loan", "--partner-id", "ovdemo", "--customer-ref", "cust-live"});
  ASSERT_EQ(live.exitCode, 0) << live.out << live.err;
  // The sums can be followed in paise: 50,000,000 sanctioned less 12,000,000 disbursed and 250,000
  // pending leaves 37,750,000 available. Due now is 105,000 interest plus 20,000 charges, 125,000;
  // the 34,500 that has accrued but is not due stays out.
  EXPECT_EQ(onlyObject(live), json::parse(R"({
      "lan":"OVL0000123456","currentStep":"disbursement","applicationStatus":"ACTIVE",
      "sanctionedPaise":50000000,"disbursedPaise":12000000,"pendingDisbursementPaise":250000,
      "availablePaise":37750000,"drawingPowerPaise":52000000,"processingFeesPaise":59000,
      "interestRateBps":1050,"interestDuePaise":105000,"interestAccruedNotDuePaise":34500,
      "outstandingChargesPaise":20000,"currentMonthlyInterestPaise":69000,
      "isLive":true,"hasStarted":true,"dueNowPaise":125000})"));

  // A customer without a loan is a normal answer with exit code 0, not an error.
  Outcome none = run({"loan", "--partner-id", "ovdemo", "--customer-ref", "cust-new"});
  ASSERT_EQ(none.exitCode, 0) << none.out << none.err;
  json j = onlyObject(none);
  EXPECT_EQ(j["lan"], nullptr);
  EXPECT_EQ(j["interestRateBps"], nullptr);
  EXPECT_EQ(j["isLive"], false);
  EXPECT_EQ(j["hasStarted"], false);
  // The same number of keys as for the live loan: absent values are printed as null and not left
  // out, so a script can rely on the fields being there.
  EXPECT_EQ(j.size(), 17u);
}

TEST_F(CliTest, LenderRefusalIsOneJsonErrorAndExitOne) {
  // The command line itself is well formed, so this is a refusal with exit code 1 and JSON on
  // standard output, not a usage error with exit code 2.
  Outcome r = run({"link", "--partner-id", "ovdemo", "--customer-ref", "cust-new", "--pan", "NOTAPAN"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(onlyObject(r), json::parse(R"({"message":"Some details are not valid.","statusCode":400,)"
                                       R"("fieldErrors":["Pan: must be a valid PAN"],"kind":"validation"})"));

  // Refused by the library before any request: no status, no field errors.
  const auto empty = write("none.csv", "INF000X00001,0\n");
  Outcome e = run({"eligibility", "--holdings", empty.string()});
  EXPECT_EQ(e.exitCode, 1);
  EXPECT_EQ(onlyObject(e), json::parse(R"({"message":"No holdings to check.","statusCode":null,"fieldErrors":null,)"
                                       R"("kind":"invalidInput"})"));
}

TEST_F(CliTest, VersionIsTheLibrarysOwn) {
  Outcome r = run({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string("ovjourney ") + OVJOURNEY_VERSION_STRING + "\n");
  // Compares the compiled library's version with the macro from the header, which would differ if
  // the two came from different builds.
  EXPECT_EQ(std::string(ov::version()), OVJOURNEY_VERSION_STRING);
}

TEST_F(CliTest, BadCommandLinesAreUsageErrors) {
  const auto bad = write("bad.csv", "INF000X00001,ten\n");
  const auto secret = write("secret", "a-secret\n");
  // The first entry is good and the second lacks its link, so one bad line has to reject the whole
  // file.
  const auto clients = write("clients", "# id return-link\napp-a appa://done\nonly-an-id\n");
  const auto badLink = write("bad-link", "app-a javascript:alert(1)\n");
  // The sandbox rows matter doubly: if one of these command lines were accepted, a server would
  // start and run until the watchdog killed it, and the exit code would be 137 instead of 2.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"eligibility"},
      {"eligibility", "--holdings", (dir / "missing.csv").string()},
      {"eligibility", "--holdings", bad.string()},
      {"eligibility", "--holdings"},
      {"link", "--customer-ref", "cust-new"},
      {"link", "--partner-id", "ovdemo", "--customer-ref", "c", "--amount", "lots"},
      {"loan", "--partner-id", "ovdemo", "--customer-ref", "c", "--amount", "5"},
      {"loan", "--partner-id", "ovdemo", "--customer-ref", "c", "--env", "staging"},
      {"loan", "--partner-id", "ovdemo", "--customer-ref", "c", "--env", "local:evil.example/x?"},
      {"loan", "--partner-id", "ovdemo", "--customer-ref", "c", "--env", "uat"},  // no secret
      {"sandbox"},                                                                  // no secret
      {"sandbox", "--secret-file", secret.string(), "--clients", (dir / "missing").string()},
      {"sandbox", "--secret-file", secret.string(), "--clients", clients.string()},
      {"sandbox", "--secret-file", secret.string(), "--clients", badLink.string()},
      {"sandbox", "--secret-file", secret.string(), "--return-url", "data:text/plain,hi"},
      {"sandbox", "--secret-file", secret.string(), "--pace", "slow"},
      {"sandbox", "--secret-file", secret.string(), "--pace", "-1"},
      {"sandbox", "--secret-file", secret.string(), "--env", "dev"},  // the sandbox is the lender
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    Outcome r = run(args);
    // Usage errors have their own code, 2, and leave standard output empty, so a script reading
    // JSON from there never gets a message in its place.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// Each command's --help names every option it takes and exits 0; an option it
// does not take is still a usage error.
TEST_F(CliTest, EveryCommandHasHelpNamingEachOfItsOptions) {
  const std::vector<std::string> global = {"--env", "--client-id", "--secret-file", "--return-url", "--debug"};
  const std::vector<std::string> customer = {"--partner-id", "--customer-ref", "--mobile", "--email", "--pan", "--boid"};
  // Takes the first list by value and appends the other two to that copy, so the shared lists stay
  // as they are for the next row.
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b, const std::vector<std::string>& c = {}) {
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    return a;
  };
  // `command` is what stands before --help and may itself contain an option, as in "loan --show";
  // `options` is the complete set that its help has to list.
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> options;
  };
  std::vector<Case> cases = {
      {{"sandbox"},
       {"--port", "--client-id", "--return-url", "--secret-file", "--clients", "--scenario", "--pace",
        "--hostile-frames", "--state-file", "--debug"}},
      {{"eligibility"}, with({"--holdings"}, global)},
      {{"link"}, with({"--amount"}, customer, global)},
      {{"loan"}, with({"--show", "--screenshot", "--fail-refresh"}, customer, global)},
      {{"loan", "--show"}, with({"--show", "--screenshot", "--fail-refresh"}, customer, global)},
  };
  // Built only with the GTK platform.
  if (run({"--help"}).out.find("ovjourney journey") != std::string::npos) {
    cases.push_back({{"journey"},
                     with({"--amount", "--scenario", "--pace", "--resume", "--screenshot-dir", "--close-after-failure",
                           "--hostile-frames"},
                          customer, global)});
  }
  // The preview commands are not in every build either, so the general help is asked whether they
  // exist before they are tested.
  if (run({"--help"}).out.find("ovjourney preview") != std::string::npos) {
    const std::vector<std::string> preview = {"--out", "--state", "--partner", "--progress", "--message",
                                              "--nothing-pledged", "--not-secured", "--size", "--scale", "--font",
                                              "--style", "--journey"};
    cases.push_back({{"preview"}, preview});
    cases.push_back({{"preview", "card"}, preview});
  }
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.command) joined += a + " ";
    SCOPED_TRACE(joined);
    Outcome help = run(with(c.command, {"--help"}));
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(help.err, "");
    std::set<std::string> named;  // the option each line of the help begins with
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
      // Reading by words skips the indentation. A line counts when its first word starts with two
      // dashes, so an option mentioned in the middle of a description is not taken for an entry.
      std::istringstream words(line);
      std::string first;
      if (words >> first && first.rfind("--", 0) == 0) named.insert(first);
    }
    for (const auto& o : c.options) EXPECT_TRUE(named.count(o)) << o << " missing from:\n" << help.out;
    // With the loop above this makes the two sets equal: nothing is missing, and an equal size
    // rules out an option that the help lists and this table does not. A new option therefore has
    // to be added in both places.
    EXPECT_EQ(named.size(), c.options.size()) << help.out;

    Outcome unknown = run(with(c.command, {"--no-such-option"}));
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("usage:"), std::string::npos) << unknown.err;
  }
}

// --pace sets how long a self-running page waits before it moves on.
TEST_F(CliTest, SandboxPaceSlowsTheSelfRunningPages) {
  const auto secret = write("secret", "a-secret\n");
  // The first row passes no --pace and so fixes the default of 150; the second must replace it
  // with 900.
  for (const auto& [args, delay] : std::vector<std::pair<std::vector<std::string>, int>>{
           {{}, 150}, {{"--pace", "900"}, 900}}) {
    SCOPED_TRACE(delay);
    std::vector<std::string> all = {"--secret-file", secret.string(), "--scenario", "happy"};
    all.insert(all.end(), args.begin(), args.end());
    const auto page = pageFromSandbox(all, "/partner/consent");
    ASSERT_TRUE(page) << "the sandbox did not start or answer";
    const std::string key = "\"delay\":" + std::to_string(delay);
    const auto at = page->find(key);
    ASSERT_NE(at, std::string::npos) << *page;
    // The character after the number must not be another digit, or "delay":1500 would pass for
    // 150. The cast is there because isdigit is undefined for negative values, which a plain char
    // can hold.
    EXPECT_FALSE(std::isdigit(static_cast<unsigned char>((*page)[at + key.size()]))) << *page;
  }
}

// A second server on a busy port would share it with the first and answer
// every other request; the sandbox refuses the port instead.
TEST_F(CliTest, SandboxRefusesABusyPort) {
  const auto secret = write("secret", "a-secret\n");
  const int held = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(held, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port was left at zero by the initialisation, so the system picks a free one. getsockname
  // then reads it back into the same structure, in network byte order.
  ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(held, 1), 0);
  ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string port = std::to_string(ntohs(addr.sin_port));

  // The socket stays open during this run; closed any earlier, the port would be free and the
  // sandbox would start and keep running.
  Outcome r = run({"sandbox", "--port", port, "--secret-file", secret.string()});
  close(held);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ovjourney sandbox: cannot start: port " + port + " on 127.0.0.1 is already in use.\n");
}

// `ovjourney sandbox` in one process, the API commands in others.
TEST_F(CliTest, CommandsTalkToASeparatelyStartedSandbox) {
  const auto secret = write("secret", "sandbox-secret-for-this-test\n");
  const auto wrong = write("wrong", "another-secret\n");

  const auto [pid, line] = startSandbox({"--secret-file", secret.string()});
  ASSERT_GT(pid, 0);
  const std::string prefix = "http://127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << "sandbox printed: " << line;
  const std::string env = "local:127.0.0.1:" + line.substr(prefix.size());

  const auto holdings = write("h.csv", "INF000X00003,100\n");
  Outcome ok = run({"eligibility", "--env", env, "--secret-file", secret.string(), "--holdings", holdings.string()});
  EXPECT_EQ(ok.exitCode, 0) << ok.out << ok.err;
  EXPECT_EQ(onlyObject(ok)["borrowingPowerPaise"], 25687840);  // 100 units at 3,210.98 less 20%

  // The same secret without the line end that the file has. Both ways must be accepted by one
  // sandbox, so the newline at the end of a secret file cannot be part of the secret.
  Outcome viaEnv = run({"loan", "--env", env, "--partner-id", "ovdemo", "--customer-ref", "cust-live"},
                   {"OVJOURNEY_SECRET=sandbox-secret-for-this-test"});
  EXPECT_EQ(viaEnv.exitCode, 0) << viaEnv.out << viaEnv.err;
  EXPECT_EQ(onlyObject(viaEnv)["lan"], "OVL0000123456");

  // The server compares signatures and answers 401. That is a failed request with exit code 1,
  // since the file itself was readable and well formed.
  Outcome refused = run({"loan", "--env", env, "--secret-file", wrong.string(), "--partner-id", "ovdemo",
                     "--customer-ref", "cust-live"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(onlyObject(refused),
            json::parse(R"({"message":"Request signature is not valid.","statusCode":401,"fieldErrors":null,)"
                        R"("kind":"authorisation"})"));

  // The secret is right this time and only the client id is wrong, which gets a message of its
  // own.
  Outcome otherClient = run({"loan", "--env", env, "--secret-file", secret.string(), "--client-id", "someone-else",
                         "--partner-id", "ovdemo", "--customer-ref", "cust-live"});
  EXPECT_EQ(otherClient.exitCode, 1);
  EXPECT_EQ(onlyObject(otherClient)["message"], "Unknown client.");

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  // Waiting here does more than fetch the exit status: once the process is gone its port is
  // closed, which the next command depends on.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the sandbox stops cleanly on SIGTERM";

  // Nothing listens any more: the library reports that it got no answer.
  Outcome gone = run({"loan", "--env", env, "--secret-file", secret.string(), "--partner-id", "ovdemo",
                  "--customer-ref", "cust-live"});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_EQ(onlyObject(gone),
            json::parse(R"({"message":"Couldn't reach Orvik Samel. Check your connection and try again.",)"
                        R"("statusCode":null,"fieldErrors":null,"kind":"network"})"));
}

// With --hostile-frames the sandbox's pages end with frames from its other
// origin, given the journey's return link.
TEST_F(CliTest, SandboxServesHostileFramesWhenAsked) {
  const auto secret = write("secret", "a-secret\n");
  for (bool hostile : {false, true}) {
    SCOPED_TRACE(hostile ? "--hostile-frames" : "without");
    std::vector<std::string> args = {"--secret-file", secret.string(), "--return-url", "acme://done"};
    if (hostile) args.push_back("--hostile-frames");
    const auto page = pageFromSandbox(args, "/login");
    ASSERT_TRUE(page) << "the sandbox did not start or answer";
    const std::string frame = "/embed/hostile?r=acme%3A%2F%2Fdone";
    // Compares presence with the flag, so the first pass checks that the frame is absent without
    // the option.
    EXPECT_EQ(page->find(frame) != std::string::npos, hostile) << *page;
  }
}

// A secret file is read only when it is a regular file that no one but its
// owner can read or write, and no longer than a secret; anything else is a
// usage error saying why, refused without reading it (a device or a pipe
// with no writer would never end).
TEST_F(CliTest, SecretFilesAreCheckedBeforeTheyAreRead) {
  using fs::perms;
  // The content is written while the file still has mode 600, and the mode under test is set last.
  // The other way round, a file made read-only could not be filled.
  const auto withMode = [&](const std::string& name, const std::string& content, perms mode) {
    const auto p = write(name, content);
    fs::permissions(p, mode);
    return p.string();
  };
  const std::string open = withMode("open", "a-secret\n", perms::owner_read | perms::owner_write |
                                                              perms::group_read | perms::others_read);
  const std::string groupWritable =
      withMode("group-writable", "a-secret\n", perms::owner_read | perms::owner_write | perms::group_write);
  // Made with mode 0600, so its permissions are fine and the refusal can come only from the kind
  // of file. Opening a FIFO for reading normally blocks until a writer appears, which the watchdog
  // would end with 137.
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string command;
    std::string file;
    int exitCode;
    std::string says;  // on stderr, when refused
  };
  // The limit is on the bytes in the file, line end included: 4095 characters and a newline make
  // exactly 4096 and pass, while 4097 characters are one too many. The accepted loan rows carry
  // different secrets and give no --env, so the default sandbox works with whichever one it is
  // given.
  const std::vector<Case> cases = {
      {"mode 600", "loan", withMode("own", "a-secret\n", perms::owner_read | perms::owner_write), 0, ""},
      {"mode 400", "loan", withMode("read-only", "a-secret", perms::owner_read), 0, ""},
      {"4096 bytes", "loan", withMode("longest", std::string(4095, 's') + "\n", perms::owner_read), 0, ""},
      {"mode 644", "loan", open, 2, "has mode 644, open to other users: chmod 600 " + open},
      {"mode 644, sandbox", "sandbox", open, 2, "chmod 600 " + open},
      {"mode 620", "loan", groupWritable, 2, "chmod 600 " + groupWritable},
      {"4097 bytes", "loan", withMode("too-long", std::string(4097, 's'), perms::owner_read), 2,
       "is over 4096 bytes: not a secret"},
      {"/dev/zero", "loan", "/dev/zero", 2, "secret file /dev/zero is not a regular file"},
      {"a FIFO with no writer", "loan", fifo.string(), 2, "is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {c.command, "--secret-file", c.file};
    // The loan command needs a customer to get as far as a loan. The sandbox takes no such
    // options, and adding them would cause a usage error for the wrong reason.
    if (c.command == "loan") args.insert(args.end(), {"--partner-id", "ovdemo", "--customer-ref", "cust-live"});
    Outcome r = run(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    if (c.exitCode == 0) {
      // Exit code 0 alone could hide an empty answer; the loan number shows that the request was
      // signed and answered with the secret from this file.
      EXPECT_EQ(onlyObject(r)["lan"], "OVL0000123456");
      continue;
    }
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

}  // namespace
