#include <gtest/gtest.h>
#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ovjourney/gtk/key_file_store.hpp"

namespace {

namespace fs = std::filesystem;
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
