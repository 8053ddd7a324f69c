#include "kivod/store/database.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "kivod/store/postgres.h"

namespace kivod {
namespace {

constexpr int kBusyTimeoutMillis = 5000;
// A scope's reads on PostgreSQL: one snapshot, as SQLite's read transaction gives.
constexpr const char* kReadTransaction = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
// Statements kept per connection. The service's statements are fixed texts and a bounded
// set of assembled ones; the cap only guards against a caller that builds texts without end.
constexpr size_t kMaxCachedStatements = 256;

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

// True when sql may only read: it starts with SELECT or WITH. SQLite has the last word
// (sqlite3_stmt_readonly) once it is prepared; this only spares writes a look at a reader.
bool mayOnlyRead(std::string_view sql) {
  size_t i = sql.find_first_not_of(" \t\r\n(");
  if (i == std::string_view::npos) {
    return false;
  }
  auto startsWith = [&](std::string_view word) {
    if (sql.size() - i < word.size()) {
      return false;
    }
    for (size_t k = 0; k < word.size(); ++k) {
      if ((sql[i + k] & ~0x20) != word[k]) {
        return false;
      }
    }
    return true;
  };
  return startsWith("SELECT") || startsWith("WITH");
}

// True when sql may only read, for PostgreSQL, which gives no verdict before it runs a
// statement: mayOnlyRead, and no data-modifying statement inside a WITH.
bool onlyReads(std::string_view sql) {
  if (!mayOnlyRead(sql)) {
    return false;
  }
  std::string upper(sql);
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  for (std::string_view word : {"INSERT", "UPDATE", "DELETE", "MERGE"}) {
    for (size_t at = upper.find(word); at != std::string::npos; at = upper.find(word, at + 1)) {
      bool starts = at == 0 || (std::isalnum(static_cast<unsigned char>(upper[at - 1])) == 0 &&
                                upper[at - 1] != '_');
      size_t end = at + word.size();
      bool ends = end == upper.size() ||
                  (std::isalnum(static_cast<unsigned char>(upper[end])) == 0 && upper[end] != '_');
      if (starts && ends) {
        return false;
      }
    }
  }
  return true;
}

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

// One connection: to a SQLite file, with the statements prepared on it by SQL text, or to a
// PostgreSQL database.
class Connection {
 public:
  explicit Connection(sqlite3* db) : db_(db) {}
  explicit Connection(pg::Connection pg) : db_(nullptr), pg_(std::move(pg)) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    for (auto& [sql, slot] : cache_) {
      sqlite3_finalize(slot.stmt);
    }
    if (db_ != nullptr) {
      sqlite3_close_v2(db_);
    }
  }

  sqlite3* Handle() const { return db_; }
  // The PostgreSQL connection; null for SQLite.
  pg::Connection* Postgres() { return pg_ ? &*pg_ : nullptr; }

  // sql prepared on this connection: the cached copy when it is free (marked in use through
  // *in_use, null for a copy that is not cached); fails with SQLite's message.
  base::Result<sqlite3_stmt*> Prepare(std::string_view sql, bool** in_use) {
    *in_use = nullptr;
    auto it = cache_.find(sql);
    if (it != cache_.end() && !it->second.in_use) {
      it->second.in_use = true;
      *in_use = &it->second.in_use;
      return it->second.stmt;
    }
    const bool keep = it == cache_.end() && cache_.size() < kMaxCachedStatements;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                           keep ? SQLITE_PREPARE_PERSISTENT : 0, &raw, nullptr) != SQLITE_OK) {
      return sqliteError(db_, "database");
    }
    if (raw == nullptr) {  // only white space or a comment
      return base::Error("database: empty statement");
    }
    if (keep) {
      auto& slot = cache_.emplace(std::string(sql), Slot{raw, true}).first->second;
      *in_use = &slot.in_use;
    }
    return raw;
  }

 private:
  struct Slot {
    sqlite3_stmt* stmt;
    bool in_use;
  };

  sqlite3* db_;
  std::optional<pg::Connection> pg_;
  // Node-based, so a slot stays put while statements point at its flag.
  std::unordered_map<std::string, Slot, StringHash, std::equal_to<>> cache_;
};

// What the moved Database values share: the connections, the readers not held by a scope and
// the writer's lock.
struct Database::Shared {
  std::string path;  // a file, or a PostgreSQL URL
  bool postgres = false;
  int changes = 0;  // PostgreSQL: rows the writer's last statement changed
  std::shared_ptr<Connection> writer;
  std::mutex writer_mu;
  std::vector<std::shared_ptr<Connection>> readers;  // all of them
  std::mutex pool_mu;
  std::condition_variable pool_cv;
  std::vector<std::shared_ptr<Connection>> idle;  // guarded by pool_mu
};

namespace {

// The innermost scope of this thread, for any database.
thread_local Database::Scope* currentScope = nullptr;

// Runs a statement without parameters or rows on conn, through its cache.
base::Status runOn(Connection& conn, std::string_view sql) {
  if (auto* pg = conn.Postgres()) {
    return pg->Exec(sql);
  }
  bool* in_use = nullptr;
  KIVO_ASSIGN_OR_RETURN(auto raw, conn.Prepare(sql, &in_use));
  int rc = sqlite3_step(raw);
  base::Status st = base::Ok();
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    st = sqliteError(conn.Handle(), "database");
  }
  sqlite3_reset(raw);
  if (in_use != nullptr) {
    *in_use = false;
  } else {
    sqlite3_finalize(raw);
  }
  return st;
}

}  // namespace

bool IsUniqueViolation(const base::Error& err) {
  const auto* e = err.As<SQLiteError>();
  return pg::IsUniqueViolation(err) ||
         (e != nullptr &&
          (e->Code() == SQLITE_CONSTRAINT_UNIQUE || e->Code() == SQLITE_CONSTRAINT_PRIMARYKEY));
}

bool IsStorageFull(const base::Error& err) {
  const auto* e = err.As<SQLiteError>();
  const auto* p = err.As<pg::PostgresError>();
  return (e != nullptr && (e->Code() & 0xff) == SQLITE_FULL) ||
         (p != nullptr && p->SqlState() == "53100");
}

Statement::Statement(std::shared_ptr<Connection> conn, sqlite3_stmt* stmt, bool* cached_in_use)
    : conn_(std::move(conn)), stmt_(stmt), cached_in_use_(cached_in_use) {}

Statement::Statement(std::shared_ptr<Connection> conn, pg::Rows rows)
    : conn_(std::move(conn)),
      stmt_(nullptr),
      cached_in_use_(nullptr),
      rows_(std::make_unique<pg::Rows>(std::move(rows))) {}

