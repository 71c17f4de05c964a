#include <gtest/gtest.h>
#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ovjourney/gtk/key_file_store.hpp"

namespace {

namespace fs = std::filesystem;
using ov::PendingMarkChange;
using ov::gtk::KeyFileStore;

class KeyFileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* dir = g_dir_make_tmp("ovj-store-XXXXXX", nullptr);
    dir_ = dir;
    g_free(dir);
    // A folder that does not exist yet: the store makes it.
    path_ = (dir_ / "nested" / "settings.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string path_;
};

TEST_F(KeyFileStoreTest, ValuesSurviveIntoANewStoreAndRemovalMakesThemAbsent) {
  KeyFileStore first(path_);
  EXPECT_EQ(first.boolValue("ov_journey_sdk.pending"), std::nullopt);
  first.setBool("ov_journey_sdk.pending", true);
  first.setBool("other", false);

  KeyFileStore second(path_);  // as after a restart
  EXPECT_EQ(second.boolValue("ov_journey_sdk.pending"), std::optional<bool>(true));
  EXPECT_EQ(second.boolValue("other"), std::optional<bool>(false));

  second.remove("ov_journey_sdk.pending");
  EXPECT_EQ(KeyFileStore(path_).boolValue("ov_journey_sdk.pending"), std::nullopt);
  EXPECT_EQ(KeyFileStore(path_).boolValue("other"), std::optional<bool>(false));
  second.remove("never-set");  // harmless
}

TEST_F(KeyFileStoreTest, WritesLeaveOnlyTheSettingsFileBehind) {
  KeyFileStore store(path_);
  for (int i = 0; i < 20; ++i) store.setBool("k", i % 2 == 0);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(path_).parent_path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"settings.ini"});
  EXPECT_EQ(store.boolValue("k"), std::optional<bool>(false));
}

// The mark is kept for a journey the app did not see end: it must be in the
// file once set, even when the app then dies at once.
TEST_F(KeyFileStoreTest, AValueSetJustBeforeTheAppCrashesIsThereAfterwards) {
  KeyFileStore(path_).setBool("other", false);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    KeyFileStore(path_).setBool("ov_journey_sdk.pending", true);
    std::abort();
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  KeyFileStore after(path_);
  EXPECT_EQ(after.boolValue("ov_journey_sdk.pending"), std::optional<bool>(true));
  EXPECT_EQ(after.boolValue("other"), std::optional<bool>(false));
}

TEST_F(KeyFileStoreTest, AFolderThatCannotBeMadeLeavesValuesUnsetWithoutHarm) {
  // The settings folder's place is taken by a plain file.
  std::ofstream(dir_ / "nested") << "not a folder";
  KeyFileStore store(path_);
  store.setBool("ov_journey_sdk.pending", true);
  store.remove("ov_journey_sdk.pending");
  EXPECT_EQ(store.boolValue("ov_journey_sdk.pending"), std::nullopt);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"nested"});
}

TEST_F(KeyFileStoreTest, DamagedFileReadsAsUnsetAndTheNextWriteRepairsIt) {
  fs::create_directories(fs::path(path_).parent_path());
  std::ofstream(path_) << "\x01\x02 not a key file [[[\n";
  KeyFileStore store(path_);
  EXPECT_EQ(store.boolValue("ov_journey_sdk.pending"), std::nullopt);
  store.setBool("ov_journey_sdk.pending", true);
  EXPECT_EQ(KeyFileStore(path_).boolValue("ov_journey_sdk.pending"), std::optional<bool>(true));
}

TEST_F(KeyFileStoreTest, NonBooleanValueReadsAsUnset) {
  fs::create_directories(fs::path(path_).parent_path());
  std::ofstream(path_) << "[ovjourney]\nov_journey_sdk.pending=maybe\n";
  EXPECT_EQ(KeyFileStore(path_).boolValue("ov_journey_sdk.pending"), std::nullopt);
}

