/*
 * Tests the config record: where its file lives, loading it with defaults and environment
 * overrides, and saving it as ordered, private JSON through a temporary file. ConfigTest points
 * HOME at a fresh directory and clears XDG_CONFIG_HOME, KIVO_CONFIG and KIVO_SERVER, so each test
 * starts from the home default; the guards restore them afterwards. Other tests shrink the file
 * size limit, plant a file or symlink at the temporary name, or run two writers at once.
 */
#include "config/config.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/env.h"
#include "support/tempdir.h"

namespace config {
namespace {

using testsupport::EnvGuard;
using testsupport::ReadFile;
using testsupport::WriteFile;

class ConfigTest : public testing::Test {
 protected:
  testsupport::TempDir dir_;
  // Declared after dir_ because members are built in declaration order, so the directory exists
  // when its path is read here.
  EnvGuard home_{"HOME", dir_.Path().c_str()};
  EnvGuard xdg_{"XDG_CONFIG_HOME", nullptr};
  EnvGuard cfg_{"KIVO_CONFIG", nullptr};
  EnvGuard server_{"KIVO_SERVER", nullptr};
};

// The names in dir, sorted.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps only the permission bits; a failed stat leaves the zeroed struct, so a missing path reads
// as mode 0.
int modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return static_cast<int>(st.st_mode & 0777);
}

// Precedence: KIVO_CONFIG as given, then XDG_CONFIG_HOME/kivo/config.json, then
// HOME/.config/kivo/config.json. An empty XDG_CONFIG_HOME counts as unset.
TEST_F(ConfigTest, PathRules) {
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

// A missing file is not an error: Load gives an empty record with the default server, or with
// KIVO_SERVER when that is set.
TEST_F(ConfigTest, MissingFileGivesAFreshRecordWithTheDefaultServer) {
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

// KIVO_SERVER fills only a server the file does not hold: an empty object takes it, and a stored
// server wins.
TEST_F(ConfigTest, KivoServerAppliesOnlyWhenTheFileHoldsNoServer) {
  const std::string path = dir_.Join("c.json");
  EnvGuard cfg("KIVO_CONFIG", path.c_str());
  EnvGuard server("KIVO_SERVER", "http://env:1");
  WriteFile(path, "{}");
  EXPECT_EQ(Load()->Server, "http://env:1");
  WriteFile(path, R"({"server": "https://stored.example"})");
  EXPECT_EQ(Load()->Server, "https://stored.example");
}

// Save writes server, access_token, refresh_token and user in that order, with a two-space indent
// and no trailing newline, and drops keys it does not know. Timestamp fractions and offsets come
// back as they were written. After ClearTokens only the server is written.
TEST_F(ConfigTest, SaveWritesKeysInOrderWithoutFinalNewlineAndDropsUnknownKeys) {
  const std::string path = dir_.Join("c.json");
  EnvGuard cfg("KIVO_CONFIG", path.c_str());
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

  f->ClearTokens();
  EXPECT_EQ(f->Server, "http://s/");
  ASSERT_TRUE(f->Save());
  EXPECT_EQ(ReadFile(path), "{\n  \"server\": \"http://s/\"\n}");
}

// Bad JSON gives an error that starts with parse and the path, and a server of the wrong type also
// fails.
TEST_F(ConfigTest, LoadErrors) {
  const std::string path = dir_.Join("c.json");
  EnvGuard cfg("KIVO_CONFIG", path.c_str());
  WriteFile(path, "{not json");
  auto bad = Load();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message().rfind("parse " + path + ": ", 0), 0u) << bad.error().Message();

  WriteFile(path, R"({"server": 5})");
  ASSERT_FALSE(Load());

  // A directory in the way is a read error, not a missing file.
  EnvGuard dirCfg("KIVO_CONFIG", dir_.Path().c_str());
  auto dirErr = Load();
  ASSERT_FALSE(dirErr);
  EXPECT_EQ(dirErr.error().Message().find("parse"), std::string::npos);
}

TEST_F(ConfigTest, FailedSaveLeavesTheOldFile) {
  const std::string path = dir_.Join("c.json");
  EnvGuard cfg("KIVO_CONFIG", path.c_str());
  WriteFile(path, R"({"server": "http://old"})");
  // The new file cannot be written in full: writes past 8 bytes fail (even for root).
  struct sigaction ignore {
  }, oldAction{};
  // SIGXFSZ is ignored so that crossing RLIMIT_FSIZE makes the write return an error instead of
  // ending the process; the old limit and handler are restored right after Save.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &oldAction), 0);
  struct rlimit oldLimit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
  struct rlimit small = oldLimit;
  small.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  File f;
  f.Server = "http://new";
  const base::Status st = f.Save();
  ::setrlimit(RLIMIT_FSIZE, &oldLimit);
  ::sigaction(SIGXFSZ, &oldAction, nullptr);
  EXPECT_FALSE(st);
  // The old file is untouched, so the new bytes went somewhere else, and the target is replaced
  // only when the write succeeds.
  EXPECT_EQ(ReadFile(path), R"({"server": "http://old"})");
  EXPECT_EQ(entries(dir_.Path()), std::vector<std::string>{"c.json"});  // no temporary file left
}

// Save must not reuse a file at the temporary name: a leftover stays as it was and a symlink there
// is not followed. Both times the config ends up at mode 0600 with the new token.
TEST_F(ConfigTest, SaveNeverWritesThroughAFileLeftAtTheTemporaryName) {
  const std::string path = dir_.Join("c.json");
  const std::string outside = dir_.Join("outside");
  EnvGuard cfg("KIVO_CONFIG", path.c_str());
  File f;
  f.Server = "http://s";
  f.AccessToken = "secret";

  // A leftover that others may read: reusing it would give the new file its mode.
  WriteFile(path + ".tmp", "leftover", 0644);
  ASSERT_TRUE(f.Save());
  EXPECT_EQ(modeOf(path), 0600);
  EXPECT_EQ(Load()->AccessToken, "secret");
  EXPECT_EQ(ReadFile(path + ".tmp"), "leftover");

  // A link to a file elsewhere: the tokens must not land there.
  ASSERT_EQ(::unlink((path + ".tmp").c_str()), 0);
  WriteFile(outside, "outside", 0644);
  ASSERT_EQ(::symlink(outside.c_str(), (path + ".tmp").c_str()), 0);
  f.AccessToken = "secret2";
  ASSERT_TRUE(f.Save());
  EXPECT_EQ(modeOf(path), 0600);
  EXPECT_EQ(Load()->AccessToken, "secret2");
  EXPECT_EQ(ReadFile(outside), "outside");
}

TEST_F(ConfigTest, ConcurrentSavesNeverMixTheirBytes) {
  const std::string path = dir_.Join("c.json");
  EnvGuard cfg("KIVO_CONFIG", path.c_str());
  // Two writers of different lengths: a shared temporary file would leave the tail of the
  // longer record behind the shorter one.
  File a;
  a.Server = "http://a";
  a.AccessToken = std::string(4000, 'a');
  File b;
  b.Server = "http://b";
  std::atomic<bool> failed{false};
  auto save = [&](const File& f) {
    for (int i = 0; i < 200; ++i) {
      if (!f.Save()) {
        failed = true;
      }
    }
  };
  // std::cref hands each thread a reference, and both records outlive the joins.
  std::thread ta(save, std::cref(a)), tb(save, std::cref(b));
  for (int i = 0; i < 200; ++i) {
    // Empty reads are skipped; a non-empty one is matched against the whole encoding of the writer
    // whose server it names.
    if (auto text = testsupport::ReadFile(path); !text.empty()) {
      const std::string want = text.find("http://a") != std::string::npos ? Encode(a) : Encode(b);
      EXPECT_EQ(text, want);
    }
  }
  ta.join();
  tb.join();
  EXPECT_FALSE(failed);
  const std::string last = ReadFile(path);
  EXPECT_TRUE(last == Encode(a) || last == Encode(b)) << last;
  // No temporary file remains after 400 saves from two threads.
  EXPECT_EQ(entries(dir_.Path()), std::vector<std::string>{"c.json"});
}

}  // namespace
}  // namespace config