Statement::Statement(Statement&& other) noexcept
    : conn_(std::move(other.conn_)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      cached_in_use_(std::exchange(other.cached_in_use_, nullptr)),
      rows_(std::move(other.rows_)),
      row_(std::exchange(other.row_, -1)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    conn_ = std::move(other.conn_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    cached_in_use_ = std::exchange(other.cached_in_use_, nullptr);
    rows_ = std::move(other.rows_);
    row_ = std::exchange(other.row_, -1);
  }
  return *this;
}

Statement::~Statement() {
  release();
}

void Statement::release() {
  if (stmt_ == nullptr) {
    return;
  }
  if (cached_in_use_ != nullptr) {
    // Resetting ends the statement's read of the database, so that a reader connection takes
    // a fresh snapshot next time; clearing drops the copies of bound values.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *cached_in_use_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  cached_in_use_ = nullptr;
}

base::Result<bool> Statement::Step() {
  if (rows_) {
    // PostgreSQL ran the statement when it was made; this walks its rows.
    if (row_ < rows_->Count()) {
      ++row_;
    }
    return row_ < rows_->Count();
  }
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    return true;
  }
  if (rc == SQLITE_DONE) {
    return false;
  }
  return sqliteError(conn_->Handle(), "database");
}

int64_t Statement::Int(int col) const {
  if (rows_) {
    return rows_->Int(row_, col);
  }
  return sqlite3_column_int64(stmt_, col);
}

std::string Statement::Text(int col) const {
  if (rows_) {
    return std::string(rows_->Text(row_, col));
  }
  const auto* p = sqlite3_column_text(stmt_, col);
  if (p == nullptr) {
    return "";
  }
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

bool Statement::IsNull(int col) const {
  if (rows_) {
    return rows_->IsNull(row_, col);
  }
  return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

namespace {

// Opens one connection with the settings every connection shares. The connections of a
// Database are each used by one thread at a time (the writer under its lock, a reader by its
// scope), so SQLite's own per-connection mutex is left out.
base::Result<std::shared_ptr<Connection>> openConnection(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  auto conn = std::make_shared<Connection>(raw);
  if (rc != SQLITE_OK) {
    return sqliteError(raw, "open database " + path);
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMillis);
  return conn;
}

base::Status execOn(sqlite3* db, std::string_view sql) {
  std::string text(sql);
  if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return sqliteError(db, "database");
  }
  return base::Ok();
}

}  // namespace

base::Result<Database> Database::Open(const std::string& path) {
  if (pg::IsUrl(path)) {
    KIVO_ASSIGN_OR_RETURN(auto conn, pg::Connection::Open(path));
    auto shared = std::make_unique<Shared>();
    shared->path = path;
    shared->postgres = true;
    shared->writer = std::make_shared<Connection>(std::move(conn));
    return Database(std::move(shared));
  }
  // SQLite would create the file with the umask's bits; accounts and token hashes are nobody
  // else's business. The -wal and -shm files copy the main file's bits.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return base::ErrnoError("open database " + path, errno);
  }
  ::close(fd);

  KIVO_ASSIGN_OR_RETURN(auto conn,
                        openConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
  // journal_mode is the first statement to read the file, so this is where a file that is no
  // database shows up. The page cache (2 MiB by default) is raised to 32 MiB: a page of a
  // large list visits rows all over the table, and pages that fall out of the cache are read
  // again from the file on every request.
  if (auto st = execOn(conn->Handle(),
                       "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                       "PRAGMA foreign_keys = ON; PRAGMA cache_size = -32768;");
      !st) {
    return base::Error::Wrap("open database " + path + ": " + st.error().Message(), st.error());
  }
  auto shared = std::make_unique<Shared>();
  shared->path = path;
  shared->writer = std::move(conn);
  return Database(std::move(shared));
}

base::Status Database::OpenReaders(size_t count) {
  for (size_t i = 0; i < count && shared_->postgres; ++i) {
    KIVO_ASSIGN_OR_RETURN(auto conn, pg::Connection::Open(shared_->path));
    auto reader = std::make_shared<Connection>(std::move(conn));
    shared_->readers.push_back(reader);
    shared_->idle.push_back(std::move(reader));
  }
  for (size_t i = 0; i < count && !shared_->postgres; ++i) {
    KIVO_ASSIGN_OR_RETURN(auto conn, openConnection(shared_->path, SQLITE_OPEN_READONLY));
    // A smaller page cache each: they share the operating system's cache of the file.
    KIVO_TRY(execOn(conn->Handle(), "PRAGMA query_only = ON; PRAGMA cache_size = -8192;"));
    shared_->readers.push_back(conn);
    shared_->idle.push_back(std::move(conn));
  }
  return base::Ok();
}

void Database::ReleaseMemory() {
  if (shared_->postgres) {
    return;  // the server keeps the pages
  }
  {
    std::lock_guard lock(shared_->pool_mu);
    for (const auto& conn : shared_->idle) {
      sqlite3_db_release_memory(conn->Handle());
    }
  }
  if (std::unique_lock lock(shared_->writer_mu, std::try_to_lock); lock.owns_lock()) {
    sqlite3_db_release_memory(shared_->writer->Handle());
  }
}

std::mutex& Database::WriterMutex() {
  return shared_->writer_mu;
}

Database::Database(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}
Database::Database(Database&& other) noexcept = default;
Database& Database::operator=(Database&& other) noexcept = default;
Database::~Database() = default;

Database::Scope::Scope(Database& db) : shared_(db.shared_.get()), outer_(currentScope) {
  currentScope = this;
}

Database::Scope::~Scope() {
  currentScope = outer_;
  if (reader_) {
    // Ends the read transaction; a read-only one has nothing to lose, so a failure here only
    // needs the connection left without it.
    if (!runOn(*reader_, "COMMIT")) {
      (void)runOn(*reader_, "ROLLBACK");
    }
    {
      std::lock_guard lock(shared_->pool_mu);
      shared_->idle.push_back(std::move(reader_));
    }
    shared_->pool_cv.notify_one();
  }
}

const std::shared_ptr<Connection>& Database::writer() {
  Scope* scope = currentScope;
  if (scope != nullptr && scope->shared_ == shared_.get() && !scope->writer_.owns_lock()) {
    scope->writer_ = std::unique_lock(shared_->writer_mu);
  }
  return shared_->writer;
}

base::Result<std::shared_ptr<Connection>> Database::reader() {
  Scope* scope = currentScope;
  if (scope == nullptr || scope->shared_ != shared_.get() || scope->writer_.owns_lock() ||
      shared_->readers.empty()) {
    return std::shared_ptr<Connection>();
  }
  if (!scope->reader_) {
    std::unique_lock lock(shared_->pool_mu);
    shared_->pool_cv.wait(lock, [&] { return !shared_->idle.empty(); });
    scope->reader_ = std::move(shared_->idle.back());
    shared_->idle.pop_back();
    lock.unlock();
    // One read transaction for the scope, so that its reads (a page and its total) see one
    // state of the database, as they did when every call held the writer.
    KIVO_TRY(runOn(*scope->reader_, shared_->postgres ? kReadTransaction : "BEGIN"));
  }
  return scope->reader_;
}

base::Result<Statement> Database::prepare(std::string_view sql) {
  bool* in_use = nullptr;
  if (mayOnlyRead(sql)) {
    KIVO_ASSIGN_OR_RETURN(auto conn, reader());
    if (conn) {
      KIVO_ASSIGN_OR_RETURN(auto raw, conn->Prepare(sql, &in_use));
      Statement stmt(conn, raw, in_use);
      if (sqlite3_stmt_readonly(raw)) {
        return stmt;
      }
    }
  }
  const auto& conn = writer();
  KIVO_ASSIGN_OR_RETURN(auto raw, conn->Prepare(sql, &in_use));
  return Statement(conn, raw, in_use);
}

base::Result<Statement> Database::runPostgres(std::string_view sql, std::span<const Param> params) {
  std::shared_ptr<Connection> conn;
  if (onlyReads(sql)) {
    KIVO_ASSIGN_OR_RETURN(conn, reader());
  }
  bool on_writer = !conn;
  if (on_writer) {
    conn = writer();
  }
  auto rows = conn->Postgres()->Run(sql, params);
  if (!rows) {
    if (!on_writer) {
      // A failed statement ends PostgreSQL's transaction for every later one: the scope reads
      // on in a new one.
      (void)runOn(*conn, "ROLLBACK");
      (void)runOn(*conn, kReadTransaction);
    }
    return rows.error();
  }
  if (on_writer) {
    shared_->changes = static_cast<int>(rows->Changed());
  }
  return Statement(std::move(conn), *std::move(rows));
}

base::Status Database::Exec(std::string_view sql) {
  if (shared_->postgres) {
    return writer()->Postgres()->Exec(sql);
  }
  return execOn(writer()->Handle(), sql);
}

base::Result<Statement> Database::Query(std::string_view sql, std::initializer_list<Param> params) {
  return QueryWith(sql, std::span<const Param>(params.begin(), params.size()));
}

base::Result<Statement> Database::QueryWith(std::string_view sql, std::span<const Param> params) {
  if (shared_->postgres) {
    return runPostgres(sql, params);
  }
  KIVO_ASSIGN_OR_RETURN(auto stmt, prepare(sql));
  sqlite3_stmt* raw = stmt.stmt_;
  sqlite3* db = stmt.conn_->Handle();
  if (static_cast<size_t>(sqlite3_bind_parameter_count(raw)) != params.size()) {
    return base::Error("database: statement takes " +
                       std::to_string(sqlite3_bind_parameter_count(raw)) + " parameters, got " +
                       std::to_string(params.size()));
  }
  int index = 1;
  for (const Param& p : params) {
    if (bindParam(raw, index, p) != SQLITE_OK) {
      return sqliteError(db, "database");
    }
    ++index;
  }
  return stmt;
}

base::Status Database::Run(std::string_view sql, std::initializer_list<Param> params) {
  KIVO_ASSIGN_OR_RETURN(auto stmt, Query(sql, params));
  return stmt.ForEach([](Statement&) {});
}

int64_t Database::LastInsertID() const {
  if (shared_->postgres) {
    // The value the writer's session last took from a sequence: the id of the row it last
    // inserted into a table with a generated id.
    auto rows = shared_->writer->Postgres()->Run("SELECT lastval()");
    return rows && rows->Count() == 1 ? rows->Int(0, 0) : 0;
  }
  return sqlite3_last_insert_rowid(shared_->writer->Handle());
}

int Database::Changes() const {
  if (shared_->postgres) {
    return shared_->changes;
  }
  return sqlite3_changes(shared_->writer->Handle());
}

bool Database::Postgres() const {
  return shared_->postgres;
}

base::Result<Transaction> Transaction::Begin(Database& db) {
  // SQLite takes the write lock up front; PostgreSQL locks rows as they are written.
  KIVO_TRY(db.Run(db.Postgres() ? "BEGIN" : "BEGIN IMMEDIATE"));
  return Transaction(&db);
}

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() {
  if (db_ != nullptr) {
    (void)db_->Run("ROLLBACK");
  }
}

base::Status Transaction::Commit() {
  KIVO_TRY(db_->Run("COMMIT"));
  db_ = nullptr;
  return base::Ok();
}

}  // namespace kivod
