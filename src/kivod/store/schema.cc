#include "kivod/store/schema.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace kivod {
namespace {

// The full-text index of two text columns of table (rows keyed by id), kept in step with the
// table by triggers.
std::string fullTextIndex(std::string_view index, std::string_view table, std::string_view a,
                          std::string_view b) {
  return fmt::format(R"sql(CREATE VIRTUAL TABLE {0} USING fts5(
  {2}, {3}, content='{1}', content_rowid='id',
  tokenize='unicode61 remove_diacritics 2');
CREATE TRIGGER {0}_insert AFTER INSERT ON {1} BEGIN
  INSERT INTO {0} (rowid, {2}, {3}) VALUES (new.id, new.{2}, new.{3});
END;
CREATE TRIGGER {0}_delete AFTER DELETE ON {1} BEGIN
  INSERT INTO {0} ({0}, rowid, {2}, {3})
    VALUES ('delete', old.id, old.{2}, old.{3});
END;
CREATE TRIGGER {0}_update AFTER UPDATE OF {2}, {3} ON {1}
WHEN old.{2} IS NOT new.{2} OR old.{3} IS NOT new.{3} BEGIN
  INSERT INTO {0} ({0}, rowid, {2}, {3})
    VALUES ('delete', old.id, old.{2}, old.{3});
  INSERT INTO {0} (rowid, {2}, {3}) VALUES (new.id, new.{2}, new.{3});
END;
)sql",
                     index, table, a, b);
}

// Migration i takes a database from user_version i to i + 1. Append new steps at the end and
// never edit a released one: databases in the field have already run it.
//
// Times are Unix milliseconds. Tokens are kept only as SHA-256 digests, so a leaked database
// file does not hand out sessions.
const std::vector<std::string>& migrations() {
  static const std::vector<std::string> steps = {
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
      // Tags, entries and knowledge pages. Every row that points at another user-owned row does
      // so by (id, user_id), so the database itself keeps one user's records from referring to
      // another's. The full-text tables index columns of their content table, kept in step by
      // the triggers; the 'delete' commands must be given the old values exactly.
      R"sql(
CREATE TABLE tags (
  id           INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id      INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  parent_id    INTEGER,
  name         TEXT    NOT NULL,
  slug         TEXT    NOT NULL,
  color        TEXT,
  instructions TEXT    NOT NULL,
  created_at   INTEGER NOT NULL,
  UNIQUE (user_id, slug),
  UNIQUE (id, user_id),
  -- No action on delete: the store moves a tag's children to its parent before deleting it.
  FOREIGN KEY (parent_id, user_id) REFERENCES tags(id, user_id)
) STRICT;
CREATE INDEX tags_parent_id ON tags(parent_id, user_id);

CREATE TABLE entries (
  id          INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id     INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  folder_id   INTEGER,
  kind        TEXT    NOT NULL CHECK (kind IN ('note', 'word', 'grammar', 'todo')),
  title       TEXT    NOT NULL,
  payload     TEXT,  -- the JSON text as sent, member order kept; NULL when none was sent
  plain_text  TEXT    NOT NULL,
  is_favorite INTEGER NOT NULL DEFAULT 0,
  is_done     INTEGER NOT NULL DEFAULT 0,
  created_at  INTEGER NOT NULL,
  updated_at  INTEGER NOT NULL,
  UNIQUE (id, user_id)
) STRICT;
CREATE INDEX entries_user_created ON entries(user_id, created_at DESC, id DESC);

CREATE TABLE entry_tags (
  entry_id INTEGER NOT NULL,
  tag_id   INTEGER NOT NULL,
  user_id  INTEGER NOT NULL,
  position INTEGER NOT NULL,  -- order of attachment
  source   TEXT    NOT NULL,
  PRIMARY KEY (entry_id, tag_id),
  FOREIGN KEY (entry_id, user_id) REFERENCES entries(id, user_id) ON DELETE CASCADE,
  FOREIGN KEY (tag_id, user_id) REFERENCES tags(id, user_id) ON DELETE CASCADE
) STRICT, WITHOUT ROWID;
CREATE INDEX entry_tags_tag_id ON entry_tags(tag_id, user_id);

)sql" + fullTextIndex("entries_fts", "entries", "title", "plain_text") +
          "\n" +
          R"sql(CREATE TABLE knowledge_docs (
  id         INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title      TEXT    NOT NULL,
  body       TEXT    NOT NULL,
  source     TEXT    NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  UNIQUE (id, user_id)
) STRICT;
CREATE INDEX knowledge_docs_user_created ON knowledge_docs(user_id, created_at DESC, id DESC);

