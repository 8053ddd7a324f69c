#include "kivod/store/database.h"

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace kivod {
namespace {

// A database of one table t(n) with a writer and two readers.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = Database::Open(dir_.Join("d.db"));
    ASSERT_TRUE(db) << db.error().Message();
    db_.emplace(std::move(*db));
    ASSERT_TRUE(db_->Exec("CREATE TABLE t (n INTEGER NOT NULL)"));
    ASSERT_TRUE(db_->OpenReaders(2));
  }

  int64_t count(Database& db) {
    auto n = db.QueryFirst("SELECT count(*) FROM t", {}, [](Statement& s) { return s.Int(0); });
    EXPECT_TRUE(n) << n.error().Message();
    return n && *n ? **n : -1;
  }

  testsupport::TempDir dir_;
  std::optional<Database> db_;
};

TEST_F(DatabaseTest, ReusedStatementsStartAfreshWithTheirNewParameters) {
  for (int64_t n : {1, 2, 3}) {
    ASSERT_TRUE(db_->Run("INSERT INTO t (n) VALUES (?1)", {n}));
  }
  const std::string sql = "SELECT n FROM t WHERE n >= ?1 ORDER BY n";
  auto all = [&](Database& db, int64_t from) {
    std::vector<int64_t> out;
    auto stmt = db.Query(sql, {from});
    EXPECT_TRUE(stmt) << stmt.error().Message();
    EXPECT_TRUE(stmt->ForEach([&](Statement& s) { out.push_back(s.Int(0)); }));
    return out;
  };
  for (int scoped = 0; scoped < 2; ++scoped) {
    SCOPED_TRACE(scoped ? "in a scope (reader)" : "outside a scope (writer)");
    std::optional<Database::Scope> scope;
    if (scoped) {
      scope.emplace(*db_);
    }
    {
      // Left after its first row: the next use must not continue where this one stopped.
      auto first = db_->Query(sql, {int64_t{1}});
      ASSERT_TRUE(first);
      ASSERT_TRUE(*first->Step());
      EXPECT_EQ(first->Int(0), 1);
      // The same text while the first is still open gets a statement of its own.
      EXPECT_EQ(all(*db_, 2), (std::vector<int64_t>{2, 3}));
      ASSERT_TRUE(*first->Step());
      EXPECT_EQ(first->Int(0), 2);
    }
    EXPECT_EQ(all(*db_, 1), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(all(*db_, 3), (std::vector<int64_t>{3}));
    // A wrong parameter count fails and leaves the cached statement usable.
    EXPECT_FALSE(db_->Query(sql, {}));
    EXPECT_EQ(all(*db_, 2), (std::vector<int64_t>{2, 3}));
  }
}

TEST_F(DatabaseTest, AStatementMayOutliveItsDatabase) {
  ASSERT_TRUE(db_->Run("INSERT INTO t (n) VALUES (7)"));
  auto stmt = db_->Query("SELECT n FROM t");
  ASSERT_TRUE(stmt);
  db_.reset();
  auto row = stmt->Step();
  ASSERT_TRUE(row) << row.error().Message();
  ASSERT_TRUE(*row);
  EXPECT_EQ(stmt->Int(0), 7);
}

// Statements that read and write in one scope, in order: each sees what the scope wrote
// before it, and what it wrote is committed for the next scope.
TEST_F(DatabaseTest, ScopesSeeTheirOwnWritesAndEarlierScopesCommittedOnes) {
  {
    Database::Scope scope(*db_);
    EXPECT_EQ(count(*db_), 0);
    ASSERT_TRUE(db_->Run("INSERT INTO t (n) VALUES (1)"));
    EXPECT_EQ(count(*db_), 1);
    // Reads by their first word but writes: SQLite's verdict sends it to the writer.
    auto st = db_->Run("WITH v(x) AS (SELECT 2) INSERT INTO t (n) SELECT x FROM v");
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(db_->LastInsertID(), 2);
  }
  {
    Database::Scope scope(*db_);
    EXPECT_EQ(count(*db_), 2);
    auto tx = Transaction::Begin(*db_);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db_->Run("INSERT INTO t (n) VALUES (3)"));
    EXPECT_EQ(count(*db_), 3);  // inside the transaction, on the writer
  }                             // rolled back
  Database::Scope scope(*db_);
  EXPECT_EQ(count(*db_), 2);
}

// A read waits neither for a write transaction in progress nor for the writer's lock, and sees
// the data as last committed.
TEST_F(DatabaseTest, ReadsRunBesideAWriteInProgress) {
  ASSERT_TRUE(db_->Run("INSERT INTO t (n) VALUES (1)"));
  std::promise<void> written;
  std::promise<int64_t> read;
  auto read_result = read.get_future();
  std::thread writer([&] {
    Database::Scope scope(*db_);
    auto tx = Transaction::Begin(*db_);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db_->Run("INSERT INTO t (n) VALUES (2)"));
    written.set_value();
    // Holds the transaction and the writer's lock until the reader is done. The wait is only
    // a guard against hanging the test when the read is blocked.
    read_result.wait_for(std::chrono::seconds(30));
    EXPECT_TRUE(tx->Commit());
  });
  written.get_future().wait();
  std::thread reader([&] {
    Database::Scope scope(*db_);
    read.set_value(count(*db_));
  });
  reader.join();
  writer.join();
  ASSERT_EQ(read_result.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(read_result.get(), 1);
  Database::Scope scope(*db_);
  EXPECT_EQ(count(*db_), 2);
}

}  // namespace
}  // namespace kivod
