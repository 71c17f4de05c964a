#include <gtest/gtest.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace
