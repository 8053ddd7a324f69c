/*
 * Implements Store's account and session methods on one SQLite Database. Methods that write take
 * mu_, the writer's mutex, directly, while FindUser, FindCredentials and ListUsers read inside a
 * Database::Scope. Changes spanning several statements (SetPassword, CreateSession, RotateSession)
 * run in one Transaction and commit only after every statement succeeded. Sessions keep only token
 * hashes, and RotateSession records each retired refresh hash in rotated_refresh_tokens so that a
 * later reuse is reported as kRotatedAway.
 */
#include "kivod/store/store.h"

#include <utility>

#include "kivod/store/columns.h"
#include "kivod/store/records.h"
#include "kivod/store/schema.h"

namespace kivod {

const base::Error ErrUserExists("user already exists");
const base::Error ErrNoSuchUser("no such user");

namespace {

// Read-only connections beside the writer: enough to keep both of a small server's processors
// busy with reads while a write runs.
constexpr size_t kReaders = 4;

// The columns that readUser reads, as kept in the user's fields.
const std::string& userColumns() {
  // A function-local static, so the column list is built once, on the first call, and shared by
  // every later query.
  static const std::string columns = ColumnList<domain::User>("users");
  return columns;
}

// Reads userColumns() from the current row, starting at column 0.
domain::User readUser(const Statement& stmt) {
  domain::User u;
  // ReadRow fills u from the columns starting at index 0; FindCredentials relies on its return
  // value being the index after the user's columns.
  ReadRow(stmt, 0, u);
  return u;
}

Blob blob(const TokenHash& h) {
  return Blob(h.data(), h.size());
}

// An absent email is bound as SQL NULL rather than as an empty string.
Param optionalText(const std::optional<std::string>& s) {
  if (s) {
    return std::string_view(*s);
  }
  return nullptr;
}

}  // namespace

base::Result<std::unique_ptr<Store>> Store::Open(const std::string& path) {
  KIVO_ASSIGN_OR_RETURN(auto db, Database::Open(path));
  // Checked before Migrate, so a PostgreSQL database is refused without being migrated.
  if (db.Postgres()) {
    // The database layer and the schema speak PostgreSQL; the store's statements do not yet.
    return base::Error(
        "open database: this kivod keeps its data in SQLite only; give --db a "
        "file path");
  }
  // The schema is brought up to date on the writer before the reader connections are opened.
  KIVO_TRY(Migrate(db));
  KIVO_TRY(db.OpenReaders(kReaders));
  return std::unique_ptr<Store>(new Store(std::move(db)));
}

base::Result<domain::User> Store::CreateUser(const std::string& username,
                                             const std::optional<std::string>& email,
                                             const std::string& password_hash, Time now) {
  std::lock_guard lock(mu_);
  int64_t at = UnixMillis(now);
  // ?4 is bound once and used for both columns, so created_at equals updated_at for a new account.
  auto st = db_.Run(
      "INSERT INTO users (username, email, password_hash, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?4)",
      {username, optionalText(email), password_hash, at});
  if (!st) {
    // Only a uniqueness failure becomes ErrUserExists, wrapped so callers can match the shared
    // error; any other database error is returned as it is.
    if (IsUniqueViolation(st.error())) {
      return base::Error::Wrap("user \"" + username + "\" already exists", ErrUserExists);
    }
    return st.error();
  }
  // The record is built from the inputs rather than read back; LastInsertID still belongs to this
  // INSERT because mu_ is held.
  return domain::User{db_.LastInsertID(), username, email, RecordTime(at), RecordTime(at)};
}

base::Result<std::optional<domain::User>> Store::FindUser(int64_t id) {
  // The Scope lets this read run on a reader connection beside other callers.
  Database::Scope scope(db_);
  return db_.QueryFirst("SELECT " + userColumns() + " FROM users WHERE id = ?1", {id}, readUser);
}

base::Result<std::optional<Credentials>> Store::FindCredentials(const std::string& username) {
  Database::Scope scope(db_);
  return db_.QueryFirst(
      "SELECT " + userColumns() + ", users.password_hash FROM users WHERE username = ?1",
      {username}, [](const Statement& s) {
        Credentials c;
        // password_hash is selected right after the user's columns, so the column index ReadRow
        // returns is exactly its position.
        c.password_hash = s.Text(ReadRow(s, 0, c.user));
        return c;
      });
}

base::Result<std::vector<domain::User>> Store::ListUsers() {
  Database::Scope scope(db_);
  KIVO_ASSIGN_OR_RETURN(auto stmt,
                        db_.Query("SELECT " + userColumns() + " FROM users ORDER BY id"));
  std::vector<domain::User> users;
  KIVO_TRY(stmt.ForEach([&](Statement& s) { users.push_back(readUser(s)); }));
  return users;
}

base::Status Store::RemoveUser(const std::string& username) {
  std::lock_guard lock(mu_);
  KIVO_TRY(db_.Run("DELETE FROM users WHERE username = ?1", {username}));
  // Changes() reports rows hit by the DELETE just run; with mu_ held no other write can come in
  // between.
  if (db_.Changes() == 0) {
    return base::Error::Wrap("no user named \"" + username + "\"", ErrNoSuchUser);
  }
  return base::Ok();
}

base::Status Store::SetPassword(const std::string& username, const std::string& password_hash,
                                Time now) {
  std::lock_guard lock(mu_);
  KIVO_ASSIGN_OR_RETURN(auto tx, Transaction::Begin(db_));
  KIVO_TRY(db_.Run("UPDATE users SET password_hash = ?1, updated_at = ?2 WHERE username = ?3",
                   {password_hash, UnixMillis(now), username}));
  // An unknown name returns before Commit, so the UPDATE is not committed and no session is
  // touched.
  if (db_.Changes() == 0) {
    return base::Error::Wrap("no user named \"" + username + "\"", ErrNoSuchUser);
  }
  // A changed password is often a leaked one: nobody stays signed in with the old.
  KIVO_TRY(
      db_.Run("DELETE FROM sessions WHERE user_id = (SELECT id FROM users WHERE username = ?1)",
              {username}));
  return tx.Commit();
}

base::Result<Store::Holdings> Store::CountHoldings(int64_t user_id) {
  std::lock_guard lock(mu_);
  KIVO_ASSIGN_OR_RETURN(auto row,
                        db_.QueryFirst("SELECT (SELECT COUNT(*) FROM entries WHERE user_id = ?1), "
                                       "(SELECT COUNT(*) FROM tags WHERE user_id = ?1), "
                                       "(SELECT COUNT(*) FROM knowledge_docs WHERE user_id = ?1), "
                                       "(SELECT COUNT(*) FROM feed_sources WHERE user_id = ?1)",
                                       {user_id}, [](const Statement& s) {
                                         return Holdings{s.Int(0), s.Int(1), s.Int(2), s.Int(3)};
                                       }));
  // An aggregate SELECT without FROM yields one row, and a user with no rows gets zeros from
  // COUNT; value_or supplies all-zero Holdings if no row is returned.
  return row.value_or(Holdings{});
}

base::Status Store::CreateSession(int64_t user_id, const NewTokens& tokens, Time now) {
  std::lock_guard lock(mu_);
  KIVO_ASSIGN_OR_RETURN(auto tx, Transaction::Begin(db_));
  int64_t at = UnixMillis(now);
  KIVO_TRY(db_.Run(
      "INSERT INTO sessions (user_id, refresh_hash, refresh_expires_at, created_at, refreshed_at) "
      "VALUES (?1, ?2, ?3, ?4, ?4)",
      {user_id, blob(tokens.refresh_hash), UnixMillis(tokens.refresh_expires_at), at}));
  KIVO_TRY(db_.Run(
      "INSERT INTO access_tokens (token_hash, session_id, expires_at) VALUES (?1, ?2, ?3)",
      {blob(tokens.access_hash), db_.LastInsertID(), UnixMillis(tokens.access_expires_at)}));
  return tx.Commit();
}

base::Result<Rotation> Store::RotateSession(const TokenHash& refresh_hash, const NewTokens& tokens,
                                            Time now) {
  std::lock_guard lock(mu_);
  KIVO_ASSIGN_OR_RETURN(auto tx, Transaction::Begin(db_));
  // One timestamp serves both as the liveness cut-off in the queries and as rotated_at and
  // refreshed_at.
  int64_t at = UnixMillis(now);
  // QueryFirst finalizes its statement, so no reader stays open across the commit.
  KIVO_ASSIGN_OR_RETURN(auto session,
                        db_.QueryFirst("SELECT id, user_id, refresh_expires_at FROM sessions "
                                       "WHERE refresh_hash = ?1 AND refresh_expires_at > ?2",
                                       {blob(refresh_hash), at}, [](const Statement& s) {
                                         return std::tuple<int64_t, int64_t, int64_t>(
                                             s.Int(0), s.Int(1), s.Int(2));
                                       }));
  // No live session holds this hash as its current token, so it may be one the session has
  // retired.
  if (!session) {
    KIVO_ASSIGN_OR_RETURN(
        auto earlier,
        db_.QueryFirst(
            "SELECT s.id, s.user_id, r.rotated_at FROM rotated_refresh_tokens r "
            "JOIN sessions s ON s.id = r.session_id "
            "WHERE r.token_hash = ?1 AND r.expires_at > ?2 AND s.refresh_expires_at > ?2",
            {blob(refresh_hash), at}, [](const Statement& s) {
              return Rotation{Rotation::Outcome::kRotatedAway, s.Int(0), s.Int(1),
                              FromUnixMillis(s.Int(2))};
            }));
    // Neither lookup matched: the default Rotation, kUnknown with zero ids.
    return earlier.value_or(Rotation{});
  }
  const auto [session_id, user_id, old_expires_at] = *session;
  // Replacing the hash retires the old refresh token. It is kept aside until it would have
  // expired, so that presenting it again is recognised.
  KIVO_TRY(
      db_.Run("INSERT INTO rotated_refresh_tokens (token_hash, session_id, rotated_at, expires_at) "
              "VALUES (?1, ?2, ?3, ?4)",
              {blob(refresh_hash), session_id, at, old_expires_at}));
  KIVO_TRY(
      db_.Run("UPDATE sessions SET refresh_hash = ?1, refresh_expires_at = ?2, refreshed_at = ?3 "
              "WHERE id = ?4",
              {blob(tokens.refresh_hash), UnixMillis(tokens.refresh_expires_at), at, session_id}));
  // Earlier access tokens stay: other processes sharing the session may still be using them.
  KIVO_TRY(
      db_.Run("INSERT INTO access_tokens (token_hash, session_id, expires_at) VALUES (?1, ?2, ?3)",
              {blob(tokens.access_hash), session_id, UnixMillis(tokens.access_expires_at)}));
  KIVO_TRY(tx.Commit());
  // rotated_at stays default because it describes only kRotatedAway results.
  return Rotation{Rotation::Outcome::kRotated, session_id, user_id, Time()};
}

base::Status Store::EndSession(int64_t session_id) {
  std::lock_guard lock(mu_);
  // The row count is not checked, so ending an unknown session succeeds.
  return db_.Run("DELETE FROM sessions WHERE id = ?1", {session_id});
}

base::Status Store::DeleteSession(const TokenHash& refresh_hash) {
  std::lock_guard lock(mu_);
  return db_.Run(
      "DELETE FROM sessions WHERE refresh_hash = ?1 "
      "OR id IN (SELECT session_id FROM rotated_refresh_tokens WHERE token_hash = ?1)",
      {blob(refresh_hash)});
}

base::Result<std::optional<int64_t>> Store::UserForAccessToken(const TokenHash& access_hash,
                                                               Time now) {
  std::lock_guard lock(mu_);
  // The comparison is strict: a token whose expires_at equals now is rejected, and PurgeExpired,
  // which deletes at <= now, removes exactly such tokens.
  return db_.QueryFirst(
      "SELECT s.user_id FROM access_tokens a JOIN sessions s ON s.id = a.session_id "
      "WHERE a.token_hash = ?1 AND a.expires_at > ?2",
      {blob(access_hash), UnixMillis(now)}, [](const Statement& s) { return s.Int(0); });
}

base::Status Store::PurgeExpired(Time now) {
  std::lock_guard lock(mu_);
  int64_t at = UnixMillis(now);
  // Each table uses the same cut-off, so a row is purged exactly when the lookups above stop
  // accepting it.
  KIVO_TRY(db_.Run("DELETE FROM access_tokens WHERE expires_at <= ?1", {at}));
  KIVO_TRY(db_.Run("DELETE FROM rotated_refresh_tokens WHERE expires_at <= ?1", {at}));
  return db_.Run("DELETE FROM sessions WHERE refresh_expires_at <= ?1", {at});
}

}  // namespace kivod