CREATE TABLE knowledge_tags (
  doc_id  INTEGER NOT NULL,
  tag_id  INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  PRIMARY KEY (doc_id, tag_id),
  FOREIGN KEY (doc_id, user_id) REFERENCES knowledge_docs(id, user_id) ON DELETE CASCADE,
  FOREIGN KEY (tag_id, user_id) REFERENCES tags(id, user_id) ON DELETE CASCADE
) STRICT, WITHOUT ROWID;
CREATE INDEX knowledge_tags_tag_id ON knowledge_tags(tag_id, user_id);

)sql" + fullTextIndex("knowledge_fts", "knowledge_docs", "title", "body"),
      // Entry lists filter one user's entries by kind, and to-dos by done or favourites by flag,
      // newest (or oldest) first: each index hands out a page in order without sorting, and
      // counts the matches without reading the rows.
      R"sql(
CREATE INDEX entries_user_kind_created ON entries(user_id, kind, created_at DESC, id DESC);
CREATE INDEX entries_user_kind_done_created
  ON entries(user_id, kind, is_done, created_at DESC, id DESC);
CREATE INDEX entries_user_kind_favorite_created
  ON entries(user_id, kind, is_favorite, created_at DESC, id DESC);
)sql",
      // The feed reader. Articles belong to their source and go with it; saved copies and read
      // marks name an article by its source id and key (FeedItemKey) without a reference, so a
      // saved copy outlives its source. Tags are JSON lists of strings.
      R"sql(
CREATE TABLE feed_sources (
  id            INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id       INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title         TEXT    NOT NULL,
  url           TEXT    NOT NULL,
  site_url      TEXT    NOT NULL DEFAULT '',
  tags          TEXT    NOT NULL DEFAULT '[]',
  etag          TEXT    NOT NULL DEFAULT '',
  last_modified TEXT    NOT NULL DEFAULT '',
  last_error    TEXT    NOT NULL DEFAULT '',  -- the last fetch's failure; '' after a success
  created_at    INTEGER NOT NULL,
  updated_at    INTEGER NOT NULL,
  UNIQUE (user_id, url),
  UNIQUE (id, user_id)
) STRICT;

CREATE TABLE feed_articles (
  id           INTEGER PRIMARY KEY AUTOINCREMENT,
  source_id    INTEGER NOT NULL,
  user_id      INTEGER NOT NULL,
  item_key     TEXT    NOT NULL,
  guid         TEXT    NOT NULL,
  title        TEXT    NOT NULL,
  url          TEXT    NOT NULL,
  summary      TEXT    NOT NULL,
  content      TEXT    NOT NULL,
  author       TEXT    NOT NULL,
  image_url    TEXT    NOT NULL,
  published_at INTEGER,
  -- The stream's order: the publication time, else the first fetch's time. Set once, so that
  -- an article never moves past a client's paging cursor.
  sort_at      INTEGER NOT NULL,
  fetched_at   INTEGER NOT NULL,
  updated_at   INTEGER NOT NULL,
  UNIQUE (source_id, item_key),
  FOREIGN KEY (source_id, user_id) REFERENCES feed_sources(id, user_id) ON DELETE CASCADE
) STRICT;
CREATE INDEX feed_articles_user_sort ON feed_articles(user_id, sort_at DESC, id DESC);

