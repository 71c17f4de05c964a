// `ovjourney loan --show` as a user runs it: a real window (under Xvfb when
// there is no display), the in-process sandbox, JSON lines and the exit status.

#include <gtest/gtest.h>
#include <glib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Outcome {
  int status = -1;
  std::vector<json> lines;
};

Outcome run(const std::string& args) {
  const std::string cmd = std::string(OVJ_CLI_PATH) + " loan " + args + " 2>/dev/null";
  Outcome o;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return o;
  char buf[4096];
  while (fgets(buf, sizeof buf, p)) o.lines.push_back(json::parse(buf));  // every line must be JSON
  const int raw = pclose(p);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return o;
}

// A PNG's size from its header.
std::pair<int, int> pngSize(const fs::path& file) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return {0, 0};
  unsigned char h[24] = {};
  const size_t n = std::fread(h, 1, sizeof h, f);
  std::fclose(f);
  if (n != sizeof h || h[1] != 'P' || h[2] != 'N' || h[3] != 'G') return {0, 0};
  auto be = [&](int at) { return (h[at] << 24) | (h[at + 1] << 16) | (h[at + 2] << 8) | h[at + 3]; };
  return {be(16), be(20)};
}

TEST(CliLoanShow, CapturesTheLoadedScreenThenClosesIt) {
  gchar* dir = g_dir_make_tmp("ovj-cli-loan-XXXXXX", nullptr);
  const fs::path out = fs::path(dir) / "loan.png";
  g_free(dir);
  const Outcome o = run("--show --screenshot " + out.string() + " --partner-id ovdemo --customer-ref cust-live");
  EXPECT_EQ(o.status, 0);
  ASSERT_EQ(o.lines.size(), 2u);
  EXPECT_EQ(o.lines[0], json({{"screenshot", out.string()}}));
  EXPECT_EQ(o.lines[1], json({{"closed", true}}));
  const auto [w, h] = pngSize(out);
  EXPECT_GT(w, 300);
  EXPECT_GT(h, 600);
  fs::remove_all(out.parent_path());
}

TEST(CliLoanShow, UsageErrors) {
  EXPECT_EQ(run("--show --partner-id ovdemo").status, 2);
  EXPECT_EQ(run("--show --screenshot").status, 2);
  EXPECT_EQ(run("--show --fail-refresh --env uat --partner-id p --customer-ref c").status, 2);
}

}  // namespace
