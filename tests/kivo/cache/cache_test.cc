/*
 * Tests the per-server, per-user file cache. Dir derives a private directory under XDG_CACHE_HOME,
 * or under HOME/.cache when that variable is empty. Put stores a JSON value stamped with the
 * current clock. Get returns the value only while it is younger than the maximum age the caller
 * passes, and Drop removes it. Each test gets a fresh temporary directory through the environment
 * guard, and advance pins the clock so ages are exact.
 */
#include "cache/cache.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/time.h"
#include "support/env.h"
#include "support/tempdir.h"

namespace cache {
namespace {

using std::chrono::minutes;
using testsupport::EnvGuard;

class CacheTest : public testing::Test {
 protected:
  // Clears the fixed clock that advance installs; without this, later tests in the binary would
  // keep reading a frozen time.
  void TearDown() override { base::SetClockForTest(nullptr); }

  // Moves the clock used for storing and judging ages.
  void advance(std::chrono::system_clock::duration d) {
    now_ += d;
    // Copies now_ into a local so the installed lambda holds a value, not a reference into the
    // fixture. Each call replaces the previous clock, and advance({}) freezes time at the
    // fixture's start without moving it.
    const auto at = now_;
    base::SetClockForTest([at] { return at; });
  }

  testsupport::TempDir dir_;
  // Declared after dir_ because members are built in declaration order, so the directory exists
  // before the variable names it.
  EnvGuard xdg_{"XDG_CACHE_HOME", dir_.Path().c_str()};
  std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
  const std::string server_ = "http://kivo.test";
};

TEST_F(CacheTest, DirectoryIsKeyedByServerHashAndUser) {
  auto d = Dir(server_, 42);
  ASSERT_TRUE(d) << d.error().Message();
  // The name is 12 hex digits of the server's hash, a dash and the user id.
  EXPECT_EQ(*d, dir_.Path() + "/kivo/0cebce1ce499-42");
  struct stat st {};
  ASSERT_EQ(::stat(d->c_str(), &st), 0);
  // Only the owner may open the directory, since it holds cached account data.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_NE(*Dir("http://other.test", 42), *d);
  // User 0 still gets its own suffix, "-0", and is not dropped.
  EXPECT_EQ(*Dir(server_, 0), dir_.Path() + "/kivo/0cebce1ce499-0");

  // An empty XDG_CACHE_HOME counts as unset, so the path falls back to HOME/.cache/kivo.
  EnvGuard noXdg("XDG_CACHE_HOME", "");
  EnvGuard home("HOME", dir_.Join("home").c_str());
  EXPECT_EQ(*Dir(server_, 1), dir_.Join("home/.cache/kivo/0cebce1ce499-1"));
}

// The digest is computed here rather than by a crypto library: the directory names must stay
// those of SHA-256 at every length where its padding changes (55/56 bytes, a full block, two).
TEST_F(CacheTest, DirectoryHashIsSHA256AtEveryPaddingLength) {
  struct Case {
    std::string server;
    std::string hash;  // the first 12 hex digits of the digest
  };
  // SHA-256 appends one 0x80 byte and an 8-byte length: 55+1+8 = 64 fills one block exactly, while
  // 56+1+8 = 65 spills into a second block. The lengths are chosen to sit on each side of that
  // edge and of the 64-byte block size.
  const Case cases[] = {
      {"", "e3b0c44298fc"},
      {"https://" + std::string(47, 'a'), "022edadffd01"},   // 55 bytes: padding fits
      {"https://" + std::string(48, 'a'), "cb29f99e6725"},   // 56: the length needs a block
      {"https://" + std::string(55, 'a'), "bdbe38af620c"},   // 63
      {"https://" + std::string(56, 'a'), "1296951ef6a6"},   // 64: one full block
      {"https://" + std::string(57, 'a'), "95442ddafcb6"},   // 65
      {"https://" + std::string(111, 'b'), "1b121044e5ba"},  // 119
      {"https://" + std::string(300, 'c'), "0b4e33e70c88"},  // 308
      {"https://bücher.test", "22fb2f1e012b"},               // bytes above 0x7f
  };
  for (const auto& c : cases) {
    // Traces by size so a failure names the length that broke.
    SCOPED_TRACE(c.server.size());
    auto d = Dir(c.server, 7);
    ASSERT_TRUE(d) << d.error().Message();
    EXPECT_EQ(*d, dir_.Path() + "/kivo/" + c.hash + "-7");
  }
}

TEST_F(CacheTest, ValuesExpireAfterTheirMaximumAge) {
  // Freezes the clock so the stored time and the first Get's judgement use the same instant.
  advance({});
  const base::Json value = {{"b", 1}, {"a", base::Json::array({"x"})}};
  Put(server_, 1, "tags", value);
  auto hit = Get(server_, 1, "tags", minutes(5));
  ASSERT_TRUE(hit);
  // Keys come back as b before a, so the value is stored and read without reordering.
  EXPECT_EQ(base::EncodeCompact(*hit), R"({"b":1,"a":["x"]})");

  // Six minutes later the same file misses with a five-minute limit but hits with a week's limit,
  // because age is judged at read time against each caller's own limit.
  advance(minutes(6));
  EXPECT_FALSE(Get(server_, 1, "tags", minutes(5)));                 // stale for the tag list
  EXPECT_TRUE(Get(server_, 1, "tags", std::chrono::hours(24 * 7)));  // fresh for a browser
  EXPECT_FALSE(Get(server_, 2, "tags", minutes(5)));                 // another user's directory
}

TEST_F(CacheTest, CorruptFilesAreMissesAndGetReplaced) {
  advance({});
  const std::string file = *Dir(server_, 1) + "/tags.json";
  // Empty, truncated, an unparsable time, a missing time and a non-object each read as a miss, not
  // as an error.
  for (const char* text : {"", "{", R"({"at":"yesterday","value":1})", R"({"value":1})", "[]"}) {
    SCOPED_TRACE(text);
    testsupport::WriteFile(file, text);
    EXPECT_FALSE(Get(server_, 1, "tags", minutes(5)));
  }
  // Put overwrites the broken file. The rewritten file is readable by its owner only (0600).
  Put(server_, 1, "tags", base::Json(3));
  EXPECT_EQ(*Get(server_, 1, "tags", minutes(5)), 3);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CacheTest, DisabledCacheNeitherReadsNorWritesButDrops) {
  // Written before caching is turned off, so there is something for Drop to remove.
  Put(server_, 1, "tags", base::Json(1));
  {
    EnvGuard off("KIVO_NO_CACHE", "1");
    EXPECT_FALSE(Get(server_, 1, "tags", minutes(5)));
    Put(server_, 1, "other", base::Json(2));
    Drop(server_, 1, "tags");
  }
  // "other" is absent, so the Put made while disabled wrote nothing. "tags" is absent too, so Drop
  // still removed it.
  EXPECT_FALSE(Get(server_, 1, "other", minutes(5)));
  EXPECT_FALSE(Get(server_, 1, "tags", minutes(5)));
}

TEST_F(CacheTest, UnwritableCacheIsSilent) {
  // A plain file where the kivo directory belongs makes the cache directory impossible to create.
  // Put and Drop must return quietly, and Get must report a miss.
  testsupport::WriteFile(dir_.Join("kivo"), "not a directory");
  Put(server_, 1, "tags", base::Json(1));
  EXPECT_FALSE(Get(server_, 1, "tags", minutes(5)));
  Drop(server_, 1, "tags");
}

}  // namespace
}  // namespace cache
