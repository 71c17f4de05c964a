// Two running instances of one app on one settings file: the real key-file
// store under the real launch code (the rest of the platform is doubles), and
// a second process that takes a mark of its own and is then killed.

#include <gtest/gtest.h>
#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "journey/launch_platform.hpp"
#include "ovjourney/gtk/key_file_store.hpp"
#include "ovjourney/testing/view_query.hpp"

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using gtk::KeyFileStore;

// Another instance of the app with a journey on screen: a process holding a
// mark on `path` until it is killed.
pid_t startOtherInstance(const std::string& path) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
    close(ready[0]);
    KeyFileStore store(path);
    const char answer = store.addPendingMark().ok() ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(ready[1]);
  char answer = 0;
  const bool told = pid > 0 && read(ready[0], &answer, 1) == 1;
  close(ready[0]);
  return told && answer == 'y' ? pid : -1;
}

std::size_t markFiles(const fs::path& marks) {
  std::size_t n = 0;
  if (!fs::exists(marks)) return 0;
  for (const auto& e : fs::directory_iterator(marks)) n += e.path().extension() == ".mark" ? 1 : 0;
  return n;
}

std::shared_ptr<std::vector<OvJourneyResult>> launch(LaunchPlatform& p, const std::string& code) {
  p.transport->script(testing::ScriptedTransport::json(200, LaunchPlatform::ssoReply("https://journey.example/sso?code=" + code)));
  auto results = std::make_shared<std::vector<OvJourneyResult>>();
  OvJourney::launch(OvCustomer("P1", "C1"), std::nullopt, p.root, {},
                    [results](OvJourneyResult r) { results->push_back(std::move(r)); });
  const std::size_t views = p.webViews.size();
  EXPECT_TRUE(p.runUntil([&] { return p.webViews.size() > views && !p.webViews.back()->loads.empty(); }));
  return results;
}

void closeJourney(LaunchPlatform& p) {
  ASSERT_NE(p.presenter->journeyScreen(), nullptr);
  ASSERT_TRUE(ui::press(p.presenter->journeyScreen()->parts.header, "Close"));
  p.ui->runUntilIdle();
}

TEST(PendingMarks, AnotherInstancesJourneyIsItsOwnUntilThatInstanceIsKilled) {
  gchar* tmp = g_dir_make_tmp("ovj-marks-XXXXXX", nullptr);
  const fs::path dir = tmp;
  g_free(tmp);
  const std::string path = (dir / "app.ini").string();
  const fs::path marks = path + ".marks";

  // Forked before this process starts threads of its own.
  const pid_t other = startOtherInstance(path);
  ASSERT_GT(other, 0);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
  } reaper{other};

  auto store = std::make_shared<KeyFileStore>(path);
  {
    LaunchPlatform p(store);
    ASSERT_TRUE(OvJourney::configure(OvEnvironment::uat(), "Acme", "client-1", "acme://loan-done",
                                     [](const OvSignRequest&, std::stop_token, auto done) { done(std::string("s")); },
                                     false, p.transport));
    EXPECT_FALSE(OvJourney::hasPendingJourney()) << "the other instance is alive";

    // This instance's journey ends; the other's mark stays.
    auto mine = launch(p, "mine");
    EXPECT_TRUE(OvJourney::hasPendingJourney());
    EXPECT_EQ(markFiles(marks), 2u);
    closeJourney(p);
    ASSERT_EQ(mine->size(), 1u);
    EXPECT_EQ(markFiles(marks), 1u);
    EXPECT_EQ(KeyFileStore(path).boolValue(OvJourney::pendingKey), std::optional<bool>(true))
        << "an older version sees the other instance's journey";
    EXPECT_FALSE(OvJourney::hasPendingJourney());
    std::vector<std::optional<OvJourneyResult>> nothing;
    OvJourney::resumePending(OvCustomer("P1", "C1"), p.root, {},
                             [&](std::optional<OvJourneyResult> r) { nothing.push_back(r); });
    p.ui->runUntilIdle();
    ASSERT_EQ(nothing.size(), 1u);
    EXPECT_EQ(nothing[0], std::nullopt);

    // The other instance is killed on its journey.
    ASSERT_EQ(kill(other, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    reaper.pid = -1;
    EXPECT_TRUE(OvJourney::hasPendingJourney());

    // Resumed here and ended: nothing is pending, in the file either.
    p.transport->script(testing::ScriptedTransport::json(200, LaunchPlatform::ssoReply("https://journey.example/sso?code=r")));
    std::vector<std::optional<OvJourneyResult>> resumed;
    OvJourney::resumePending(OvCustomer("P1", "C1"), p.root, {},
                             [&](std::optional<OvJourneyResult> r) { resumed.push_back(r); });
    ASSERT_TRUE(p.runUntil([&] { return p.webViews.size() == 2 && !p.webViews[1]->loads.empty(); }));
    closeJourney(p);
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_TRUE(resumed[0].has_value());
    EXPECT_FALSE(OvJourney::hasPendingJourney());
    EXPECT_EQ(markFiles(marks), 0u);
    EXPECT_EQ(KeyFileStore(path).boolValue(OvJourney::pendingKey), std::nullopt);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ov::test
