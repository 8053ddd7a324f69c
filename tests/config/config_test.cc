/*
 * Tests how the config path is chosen from the environment, loading with defaults, saving in a
 * fixed key order with private file modes, and load and save failures. The fixture points HOME at
 * a temporary directory and unsets the other variables, so Path and Load see only what each test
 * sets. A scoped EnvGuard changes a variable only for the rest of its block.
 */
#include "config/config.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/env.h"
#include "support/tempdir.h"

namespace config {
namespace {

using testsupport::EnvGuard;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Members start in declaration order, so dir_ exists before home_ reads its path.
class ConfigTest : public testing::Test {
 protected:
  testsupport::TempDir dir_;
  EnvGuard home_{"HOME", dir_.Path().c_str()};
  EnvGuard xdg_{"XDG_CONFIG_HOME", nullptr};
  EnvGuard cfg_{"KIVO_CONFIG", nullptr};
  EnvGuard server_{"KIVO_SERVER", nullptr};
};

// Gives only the permission bits. A stat failure is ignored, and the zero-initialised st then
// reads as mode 0.
int modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return static_cast<int>(st.st_mode & 0777);
}

TEST_F(ConfigTest, PathRules) {
  // The order of precedence is: KIVO_CONFIG, used as given; then
  // $XDG_CONFIG_HOME/kivo/config.json; then $HOME/.config/kivo/config.json. An empty
  // XDG_CONFIG_HOME counts as unset.
  EXPECT_EQ(*Path(), dir_.Path() + "/.config/kivo/config.json");
  {
    EnvGuard xdg("XDG_CONFIG_HOME", "/x/conf");
    EXPECT_EQ(*Path(), "/x/conf/kivo/config.json");
    EnvGuard cfg("KIVO_CONFIG", "/elsewhere/my.json");
    EXPECT_EQ(*Path(), "/elsewhere/my.json");  // used unchanged
  }
  EnvGuard emptyXdg("XDG_CONFIG_HOME", "");
  EXPECT_EQ(*Path(), dir_.Path() + "/.config/kivo/config.json");
}

TEST_F(ConfigTest, MissingFileGivesAFreshRecordWithTheDefaultServer) {
  // The file sits under directories that do not exist, yet Load still succeeds with a fresh
  // record.
  EnvGuard cfg("KIVO_CONFIG", dir_.Join("no/such/dir/config.json").c_str());
  auto f = Load();
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ(f->Server, "https://api.kivocloud.app");
  EXPECT_TRUE(f->AccessToken.empty());
  {
    EnvGuard server("KIVO_SERVER", "http://127.0.0.1:9");
    EXPECT_EQ(Load()->Server, "http://127.0.0.1:9");
  }
  // The first save makes the missing directories, private to the user.
  ASSERT_TRUE(f->Save());
  EXPECT_EQ(modeOf(dir_.Join("no")), 0700);
  EXPECT_EQ(modeOf(dir_.Join("no/such/dir")), 0700);
  EXPECT_EQ(modeOf(dir_.Join("no/such/dir/config.json")), 0600);
}

TEST_F(ConfigTest, KivoServerAppliesOnlyWhenTheFileHoldsNoServer) {
  const std::string path = dir_.Join("c.json");
  EnvGuard cfg("KIVO_CONFIG", path.c_str());
  EnvGuard server("KIVO_SERVER", "http://env:1");
  // KIVO_SERVER fills in the server only when the file has none; a stored server wins.
  WriteFile(path, "{}");
  EXPECT_EQ(Load()->Server, "http://env:1");
  WriteFile(path, R"({"server": "https://stored.example"})");
  EXPECT_EQ(Load()->Server, "https://stored.example");
}

TEST_F(ConfigTest, SaveWritesKeysInOrderWithoutFinalNewlineAndDropsUnknownKeys) {
  const std::string path = dir_.Join("c.json");
  EnvGuard cfg("KIVO_CONFIG", path.c_str());
  // The keys are scrambled and include an unknown "theme" and a user "extra". Save writes server,
  // access_token, refresh_token and user in that order with two-space indents, and drops both
  // unknown keys.
  WriteFile(path, R"({"user": {"id": 7, "username": "alice", "created_at": "2026-01-02T03:04:05.5Z",
    "updated_at": "2026-01-02T03:04:05+01:00", "extra": 1},
    "refresh_token": "r1", "theme": "dark", "access_token": "a1", "server": "http://s/"})");
  auto f = Load();
  ASSERT_TRUE(f) << f.error().Message();
  ASSERT_TRUE(f->Save());
  EXPECT_EQ(ReadFile(path), R"({
  "server": "http://s/",
  "access_token": "a1",
  "refresh_token": "r1",
  "user": {
    "id": 7,
    "username": "alice",
    "created_at": "2026-01-02T03:04:05.5Z",
    "updated_at": "2026-01-02T03:04:05+01:00"
  }
})");
  EXPECT_EQ(modeOf(path), 0600);

  // After ClearTokens only the server is written, so the user record goes along with the tokens.
  f->ClearTokens();
  EXPECT_EQ(f->Server, "http://s/");
  ASSERT_TRUE(f->Save());
  EXPECT_EQ(ReadFile(path), "{\n  \"server\": \"http://s/\"\n}");
}

TEST_F(ConfigTest, LoadErrors) {
  const std::string path = dir_.Join("c.json");
  EnvGuard cfg("KIVO_CONFIG", path.c_str());
  WriteFile(path, "{not json");
  auto bad = Load();
  ASSERT_FALSE(bad);
  // rfind at position 0 works as a starts-with check: the message must begin with "parse <path>:
  // ".
  EXPECT_EQ(bad.error().Message().rfind("parse " + path + ": ", 0), 0u) << bad.error().Message();

  // A server of the wrong JSON type also fails the load.
  WriteFile(path, R"({"server": 5})");
  ASSERT_FALSE(Load());

  // A directory in the way is a read error, not a missing file.
  EnvGuard dirCfg("KIVO_CONFIG", dir_.Path().c_str());
  auto dirErr = Load();
  ASSERT_FALSE(dirErr);
  // No "parse" in the message shows the failure came from reading, before any parsing.
  EXPECT_EQ(dirErr.error().Message().find("parse"), std::string::npos);
}

TEST_F(ConfigTest, FailedSaveLeavesTheOldFile) {
  const std::string path = dir_.Join("c.json");
  EnvGuard cfg("KIVO_CONFIG", path.c_str());
  WriteFile(path, R"({"server": "http://old"})");
  ASSERT_EQ(::mkdir((path + ".tmp").c_str(), 0700), 0);  // the temporary file cannot be made
  File f;
  f.Server = "http://new";
  // Save needs the path's ".tmp" sibling, which is now a directory, so it fails before touching
  // the target.
  EXPECT_FALSE(f.Save());
  EXPECT_EQ(ReadFile(path), R"({"server": "http://old"})");
}

}  // namespace
}  // namespace config