// Ends the test process when a scope is not left in time: a store call that
// blocks (opening a FIFO, say) fails the test instead of hanging it.
class Watchdog {
 public:
  explicit Watchdog(std::string what)
      : thread_([this, what = std::move(what)] {
          std::unique_lock lock(mu_);
          if (!cv_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) {
            std::fprintf(stderr, "store call blocked: %s\n", what.c_str());
            std::_Exit(3);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// Root writes through any permission: as root, a read-only folder is tested
// with the effective user of nobody.
struct Unprivileged {
  Unprivileged() : root(geteuid() == 0) {
    if (root) {
      EXPECT_EQ(seteuid(65534), 0);
    }
  }
  ~Unprivileged() {
    if (root) {
      EXPECT_EQ(seteuid(0), 0);
    }
  }
  bool root;
};

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A journey's mark on a settings path that is not a writable regular file:
// every call returns at once, nothing that is there is written over, and what
// could not be written is said.
TEST_F(KeyFileStoreTest, WhatCannotBeWrittenIsReportedAndNeverWaitedOnOrWrittenOver) {
  const fs::path folder = fs::path(path_).parent_path();
  const std::string marked = "[ovjourney]\nov_journey_sdk.pending=true\n";
  std::string oversize = marked;
  while (oversize.size() <= KeyFileStore::kMaxFileSize) oversize += "# padding padding padding padding padding\n";
  struct Case {
    std::string name;
    std::function<void()> make;
    std::function<bool()> unchanged;
    std::optional<bool> reads;
    std::vector<std::string> leftovers;
    std::string addProblem;       // part of what adding a mark reports
    std::string leftoverProblem;  // part of what removing the leftovers reports
    bool readOnly = false;
  };
  const std::vector<Case> cases = {
      {"FIFO", [&] { ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0); }, [&] { return fs::is_fifo(path_); },
       std::nullopt, {}, "is not a regular file", ""},
      {"directory", [&] { fs::create_directory(path_); }, [&] { return fs::is_directory(path_); }, std::nullopt,
       {}, "is not a regular file", ""},
      {"larger than 64 KB", [&] { std::ofstream(path_) << oversize; }, [&] { return contents(path_) == oversize; },
       std::nullopt, {}, "is larger than 64 KB", ""},
      {"read-only folder with an older version's mark",
       [&] {
         std::ofstream(path_) << marked;
         fs::permissions(dir_, fs::perms(0755));
         fs::permissions(folder, fs::perms(0555));
       },
       [&] { return contents(path_) == marked; }, true, {"older-version.mark"}, "cannot make the folder",
       "cannot write in", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    c.make();
    {
      Watchdog watchdog(c.name);
      std::optional<Unprivileged> user;
      if (c.readOnly) user.emplace();
      KeyFileStore store(path_);
      EXPECT_EQ(store.boolValue("ov_journey_sdk.pending"), c.reads);
      const std::vector<std::string> leftovers = store.leftoverPendingMarks();
      EXPECT_EQ(leftovers, c.leftovers);
      // A journey resumed and ended.
      const PendingMarkChange added = store.addPendingMark();
      EXPECT_NE(added.problem.find(c.addProblem), std::string::npos) << added.problem;
      EXPECT_FALSE(added.ok());
      EXPECT_TRUE(store.holdsPendingMark()) << "the journey is this process's even when not written";
      EXPECT_EQ(store.removePendingMark(added.id).problem, "");
      EXPECT_FALSE(store.holdsPendingMark());
      const PendingMarkChange removed = store.removeLeftoverPendingMarks(leftovers);
      if (c.leftoverProblem.empty()) {
        EXPECT_TRUE(removed.ok()) << removed.problem;
      } else {
        EXPECT_NE(removed.problem.find(c.leftoverProblem), std::string::npos) << removed.problem;
      }
      store.setBool("other", true);
      store.remove("ov_journey_sdk.pending");
      EXPECT_EQ(store.boolValue("ov_journey_sdk.pending"), c.reads);
    }
    EXPECT_TRUE(c.unchanged());
    fs::permissions(folder, fs::perms(0700));
  }
}

// Older versions read only the boolean: it stands while any mark does. A
// boolean that an older version left is a leftover of its own, through this
// process's journeys, until it is removed as one.
TEST_F(KeyFileStoreTest, TheBooleanForOlderVersionsStandsWhileAnyMarkDoes) {
  KeyFileStore store(path_);
  const PendingMarkChange first = store.addPendingMark();
  ASSERT_TRUE(first.ok()) << first.problem;
  EXPECT_EQ(KeyFileStore(path_).boolValue("ov_journey_sdk.pending"), std::optional<bool>(true));
  EXPECT_TRUE(store.leftoverPendingMarks().empty());
  ASSERT_TRUE(store.removePendingMark(first.id).ok());
  EXPECT_EQ(KeyFileStore(path_).boolValue("ov_journey_sdk.pending"), std::nullopt);

  std::ofstream(path_) << "[ovjourney]\nov_journey_sdk.pending=true\n";
  const std::vector<std::string> older{"older-version.mark"};
  EXPECT_EQ(store.leftoverPendingMarks(), older);
  const PendingMarkChange mine = store.addPendingMark();
  ASSERT_TRUE(mine.ok()) << mine.problem;
  EXPECT_EQ(store.leftoverPendingMarks(), older);
  ASSERT_TRUE(store.removePendingMark(mine.id).ok());
  EXPECT_EQ(store.leftoverPendingMarks(), older);
  EXPECT_EQ(KeyFileStore(path_).boolValue("ov_journey_sdk.pending"), std::optional<bool>(true));
  ASSERT_TRUE(store.removeLeftoverPendingMarks(older).ok());
  EXPECT_TRUE(store.leftoverPendingMarks().empty());
  EXPECT_EQ(KeyFileStore(path_).boolValue("ov_journey_sdk.pending"), std::nullopt);
}

// Settings kept elsewhere behind a link: a write replaces the file the link
// names, and the link stays.
TEST_F(KeyFileStoreTest, AWriteThroughALinkKeepsTheLink) {
  const fs::path real = dir_ / "real" / "settings.ini";
  fs::create_directories(real.parent_path());
  fs::create_directories(fs::path(path_).parent_path());
  std::ofstream(real) << "[ovjourney]\nother=false\n";
  fs::create_symlink(real, path_);
  KeyFileStore store(path_);
  store.setBool("ov_journey_sdk.pending", true);
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(KeyFileStore(real.string()).boolValue("ov_journey_sdk.pending"), std::optional<bool>(true));
  EXPECT_EQ(KeyFileStore(real.string()).boolValue("other"), std::optional<bool>(false));
}

// The default file belongs to the host app: two apps never share a mark.
TEST_F(KeyFileStoreTest, DefaultFileIsTheHostAppsOwn) {
  const std::string config = (dir_ / "config").string();
  g_setenv("XDG_CONFIG_HOME", config.c_str(), TRUE);
  // GLib reads the folder once per process; writes below happen only when it
  // is ours, so no test touches the real settings.
  const bool configIsOurs = std::string(g_get_user_config_dir()) == config;

  const char* before = g_get_prgname();
  const std::string savedName = before ? before : "";
  g_set_prgname("partner/../cli");  // no id may leave the folder
  EXPECT_EQ(KeyFileStore::hostAppId(), "partner_.._cli");
  KeyFileStore byProgram;  // no GApplication: the program name
  EXPECT_EQ(fs::path(byProgram.path()).filename(), "partner_.._cli.ini");
  EXPECT_EQ(fs::path(byProgram.path()).parent_path().filename(), "ovjourney");

  // A store made before the app: its file is settled when first used.
  KeyFileStore madeEarly;
  GApplication* app = g_application_new("com.example.Broker", G_APPLICATION_DEFAULT_FLAGS);
  g_application_set_default(app);
  EXPECT_EQ(KeyFileStore::hostAppId(), "com.example.Broker");
  EXPECT_EQ(fs::path(madeEarly.path()).filename(), "com.example.Broker.ini");
  EXPECT_EQ(fs::path(madeEarly.path()).parent_path(), fs::path(byProgram.path()).parent_path());

  if (configIsOurs) {
    byProgram.setBool("ov_journey_sdk.pending", true);
    EXPECT_EQ(madeEarly.boolValue("ov_journey_sdk.pending"), std::nullopt) << "another app's mark";
    madeEarly.setBool("ov_journey_sdk.pending", true);
    madeEarly.remove("ov_journey_sdk.pending");
    // The program's mark is untouched by the app clearing its own.
    EXPECT_EQ(KeyFileStore(byProgram.path()).boolValue("ov_journey_sdk.pending"), std::optional<bool>(true));
  }

  g_application_set_default(nullptr);
  g_object_unref(app);
  if (!savedName.empty()) g_set_prgname(savedName.c_str());
  g_unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
