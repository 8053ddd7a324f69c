#include "kivod/store/postgres.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kivod/store/schema.h"
#include "kivod/store/store.h"
#include "support/postgres.h"
#include "support/tempdir.h"

namespace kivodtest {
namespace {

namespace pg = kivod::pg;

TEST(PostgresTest, UrlsAndTheirShownForm) {
  EXPECT_TRUE(pg::IsUrl("postgres://db.example/kivo"));
  EXPECT_TRUE(pg::IsUrl("postgresql://kivo@10.0.0.5:5433/kivo?sslmode=require"));
  EXPECT_FALSE(pg::IsUrl("/var/lib/kivod/kivod.db"));
  EXPECT_FALSE(pg::IsUrl("postgres.db"));
  struct Case {
    std::string url;
    std::string shown;
  } cases[] = {
      {"postgresql://kivo:s3cret@db:5432/kivo", "postgresql://kivo:****@db:5432/kivo"},
      {"postgres://kivo:p@ss:word@db/kivo", "postgres://kivo:****@db/kivo"},
      {"postgresql://kivo@db/kivo?sslmode=require&password=x&connect_timeout=5",
       "postgresql://kivo@db/kivo?sslmode=require&password=****&connect_timeout=5"},
      {"postgresql://db:5432/kivo", "postgresql://db:5432/kivo"},
      {"postgresql:///kivo", "postgresql:///kivo"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pg::Redacted(c.url), c.shown) << c.url;
  }
}

TEST(PostgresTest, NumberedParametersOutsideQuotesAndComments) {
  struct Case {
    std::string sqlite;
    std::string postgres;
  } cases[] = {
      {"SELECT id FROM tags WHERE user_id = ?1 AND name = ?2",
       "SELECT id FROM tags WHERE user_id = $1 AND name = $2"},
      {"SELECT '?1', \"a?2\", ?3 -- ?4\n, ?5 /* ?6 */",
       "SELECT '?1', \"a?2\", $3 -- ?4\n, $5 /* ?6 */"},
      {"SELECT 'it''s ?1', ?2", "SELECT 'it''s ?1', $2"},
      {"SELECT ?10, ? ", "SELECT $10, ? "},
      {"SELECT 'open ?1", "SELECT 'open ?1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pg::Placeholders(c.sqlite), c.postgres) << c.sqlite;
  }
}

class PostgresServerFixture : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    server_ = testsupport::Postgres::Start(&why).release();
    ASSERT_NE(server_, nullptr) << why;
    url_ = new std::string(server_->CreateDatabase("store"));
  }
  static void TearDownTestSuite() {
    delete url_;
    delete server_;
  }
  static testsupport::Postgres* server_;
  static std::string* url_;
};
testsupport::Postgres* PostgresServerFixture::server_ = nullptr;
std::string* PostgresServerFixture::url_ = nullptr;

TEST_F(PostgresServerFixture, ParametersOfEveryKindRoundTrip) {
  auto conn = pg::Connection::Open(*url_);
  ASSERT_TRUE(conn) << conn.error().Message();
  ASSERT_TRUE(
      conn->Exec("CREATE TABLE t (n bigint, s text, b bytea, z text);"
                 "CREATE TABLE u (name text PRIMARY KEY)"));
  const unsigned char bytes[] = {0, 1, 0xff, 0, 'x'};
  std::string text = "it's \"quoted\", ?1, caf\xC3\xA9";
  kivod::Param params[] = {int64_t{-9007199254740993}, std::string_view(text), kivod::Blob(bytes),
                           nullptr};
  auto ins = conn->Run("INSERT INTO t VALUES (?1, ?2, ?3, ?4)", params);
  ASSERT_TRUE(ins) << ins.error().Message();
  EXPECT_EQ(ins->Changed(), 1);

  auto rows = conn->Run("SELECT n, s, encode(b, 'hex'), z FROM t WHERE s = ?1",
                        std::vector<kivod::Param>{std::string_view(text)});
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_EQ(rows->Count(), 1);
  EXPECT_EQ(rows->Int(0, 0), -9007199254740993);
  EXPECT_EQ(rows->Text(0, 1), text);
  EXPECT_EQ(rows->Text(0, 2), "0001ff0078");
  EXPECT_TRUE(rows->IsNull(0, 3));
  EXPECT_FALSE(rows->IsNull(0, 1));

  // A broken constraint is recognised as such, by the store's check too.
  std::vector<kivod::Param> name = {std::string_view("ada")};
  ASSERT_TRUE(conn->Run("INSERT INTO u VALUES (?1)", name));
  auto twice = conn->Run("INSERT INTO u VALUES (?1)", name);
  ASSERT_FALSE(twice);
  EXPECT_TRUE(pg::IsUniqueViolation(twice.error()));
  EXPECT_TRUE(kivod::IsUniqueViolation(twice.error()));
  auto syntax = conn->Run("SELEC 1");
  ASSERT_FALSE(syntax);
  EXPECT_FALSE(kivod::IsUniqueViolation(syntax.error()));
  EXPECT_NE(syntax.error().Message().find("syntax"), std::string::npos);
  // The connection is still good after a failed statement.
  auto count = conn->Run("SELECT count(*) FROM u");
  ASSERT_TRUE(count) << count.error().Message();
  EXPECT_EQ(count->Int(0, 0), 1);
}

TEST_F(PostgresServerFixture, TheStoreSaysPlainlyThatItKeepsItsDataInSQLite) {
  // Until its schema and statements speak PostgreSQL, a URL is refused before anything is
  // written, rather than failing half-way through a migration.
  std::string url = server_->CreateDatabase("untouched");
  auto store = kivod::Store::Open(url);
  ASSERT_FALSE(store);
  EXPECT_NE(store.error().Message().find("SQLite only"), std::string::npos)
      << store.error().Message();
  auto conn = pg::Connection::Open(url);
  ASSERT_TRUE(conn) << conn.error().Message();
  auto tables = conn->Run("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'");
  ASSERT_TRUE(tables) << tables.error().Message();
  EXPECT_EQ(tables->Int(0, 0), 0);
}

// The names of the tables the schema makes, on either backend.
std::vector<std::string> tables(kivod::Database& db) {
  std::vector<std::string> out;
  auto stmt =
      db.Query(db.Postgres() ? "SELECT tablename FROM pg_tables WHERE schemaname = 'public' "
                               "AND tablename <> 'schema_version'"
                             : "SELECT name FROM sqlite_master WHERE type = 'table' "
                               "AND name NOT LIKE 'sqlite_%' AND name NOT LIKE '%_fts%'");
  EXPECT_TRUE(stmt) << stmt.error().Message();
  EXPECT_TRUE(stmt->ForEach([&](kivod::Statement& s) { out.push_back(s.Text(0)); }));
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(PostgresServerFixture, TheSchemaMigratesOnceWhenSeveralStartAtOnceAndMatchesSQLite) {
  ASSERT_EQ(kivod::PostgresSchemaSteps(), kivod::SchemaVersion());
  std::string url = server_->CreateDatabase("migrated");
  std::vector<std::thread> starting;
  std::vector<std::string> errors(3);
  for (auto& error : errors) {
    starting.emplace_back([&url, &error] {
      auto db = kivod::Database::Open(url);
      if (!db) {
        error = db.error().Message();
        return;
      }
      if (auto st = kivod::Migrate(*db); !st) {
        error = st.error().Message();
      }
    });
  }
  for (auto& t : starting) {
    t.join();
  }
  for (const auto& error : errors) {
    EXPECT_EQ(error, "");
  }
  auto db = kivod::Database::Open(url);
  ASSERT_TRUE(db) << db.error().Message();
  auto version = db->QueryFirst("SELECT version FROM schema_version", {},
                                [](kivod::Statement& st) { return st.Int(0); });
  ASSERT_TRUE(version && *version) << "no version recorded";
  EXPECT_EQ(**version, kivod::SchemaVersion());
  auto rows = db->QueryFirst("SELECT count(*) FROM schema_version", {},
                             [](kivod::Statement& st) { return st.Int(0); });
  ASSERT_TRUE(rows && *rows);
  EXPECT_EQ(**rows, 1);
  EXPECT_TRUE(kivod::Migrate(*db));  // nothing left to do

  testsupport::TempDir dir;
  auto file = kivod::Database::Open(dir.Join("kivod.db"));
  ASSERT_TRUE(file) << file.error().Message();
  ASSERT_TRUE(kivod::Migrate(*file));
  EXPECT_EQ(tables(*db), tables(*file));

  // Names compare without regard to case, as on SQLite.
  ASSERT_TRUE(
      db->Run("INSERT INTO users (username, password_hash, created_at, updated_at) "
              "VALUES ('Ada', 'x', 1, 1)"));
  auto again = db->Run(
      "INSERT INTO users (username, password_hash, created_at, updated_at) "
      "VALUES ('ada', 'x', 1, 1)");
  ASSERT_FALSE(again);
  EXPECT_TRUE(kivod::IsUniqueViolation(again.error()));
  auto found =
      db->QueryFirst("SELECT username FROM users WHERE username = ?1", {std::string_view("ADA")},
                     [](kivod::Statement& st) { return st.Text(0); });
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(**found, "Ada");

  // A database from a newer kivod is left alone.
  ASSERT_TRUE(db->Run("UPDATE schema_version SET version = version + 1"));
  auto newer = kivod::Migrate(*db);
  ASSERT_FALSE(newer);
  EXPECT_NE(newer.error().Message().find("newer than this kivod"), std::string::npos);
}

TEST_F(PostgresServerFixture, AConnectionThatFailsNeverShowsThePassword) {
  std::string url = "postgresql://kivo:hunter2@127.0.0.1:" + std::to_string(server_->Port()) +
                    "/no_such_database";
  auto conn = pg::Connection::Open(url);
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().Message().find("hunter2"), std::string::npos) << conn.error().Message();
  EXPECT_NE(conn.error().Message().find("no_such_database"), std::string::npos)
      << conn.error().Message();
}

}  // namespace
}  // namespace kivodtest
