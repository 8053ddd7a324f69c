#include "kivod/store/store.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "apitypes/entry.h"
#include "kivod/auth/auth.h"
#include "kivod/auth/crypto.h"
#include "kivod/store/database.h"
#include "kivod/store/entries.h"
#include "kivod/store/schema.h"
#include "service.h"
#include "support/tempdir.h"

namespace kivod {
namespace {

// Writes each byte as two lowercase hex digits, high nibble first, so byte 0x3c becomes "3c" and
// the output is twice the hash's length.
std::string hex(const TokenHash& h) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : h) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Everything SQLite has written for the database so far, main file and log.
std::string databaseBytes(const std::string& path) {
  // The log is read too because rows committed while the connection stays open may sit only in the
  // -wal file, so a search of the main file alone could miss them.
  return testsupport::ReadFile(path) + testsupport::ReadFile(path + "-wal");
}

TEST(TokenTest, NewTokensAreLongRandomAndURLSafe) {
  std::string a = NewToken();
  std::string b = NewToken();
  // Two tokens in a row that differ is only a weak check of randomness; the loop checks that each
  // has the set length and uses just letters, digits, '-' and '_'.
  EXPECT_NE(a, b);
  for (const auto& t : {a, b}) {
    EXPECT_EQ(t.size(), kTokenLength);
    EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](char c) {
      // The cast to unsigned char keeps isalnum defined for bytes above 127, which a plain char
      // may hold as negative.
      return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    })) << t;
  }
}

