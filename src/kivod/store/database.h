#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "base/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kivod {
namespace pg {
class Rows;
}

// The SQLite result code of a failed database call, recovered with Error::As.
class SQLiteError : public base::ErrorDetail {
 public:
  explicit SQLiteError(int code) : code_(code) {}
  int Code() const { return code_; }  // the extended result code

 private:
  int code_;
};

// True when err is a failed UNIQUE constraint.
bool IsUniqueViolation(const base::Error& err);

// True when err is SQLite's "database or disk is full": the disk, or the database's page limit.
bool IsStorageFull(const base::Error& err);

// Bytes bound as a BLOB.
using Blob = std::span<const unsigned char>;

// One statement parameter; SQL text never carries values, only these.
using Param = std::variant<std::nullptr_t, int64_t, std::string_view, Blob>;

// One SQLite connection with its prepared statements, kept by SQL text (database.cc).
class Connection;

// A prepared statement with its parameters bound. Statements are kept by their connection and
// reused: on destruction this one is reset and its parameters cleared (finalized instead when it
// was prepared beside a cached copy that was in use).
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Moves to the next row: true when there is one, false when the statement is done; fails
  // with SQLite's message (a violated constraint, a busy database past its time-out).
  base::Result<bool> Step();

  // Steps through every remaining row, calling row(*this) for each; fails as Step does.
  template <typename F>
  base::Status ForEach(F&& row) {
    for (;;) {
      KIVO_ASSIGN_OR_RETURN(auto more, Step());
      if (!more) {
        return base::Ok();
      }
      row(*this);
    }
  }

  // Steps to the next row and returns read(*this) of it, or nullopt when there is none; fails
  // as Step does.
  template <typename F>
  auto First(F&& read) -> base::Result<std::optional<std::invoke_result_t<F&, Statement&>>> {
    using T = std::invoke_result_t<F&, Statement&>;
    KIVO_ASSIGN_OR_RETURN(auto row, Step());
    if (!row) {
      return std::optional<T>();
    }
    return std::optional<T>(read(*this));
  }

  // Columns of the current row, counted from 0.
  int64_t Int(int col) const;
  std::string Text(int col) const;
  bool IsNull(int col) const;

 private:
  friend class Database;
  Statement(std::shared_ptr<Connection> conn, sqlite3_stmt* stmt, bool* cached_in_use);
  // The rows of a statement PostgreSQL has run.
  Statement(std::shared_ptr<Connection> conn, pg::Rows rows);
  void release();

  std::shared_ptr<Connection> conn_;  // kept open while the statement lives
  sqlite3_stmt* stmt_;
  bool* cached_in_use_;             // set when the statement is its connection's cached one
  std::unique_ptr<pg::Rows> rows_;  // PostgreSQL: every row, read before the first Step
  int row_ = -1;                    // the current one
};

// A database file, written through one connection (foreign keys on, write-ahead logging, a
// busy time-out) and optionally read through a few read-only ones beside it; or a PostgreSQL
// database, with the same shape: one connection that writes, a few that read.
//
// Outside a Scope every call goes to the writing connection, and callers serialise access
// with WriterMutex. Inside a Scope on the calling thread the Database routes by itself: a
// statement that only reads runs on a reader connection held by the scope, so readers run in
// parallel with each other and with the writer; the first statement that writes (or a
// Transaction) takes WriterMutex until the scope ends, and from then on every statement of the
// scope, reads included, runs on the writer, so that it sees its own uncommitted changes.
class Database {
  struct Shared;

 public:
  // Opens or creates the file (created with permission bits 0600); fails when the file cannot
  // be opened or is no SQLite database. A postgres:// or postgresql:// URL connects to that
  // PostgreSQL database instead (see pg::Connection::Open).
  static base::Result<Database> Open(const std::string& path);

  // True for a PostgreSQL database: the SQL that differs between the two is chosen by it.
  bool Postgres() const;

  // Opens count read-only connections beside the writer, used inside scopes; call once, before
  // any scope, after the schema is in place. Fails when a connection cannot be opened.
  base::Status OpenReaders(size_t count);

  // The lock of the writing connection: held by a scope once it writes, and by callers that
  // use the database outside a scope.
  std::mutex& WriterMutex();

  // Routes this thread's calls on the database as the class comment says, until destroyed.
  // Scopes do not nest; a statement must not outlive its scope.
  class Scope {
   public:
    explicit Scope(Database& db);
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope();

   private:
    friend class Database;
    Database::Shared* shared_;
    std::unique_lock<std::mutex> writer_;  // taken at the first write
    std::shared_ptr<Connection> reader_;   // taken at the first read
    Scope* outer_;
  };

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs statements without parameters, such as a schema script; fails on the first error.
  base::Status Exec(std::string_view sql);

  // Prepares one statement and binds params to ?1, ?2, ...; fails on a syntax error or a
  // count mismatch.
  base::Result<Statement> Query(std::string_view sql, std::initializer_list<Param> params = {});

  // Query with parameters gathered at run time, for statements assembled from fixed clauses.
  base::Result<Statement> QueryWith(std::string_view sql, std::span<const Param> params);

  // Query, then the first row as read(statement) (Statement::First); nullopt for none.
  template <typename F>
  auto QueryFirst(std::string_view sql, std::initializer_list<Param> params, F&& read)
      -> base::Result<std::optional<std::invoke_result_t<F&, Statement&>>> {
    KIVO_ASSIGN_OR_RETURN(auto stmt, Query(sql, params));
    return stmt.First(read);
  }

  // Query, then steps the statement to its end; fails like Step.
  base::Status Run(std::string_view sql, std::initializer_list<Param> params = {});

  // The rowid of the last inserted row (PostgreSQL: the last value the writer took from a
  // sequence, such as a generated id), and the number of rows the last statement changed.
  int64_t LastInsertID() const;
  int Changes() const;

  // Empties the page caches of the connections no one is using (the writer only when it is
  // free), handing their memory back; they fill again as they read.
  void ReleaseMemory();

 private:
  explicit Database(std::unique_ptr<Shared> shared);

  // The reader of this thread's scope of this database, taken from the pool (and its read
  // transaction begun) at its first use; null outside such a scope, once the scope writes, or
  // without readers.
  base::Result<std::shared_ptr<Connection>> reader();
  // sql prepared on the connection the class comment gives it, taken from that connection's
  // cache when its copy there is free; fails on a syntax error.
  base::Result<Statement> prepare(std::string_view sql);
  // sql run on PostgreSQL, on the connection the class comment gives it.
  base::Result<Statement> runPostgres(std::string_view sql, std::span<const Param> params);
  // The writer, its lock taken first when this thread is in a scope of this database.
  const std::shared_ptr<Connection>& writer();

  std::unique_ptr<Shared> shared_;
};

// A write transaction (BEGIN IMMEDIATE, so that it waits for other writers up front instead
// of failing half-way); rolled back on destruction unless committed.
class Transaction {
 public:
  // Begins the transaction; fails when the database stays locked past the busy time-out.
  static base::Result<Transaction> Begin(Database& db);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // Commits; on failure the destructor rolls back.
  base::Status Commit();

 private:
  explicit Transaction(Database* db) : db_(db) {}

  Database* db_;  // null once committed or moved from
};

}  // namespace kivod
