#include "kivod/schema.h"

#include <array>
#include <string>
#include <string_view>

namespace kivod {
namespace {

// Migration i takes a database from user_version i to i + 1. Append new steps at the end and
// never edit a released one: databases in the field have already run it.
//
// Times are Unix milliseconds. Tokens are kept only as SHA-256 digests, so a leaked database
// file does not hand out sessions.
constexpr std::array<std::string_view, 1> kMigrations = {
    R"sql(
CREATE TABLE users (
  -- AUTOINCREMENT: an id is never handed out twice, since clients key their caches by it.
  id            INTEGER PRIMARY KEY AUTOINCREMENT,
  username      TEXT    NOT NULL UNIQUE COLLATE NOCASE,
  email         TEXT,
  password_hash TEXT    NOT NULL,
  created_at    INTEGER NOT NULL,
  updated_at    INTEGER NOT NULL
) STRICT;

-- One signed-in device: lives as long as its current refresh token.
CREATE TABLE sessions (
  id                 INTEGER PRIMARY KEY,
  user_id            INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  refresh_hash       BLOB    NOT NULL UNIQUE,
  refresh_expires_at INTEGER NOT NULL,
  created_at         INTEGER NOT NULL,
  refreshed_at       INTEGER NOT NULL
) STRICT;
CREATE INDEX sessions_user_id ON sessions(user_id);
CREATE INDEX sessions_refresh_expires_at ON sessions(refresh_expires_at);

CREATE TABLE access_tokens (
  token_hash BLOB    PRIMARY KEY,
  session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL
) STRICT, WITHOUT ROWID;
CREATE INDEX access_tokens_session_id ON access_tokens(session_id);
CREATE INDEX access_tokens_expires_at ON access_tokens(expires_at);
)sql",
};

base::Result<int> userVersion(Database& db) {
  auto stmt = db.Query("PRAGMA user_version");
  if (!stmt) {
    return stmt.error();
  }
  auto row = stmt->Step();
  if (!row) {
    return row.error();
  }
  return *row ? static_cast<int>(stmt->Int(0)) : 0;
}

}  // namespace

int SchemaVersion() {
  return static_cast<int>(kMigrations.size());
}

base::Status Migrate(Database& db) {
  while (true) {
    // Read inside the transaction: another kivod process may have migrated meanwhile.
    auto tx = Transaction::Begin(db);
    if (!tx) {
      return base::Error::Wrap("migrate database: " + tx.error().Message(), tx.error());
    }
    auto version = userVersion(db);
    if (!version) {
      return version.error();
    }
    if (*version > SchemaVersion()) {
      return base::Error("database schema version " + std::to_string(*version) +
                         " is newer than this kivod supports (" + std::to_string(SchemaVersion()) +
                         "); upgrade kivod");
    }
    if (*version == SchemaVersion()) {
      return base::Ok();  // the read-only transaction rolls back, which changes nothing
    }
    std::string_view step = kMigrations[static_cast<size_t>(*version)];
    std::string label = "migrate database to version " + std::to_string(*version + 1);
    if (auto st = db.Exec(step); !st) {
      return base::Error::Wrap(label + ": " + st.error().Message(), st.error());
    }
    // PRAGMA takes no bound parameters; the value is our own integer.
    if (auto st = db.Exec("PRAGMA user_version = " + std::to_string(*version + 1)); !st) {
      return base::Error::Wrap(label + ": " + st.error().Message(), st.error());
    }
    if (auto st = tx->Commit(); !st) {
      return base::Error::Wrap(label + ": " + st.error().Message(), st.error());
    }
  }
}

}  // namespace kivod
