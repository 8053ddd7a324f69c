#include "kivod/store/database.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include <sqlite3.h>

namespace kivod {
namespace {

constexpr int kBusyTimeoutMillis = 5000;

base::Error sqliteError(sqlite3* db, const std::string& what) {
  int code = db != nullptr ? sqlite3_extended_errcode(db) : SQLITE_ERROR;
  std::string msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return base::Error(what + ": " + msg, std::make_shared<SQLiteError>(code));
}

// SQLITE_TRANSIENT spelled without its C cast: SQLite copies the bound value, so callers may
// pass temporaries.
sqlite3_destructor_type transient() {
  return reinterpret_cast<sqlite3_destructor_type>(static_cast<intptr_t>(-1));
}

int bindParam(sqlite3_stmt* stmt, int index, const Param& p) {
  if (std::holds_alternative<int64_t>(p)) {
    return sqlite3_bind_int64(stmt, index, std::get<int64_t>(p));
  }
  if (std::holds_alternative<std::string_view>(p)) {
    auto s = std::get<std::string_view>(p);
    return sqlite3_bind_text64(stmt, index, s.data(), s.size(), transient(), SQLITE_UTF8);
  }
  if (std::holds_alternative<Blob>(p)) {
    auto b = std::get<Blob>(p);
    return sqlite3_bind_blob64(stmt, index, b.data(), b.size(), transient());
  }
  return sqlite3_bind_null(stmt, index);
}

}  // namespace

bool IsUniqueViolation(const base::Error& err) {
  const auto* e = err.As<SQLiteError>();
  return e != nullptr &&
         (e->Code() == SQLITE_CONSTRAINT_UNIQUE || e->Code() == SQLITE_CONSTRAINT_PRIMARYKEY);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

base::Result<bool> Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    return true;
  }
  if (rc == SQLITE_DONE) {
    return false;
  }
  return sqliteError(db_, "database");
}

int64_t Statement::Int(int col) const {
  return sqlite3_column_int64(stmt_, col);
}

std::string Statement::Text(int col) const {
  const auto* p = sqlite3_column_text(stmt_, col);
  if (p == nullptr) {
    return "";
  }
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

bool Statement::IsNull(int col) const {
  return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

base::Result<Database> Database::Open(const std::string& path) {
  // SQLite would create the file with the umask's bits; accounts and token hashes are nobody
  // else's business. The -wal and -shm files copy the main file's bits.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return base::ErrnoError("open database " + path, errno);
  }
  ::close(fd);

  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) {
    return sqliteError(raw, "open database " + path);
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMillis);
  // journal_mode is the first statement to read the file, so this is where a file that is no
  // database shows up. The page cache (2 MiB by default) is raised to 32 MiB: a page of a
  // large list visits rows all over the table, and pages that fall out of the cache are read
  // again from the file on every request.
  if (auto st = db.Exec(
          "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON; "
          "PRAGMA cache_size = -32768;");
      !st) {
    return base::Error::Wrap("open database " + path + ": " + st.error().Message(), st.error());
  }
  return db;
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Database::~Database() {
  sqlite3_close_v2(db_);
}

base::Status Database::Exec(std::string_view sql) {
  std::string text(sql);
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return sqliteError(db_, "database");
  }
  return base::Ok();
}

base::Result<Statement> Database::Query(std::string_view sql, std::initializer_list<Param> params) {
  return QueryWith(sql, std::span<const Param>(params.begin(), params.size()));
}

base::Result<Statement> Database::QueryWith(std::string_view sql, std::span<const Param> params) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    return sqliteError(db_, "database");
  }
  Statement stmt(db_, raw);
  if (static_cast<size_t>(sqlite3_bind_parameter_count(raw)) != params.size()) {
    return base::Error("database: statement takes " +
                       std::to_string(sqlite3_bind_parameter_count(raw)) + " parameters, got " +
                       std::to_string(params.size()));
  }
  int index = 1;
  for (const Param& p : params) {
    if (bindParam(raw, index, p) != SQLITE_OK) {
      return sqliteError(db_, "database");
    }
    ++index;
  }
  return stmt;
}

base::Status Database::Run(std::string_view sql, std::initializer_list<Param> params) {
  auto stmt = Query(sql, params);
  if (!stmt) {
    return stmt.error();
  }
  return stmt->ForEach([](Statement&) {});
}

int64_t Database::LastInsertID() const {
  return sqlite3_last_insert_rowid(db_);
}

int Database::Changes() const {
  return sqlite3_changes(db_);
}

base::Result<Transaction> Transaction::Begin(Database& db) {
  KIVO_TRY(db.Exec("BEGIN IMMEDIATE"));
  return Transaction(&db);
}

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() {
  if (db_ != nullptr) {
    (void)db_->Exec("ROLLBACK");
  }
}

base::Status Transaction::Commit() {
  KIVO_TRY(db_->Exec("COMMIT"));
  db_ = nullptr;
  return base::Ok();
}

}  // namespace kivod