CREATE TABLE feed_favorites (
  id           INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id      INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  source_id    INTEGER,
  item_key     TEXT    NOT NULL,
  source_title TEXT    NOT NULL,
  tags         TEXT,
  guid         TEXT    NOT NULL,
  title        TEXT    NOT NULL,
  url          TEXT    NOT NULL,
  summary      TEXT    NOT NULL,
  content      TEXT    NOT NULL,
  image_url    TEXT    NOT NULL,
  author       TEXT    NOT NULL,
  published_at INTEGER,
  created_at   INTEGER NOT NULL
) STRICT;
CREATE INDEX feed_favorites_user_key ON feed_favorites(user_id, item_key);
CREATE INDEX feed_favorites_user_created ON feed_favorites(user_id, created_at DESC, id DESC);

CREATE TABLE feed_reads (
  id           INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id      INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  source_id    INTEGER,
  item_key     TEXT    NOT NULL,
  source_title TEXT    NOT NULL,
  tags         TEXT,
  guid         TEXT    NOT NULL,
  title        TEXT    NOT NULL,
  url          TEXT    NOT NULL,
  summary      TEXT    NOT NULL,
  content      TEXT    NOT NULL,
  image_url    TEXT    NOT NULL,
  author       TEXT    NOT NULL,
  published_at INTEGER,
  read_at      INTEGER NOT NULL
) STRICT;
CREATE INDEX feed_reads_user_key ON feed_reads(user_id, item_key);
CREATE INDEX feed_reads_user_source ON feed_reads(user_id, source_id);
)sql",
      // Refresh tokens a session has rotated away from, each kept until it would have expired.
      // One presented again after the short grace that covers concurrent refreshes means that a
      // copy of the token is in other hands, and the whole session ends.
      R"sql(
CREATE TABLE rotated_refresh_tokens (
  token_hash BLOB    PRIMARY KEY,
  session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  rotated_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL  -- the token's own expiry
) STRICT, WITHOUT ROWID;
CREATE INDEX rotated_refresh_tokens_session_id ON rotated_refresh_tokens(session_id);
CREATE INDEX rotated_refresh_tokens_expires_at ON rotated_refresh_tokens(expires_at);
)sql",
  };
  return steps;
}