TEST(TokenTest, HashIsSHA256OfTheTokenText) {
  // Compared through hex() so that a failure prints both digests as readable text.
  EXPECT_EQ(hex(HashToken("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(PasswordTest, VerifiesOnlyTheHashedPassword) {
  // MinimumCost keeps hashing fast in tests; the result carries an error in place of a hash when
  // hashing fails, hence the ASSERT with its message.
  auto hash = HashPassword("correct horse", MinimumCost());
  ASSERT_TRUE(hash) << hash.error().Message();
  // The argon2id prefix shows the stored value is an encoded hash that names its own scheme, not
  // the password itself.
  EXPECT_TRUE(hash->starts_with("$argon2id$")) << *hash;
  EXPECT_TRUE(VerifyPassword(*hash, "correct horse"));
  // A one-letter case change, an empty password and a stored value that is no hash must each yield
  // false.
  EXPECT_FALSE(VerifyPassword(*hash, "correct horsE"));
  EXPECT_FALSE(VerifyPassword(*hash, ""));
  EXPECT_FALSE(VerifyPassword("not a hash", "correct horse"));
}

TEST(StoreTest, KeepsTokensOnlyAsHashesAndFindsThemByHash) {
  kivodtest::TestService svc;
  svc.AddUser("alice", "password-1");
  auto tokens = svc.Login("alice", "password-1");
  std::string access = tokens["access_token"];
  std::string refresh = tokens["refresh_token"];

  // Searches the raw bytes of the database and its log for the plain tokens and password; none may
  // appear, because only their hashes are stored.
  std::string bytes = databaseBytes(svc.DatabasePath());
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find(access), std::string::npos);
  EXPECT_EQ(bytes.find(refresh), std::string::npos);
  EXPECT_EQ(bytes.find("password-1"), std::string::npos);

  Time now = svc.GetClock().Now();
  // Lookup is by the token's hash, at the manual clock's time, so expiry is judged against the
  // same clock that issued the token.
  auto user_id = svc.GetStore().UserForAccessToken(HashToken(access), now);
  ASSERT_TRUE(user_id) << user_id.error().Message();
  // The first user created in a fresh database gets id 1.
  EXPECT_EQ(*user_id, std::optional<int64_t>(1));
  // The refresh token's hash, offered as an access token, finds no user (nullopt) without being an
  // error, so the two kinds of token stay apart.
  auto by_refresh_text = svc.GetStore().UserForAccessToken(HashToken(refresh), now);
  ASSERT_TRUE(by_refresh_text);
  EXPECT_EQ(*by_refresh_text, std::nullopt);
}

TEST(StoreTest, NamesAreUniqueRegardlessOfCase) {
  testsupport::TempDir dir;
  auto store = Store::Open(dir.Join("k.db"));
  ASSERT_TRUE(store) << store.error().Message();
  Time now = FromUnixMillis(1'000);
  ASSERT_TRUE((*store)->CreateUser("alice", std::nullopt, "h", now));
  // "Alice" differs from "alice" only in case, so it counts as a duplicate; the message keeps the
  // name as it was given.
  auto again = (*store)->CreateUser("Alice", std::nullopt, "h", now);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(ErrUserExists));
  EXPECT_EQ(again.error().Message(), "user \"Alice\" already exists");
  // Credential lookup also ignores case but returns the name as first stored; the outer check is
  // the Result, the inner one the optional.
  auto creds = (*store)->FindCredentials("ALICE");
  ASSERT_TRUE(creds);
  ASSERT_TRUE(*creds);
  EXPECT_EQ((*creds)->user.username, "alice");
}

TEST(StoreTest, RemovingAUserEndsItsSessions) {
  kivodtest::TestService svc;
  svc.AddUser("alice", "password-1");
  auto tokens = svc.Login("alice", "password-1");
  // The first removal succeeds; a second one reports ErrNoSuchUser rather than succeeding
  // silently.
  ASSERT_TRUE(svc.GetStore().RemoveUser("alice"));
  auto gone = svc.GetStore().RemoveUser("alice");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().Is(ErrNoSuchUser));

  // Both tokens issued before the removal are refused with 401, so removing a user must also
  // invalidate its sessions.
  EXPECT_EQ(svc.Get("/v1/auth/me", tokens["access_token"].get<std::string>())->status, 401);
  EXPECT_EQ(svc.Post("/v1/auth/refresh", {{"refresh_token", tokens["refresh_token"]}})->status,
            401);
}

TEST(SchemaTest, CreatesTheLatestVersionOnceAndRefusesNewerFiles) {
  testsupport::TempDir dir;
  std::string path = dir.Join("k.db");
  {
    // The first open creates the schema at the latest version; the enclosing scope closes the
    // store so the next open reads the file afresh.
    auto store = Store::Open(path);
    ASSERT_TRUE(store) << store.error().Message();
    ASSERT_TRUE((*store)->CreateUser("alice", std::nullopt, "h", FromUnixMillis(0)));
  }
  {
    auto store = Store::Open(path);  // reopening migrates nothing and keeps the data
    ASSERT_TRUE(store) << store.error().Message();
    auto users = (*store)->ListUsers();
    ASSERT_TRUE(users);
    EXPECT_EQ(users->size(), 1u);
  }
  {
    // Opens the file below Store to read user_version and then set it one past SchemaVersion, as a
    // file from a newer program would carry.
    auto db = Database::Open(path);
    ASSERT_TRUE(db);
    auto stmt = db->Query("PRAGMA user_version");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(*stmt->Step());
    EXPECT_EQ(stmt->Int(0), SchemaVersion());
    ASSERT_TRUE(db->Exec("PRAGMA user_version = " + std::to_string(SchemaVersion() + 1)));
  }
  // Open must refuse a file whose schema version it does not know.
  auto store = Store::Open(path);
  ASSERT_FALSE(store);
  EXPECT_NE(store.error().Message().find("is newer than this kivod supports"), std::string::npos)
      << store.error().Message();
}

TEST(SchemaTest, UpgradesAFileOfTheVersionBeforeTheListIndexes) {
  testsupport::TempDir dir;
  std::string path = dir.Join("k.db");
  // The three indexes that the upgrade from version 2 must create again.
  const char* kIndexes[] = {"entries_user_kind_created", "entries_user_kind_done_created",
                            "entries_user_kind_favorite_created"};
  int64_t user_id = 0;
  {
    auto store = Store::Open(path);
    ASSERT_TRUE(store) << store.error().Message();
    auto user = (*store)->CreateUser("alice", std::nullopt, "h", FromUnixMillis(0));
    ASSERT_TRUE(user);
    user_id = user->id;
    apitypes::CreateEntryRequest req;
    req.kind = "todo";
    req.title = "kept";
    // An entry written before the file is turned back must survive the upgrade and still be listed
    // afterwards.
    ASSERT_TRUE((*store)->WithDatabase(
        [&](Database& db) { return CreateEntry(db, user_id, req, FromUnixMillis(0)); }));
  }
  {
    // The file as the version before wrote it.
    auto db = Database::Open(path);
    ASSERT_TRUE(db);
    for (const char* index : kIndexes) {
      // Dropping these indexes and the later tables and setting user_version to 2 rebuilds the
      // older layout, so the migration has to create them all again.
      ASSERT_TRUE(db->Exec(std::string("DROP INDEX ") + index));
    }
    // Nor had it the feed reader's tables or the retired refresh tokens, which came later still.
    for (const char* table : {"feed_articles", "feed_favorites", "feed_reads", "feed_sources",
                              "rotated_refresh_tokens"}) {
      ASSERT_TRUE(db->Exec(std::string("DROP TABLE ") + table));
    }
    ASSERT_TRUE(db->Exec("PRAGMA user_version = 2"));
  }
  auto store = Store::Open(path);
  ASSERT_TRUE(store) << store.error().Message();
  // Inside the store's own connection, checks that the version is now current and counts the three
  // indexes by name through bound parameters.
  auto found = (*store)->WithDatabase([&](Database& db) -> base::Result<int64_t> {
    auto stmt = db.Query("PRAGMA user_version");
    if (!stmt) {
      return stmt.error();
    }
    EXPECT_TRUE(*stmt->Step());
    EXPECT_EQ(stmt->Int(0), SchemaVersion());
    return CountRows(db,
                     "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                     "(?1, ?2, ?3)",
                     {kIndexes[0], kIndexes[1], kIndexes[2]});
  });
  ASSERT_TRUE(found) << found.error().Message();
  // A count of 3 means every dropped index was created again.
  EXPECT_EQ(*found, 3);
  EntryFilter filter;
  filter.kind = "todo";
  filter.done = false;
  // A list query after the upgrade must still find the entry that was written before it.
  auto page =
      (*store)->WithDatabase([&](Database& db) { return ListEntries(db, user_id, filter, 10, 0); });
  ASSERT_TRUE(page) << page.error().Message();
  ASSERT_EQ(page->items.size(), 1u);
  EXPECT_EQ(page->items[0].title, "kept");
}

TEST(SchemaTest, OpeningAFileThatIsNoDatabaseFails) {
  testsupport::TempDir dir;
  // 4096 bytes of 'x' carry no SQLite header, so opening fails and the error names the "open
  // database" step.
  testsupport::WriteFile(dir.Join("k.db"), std::string(4096, 'x'));
  auto store = Store::Open(dir.Join("k.db"));
  ASSERT_FALSE(store);
  EXPECT_NE(store.error().Message().find("open database"), std::string::npos)
      << store.error().Message();
}

}  // namespace
}  // namespace kivod