// The same steps for PostgreSQL, one for one, so that a version number means the same tables
// on both: BIGINT for INTEGER, BYTEA for BLOB, generated identities for SQLite's row ids (which
// AUTOINCREMENT keeps from being handed out twice, as a sequence does), a case-insensitive
// collation for NOCASE, and for the full-text tables a tsvector column that the database keeps
// itself. No released kivod runs these yet; until one does, they may still change.
const std::vector<std::string>& postgresMigrations() {
  static const std::vector<std::string> steps = {
      R"sql(
CREATE COLLATION IF NOT EXISTS nocase (provider = icu, locale = 'und-u-ks-level2',
                                       deterministic = false);

CREATE TABLE users (
  id            BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  username      TEXT   NOT NULL UNIQUE COLLATE nocase,
  email         TEXT,
  password_hash TEXT   NOT NULL,
  created_at    BIGINT NOT NULL,
  updated_at    BIGINT NOT NULL
);

CREATE TABLE sessions (
  id                 BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  user_id            BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  refresh_hash       BYTEA  NOT NULL UNIQUE,
  refresh_expires_at BIGINT NOT NULL,
  created_at         BIGINT NOT NULL,
  refreshed_at       BIGINT NOT NULL
);
CREATE INDEX sessions_user_id ON sessions(user_id);
CREATE INDEX sessions_refresh_expires_at ON sessions(refresh_expires_at);

CREATE TABLE access_tokens (
  token_hash BYTEA  PRIMARY KEY,
  session_id BIGINT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  expires_at BIGINT NOT NULL
);
CREATE INDEX access_tokens_session_id ON access_tokens(session_id);
CREATE INDEX access_tokens_expires_at ON access_tokens(expires_at);
)sql",
      R"sql(
CREATE TABLE tags (
  id           BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  user_id      BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  parent_id    BIGINT,
  name         TEXT   NOT NULL,
  slug         TEXT   NOT NULL,
  color        TEXT,
  instructions TEXT   NOT NULL,
  created_at   BIGINT NOT NULL,
  UNIQUE (user_id, slug),
  UNIQUE (id, user_id),
  FOREIGN KEY (parent_id, user_id) REFERENCES tags(id, user_id)
);
CREATE INDEX tags_parent_id ON tags(parent_id, user_id);

CREATE TABLE entries (
  id          BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  user_id     BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  folder_id   BIGINT,
  kind        TEXT   NOT NULL CHECK (kind IN ('note', 'word', 'grammar', 'todo')),
  title       TEXT   NOT NULL,
  payload     TEXT,
  plain_text  TEXT   NOT NULL,
  is_favorite BIGINT NOT NULL DEFAULT 0,
  is_done     BIGINT NOT NULL DEFAULT 0,
  created_at  BIGINT NOT NULL,
  updated_at  BIGINT NOT NULL,
  search      TSVECTOR GENERATED ALWAYS AS
                (to_tsvector('simple', title || ' ' || plain_text)) STORED,
  UNIQUE (id, user_id)
);
CREATE INDEX entries_user_created ON entries(user_id, created_at DESC, id DESC);
CREATE INDEX entries_search ON entries USING GIN (search);

CREATE TABLE entry_tags (
  entry_id BIGINT NOT NULL,
  tag_id   BIGINT NOT NULL,
  user_id  BIGINT NOT NULL,
  position BIGINT NOT NULL,
  source   TEXT   NOT NULL,
  PRIMARY KEY (entry_id, tag_id),
  FOREIGN KEY (entry_id, user_id) REFERENCES entries(id, user_id) ON DELETE CASCADE,
  FOREIGN KEY (tag_id, user_id) REFERENCES tags(id, user_id) ON DELETE CASCADE
);
CREATE INDEX entry_tags_tag_id ON entry_tags(tag_id, user_id);

CREATE TABLE knowledge_docs (
  id         BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  user_id    BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title      TEXT   NOT NULL,
  body       TEXT   NOT NULL,
  source     TEXT   NOT NULL DEFAULT '',
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL,
  search     TSVECTOR GENERATED ALWAYS AS (to_tsvector('simple', title || ' ' || body)) STORED,
  UNIQUE (id, user_id)
);
CREATE INDEX knowledge_docs_user_created ON knowledge_docs(user_id, created_at DESC, id DESC);
CREATE INDEX knowledge_docs_search ON knowledge_docs USING GIN (search);

CREATE TABLE knowledge_tags (
  doc_id  BIGINT NOT NULL,
  tag_id  BIGINT NOT NULL,
  user_id BIGINT NOT NULL,
  PRIMARY KEY (doc_id, tag_id),
  FOREIGN KEY (doc_id, user_id) REFERENCES knowledge_docs(id, user_id) ON DELETE CASCADE,
  FOREIGN KEY (tag_id, user_id) REFERENCES tags(id, user_id) ON DELETE CASCADE
);
CREATE INDEX knowledge_tags_tag_id ON knowledge_tags(tag_id, user_id);
)sql",
      R"sql(
CREATE INDEX entries_user_kind_created ON entries(user_id, kind, created_at DESC, id DESC);
CREATE INDEX entries_user_kind_done_created
  ON entries(user_id, kind, is_done, created_at DESC, id DESC);
CREATE INDEX entries_user_kind_favorite_created
  ON entries(user_id, kind, is_favorite, created_at DESC, id DESC);
)sql",
      R"sql(
CREATE TABLE feed_sources (
  id            BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  user_id       BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title         TEXT   NOT NULL,
  url           TEXT   NOT NULL,
  site_url      TEXT   NOT NULL DEFAULT '',
  tags          TEXT   NOT NULL DEFAULT '[]',
  etag          TEXT   NOT NULL DEFAULT '',
  last_modified TEXT   NOT NULL DEFAULT '',
  last_error    TEXT   NOT NULL DEFAULT '',
  created_at    BIGINT NOT NULL,
  updated_at    BIGINT NOT NULL,
  UNIQUE (user_id, url),
  UNIQUE (id, user_id)
);

CREATE TABLE feed_articles (
  id           BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  source_id    BIGINT NOT NULL,
  user_id      BIGINT NOT NULL,
  item_key     TEXT   NOT NULL,
  guid         TEXT   NOT NULL,
  title        TEXT   NOT NULL,
  url          TEXT   NOT NULL,
  summary      TEXT   NOT NULL,
  content      TEXT   NOT NULL,
  author       TEXT   NOT NULL,
  image_url    TEXT   NOT NULL,
  published_at BIGINT,
  sort_at      BIGINT NOT NULL,
  fetched_at   BIGINT NOT NULL,
  updated_at   BIGINT NOT NULL,
  UNIQUE (source_id, item_key),
  FOREIGN KEY (source_id, user_id) REFERENCES feed_sources(id, user_id) ON DELETE CASCADE
);
CREATE INDEX feed_articles_user_sort ON feed_articles(user_id, sort_at DESC, id DESC);

CREATE TABLE feed_favorites (
  id           BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  user_id      BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  source_id    BIGINT,
  item_key     TEXT   NOT NULL,
  source_title TEXT   NOT NULL,
  tags         TEXT,
  guid         TEXT   NOT NULL,
  title        TEXT   NOT NULL,
  url          TEXT   NOT NULL,
  summary      TEXT   NOT NULL,
  content      TEXT   NOT NULL,
  image_url    TEXT   NOT NULL,
  author       TEXT   NOT NULL,
  published_at BIGINT,
  created_at   BIGINT NOT NULL
);
CREATE INDEX feed_favorites_user_key ON feed_favorites(user_id, item_key);
CREATE INDEX feed_favorites_user_created ON feed_favorites(user_id, created_at DESC, id DESC);

CREATE TABLE feed_reads (
  id           BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  user_id      BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  source_id    BIGINT,
  item_key     TEXT   NOT NULL,
  source_title TEXT   NOT NULL,
  tags         TEXT,
  guid         TEXT   NOT NULL,
  title        TEXT   NOT NULL,
  url          TEXT   NOT NULL,
  summary      TEXT   NOT NULL,
  content      TEXT   NOT NULL,
  image_url    TEXT   NOT NULL,
  author       TEXT   NOT NULL,
  published_at BIGINT,
  read_at      BIGINT NOT NULL
);
CREATE INDEX feed_reads_user_key ON feed_reads(user_id, item_key);
CREATE INDEX feed_reads_user_source ON feed_reads(user_id, source_id);
)sql",
      R"sql(
CREATE TABLE rotated_refresh_tokens (
  token_hash BYTEA  PRIMARY KEY,
  session_id BIGINT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  rotated_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL
);
CREATE INDEX rotated_refresh_tokens_session_id ON rotated_refresh_tokens(session_id);
CREATE INDEX rotated_refresh_tokens_expires_at ON rotated_refresh_tokens(expires_at);
)sql",
  };
  return steps;
}

// Any number a process may lock PostgreSQL's migration under: several kivod starting at once
// on one database migrate it once, one after the other.
constexpr int64_t kMigrationLock = 0x6b69766f64;  // "kivod"

// Brings a PostgreSQL database up to SchemaVersion() in one transaction, under the migration
// lock; its version is kept in a table of its own (PostgreSQL has no user_version).
base::Status migratePostgres(Database& db) {
  auto fail = [](const std::string& label, const base::Error& err) {
    return base::Error::Wrap(label + ": " + err.Message(), err);
  };
  auto tx = Transaction::Begin(db);
  if (!tx) {
    return fail("migrate database", tx.error());
  }
  if (auto st = db.Run("SELECT pg_advisory_xact_lock(?1)", {kMigrationLock}); !st) {
    return fail("migrate database", st.error());
  }
  if (auto st = db.Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
      !st) {
    return fail("migrate database", st.error());
  }
  auto found = db.QueryFirst("SELECT version FROM schema_version", {},
                             [](Statement& s) { return static_cast<int>(s.Int(0)); });
  if (!found) {
    return fail("migrate database", found.error());
  }
  int version = found->value_or(0);
  if (version > SchemaVersion()) {
    return base::Error("database schema version " + std::to_string(version) +
                       " is newer than this kivod supports (" + std::to_string(SchemaVersion()) +
                       "); upgrade kivod");
  }
  if (version == SchemaVersion()) {
    return base::Ok();
  }
  for (int v = version; v < SchemaVersion(); ++v) {
    if (auto st = db.Exec(postgresMigrations()[static_cast<size_t>(v)]); !st) {
      return fail("migrate database to version " + std::to_string(v + 1), st.error());
    }
  }
  const int64_t target = SchemaVersion();
  auto st = found->has_value()
                ? db.Run("UPDATE schema_version SET version = ?1", {target})
                : db.Run("INSERT INTO schema_version (version) VALUES (?1)", {target});
  if (!st) {
    return fail("migrate database", st.error());
  }
  if (auto committed = tx->Commit(); !committed) {
    return fail("migrate database", committed.error());
  }
  return base::Ok();
}

base::Result<int> userVersion(Database& db) {
  KIVO_ASSIGN_OR_RETURN(auto stmt, db.Query("PRAGMA user_version"));
  KIVO_ASSIGN_OR_RETURN(auto row, stmt.Step());
  return row ? static_cast<int>(stmt.Int(0)) : 0;
}

}  // namespace

int SchemaVersion() {
  return static_cast<int>(migrations().size());
}

int PostgresSchemaSteps() {
  return static_cast<int>(postgresMigrations().size());
}

base::Status Migrate(Database& db) {
  if (db.Postgres()) {
    return migratePostgres(db);
  }
  while (true) {
    // Read inside the transaction: another kivod process may have migrated meanwhile.
    auto tx = Transaction::Begin(db);
    if (!tx) {
      return base::Error::Wrap("migrate database: " + tx.error().Message(), tx.error());
    }
    KIVO_ASSIGN_OR_RETURN(auto version, userVersion(db));
    if (version > SchemaVersion()) {
      return base::Error("database schema version " + std::to_string(version) +
                         " is newer than this kivod supports (" + std::to_string(SchemaVersion()) +
                         "); upgrade kivod");
    }
    if (version == SchemaVersion()) {
      return base::Ok();  // the read-only transaction rolls back, which changes nothing
    }
    const std::string& step = migrations()[static_cast<size_t>(version)];
    std::string label = "migrate database to version " + std::to_string(version + 1);
    if (auto st = db.Exec(step); !st) {
      return base::Error::Wrap(label + ": " + st.error().Message(), st.error());
    }
    // PRAGMA takes no bound parameters; the value is our own integer.
    if (auto st = db.Exec("PRAGMA user_version = " + std::to_string(version + 1)); !st) {
      return base::Error::Wrap(label + ": " + st.error().Message(), st.error());
    }
    if (auto st = tx->Commit(); !st) {
      return base::Error::Wrap(label + ": " + st.error().Message(), st.error());
    }
  }
}

}  // namespace kivod
