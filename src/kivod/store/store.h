#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "domain/user.h"
#include "kivod/store/clock.h"
#include "kivod/store/database.h"

namespace kivod {

// The SHA-256 digest of a token: what the database keeps in place of the token
// (auth/crypto.h makes it).
using TokenHash = std::array<unsigned char, 32>;

// An account with its password hash, for checking a sign-in.
struct Credentials {
  domain::User user;
  std::string password_hash;
};

// The hashes and expiry times of a token pair about to be handed out.
struct NewTokens {
  TokenHash access_hash;
  Time access_expires_at;
  TokenHash refresh_hash;
  Time refresh_expires_at;
};

// What RotateSession found for a refresh token.
struct Rotation {
  enum class Outcome {
    kRotated,      // the session's current token: swapped for the new pair
    kRotatedAway,  // a token the session rotated away from at rotated_at; nothing changed
    kUnknown,      // no live session has or had the token
  };
  Outcome outcome = Outcome::kUnknown;
  int64_t session_id = 0;
  int64_t user_id = 0;
  Time rotated_at;  // kRotatedAway only
};

// CreateUser: the name is taken (names compare without regard to case).
extern const base::Error ErrUserExists;
// RemoveUser: no account has that name.
extern const base::Error ErrNoSuchUser;

// The service's persistent state: accounts and sessions in one SQLite file. Safe for
// concurrent use: writes are serialised on one connection, reads made through WithDatabase
// run in parallel on a few read-only ones (Database::Scope). Every method fails only with a
// database error unless it says otherwise.
class Store {
 public:
  // Opens (creating when missing) the database file and migrates its schema; fails when the
  // file cannot be opened or migrated.
  static base::Result<std::unique_ptr<Store>> Open(const std::string& path);

  // Adds an account; fails with ErrUserExists when the name is taken.
  base::Result<domain::User> CreateUser(const std::string& username,
                                        const std::optional<std::string>& email,
                                        const std::string& password_hash, Time now);
  // The account with that id, or nullopt.
  base::Result<std::optional<domain::User>> FindUser(int64_t id);
  // The account with that name (any case) and its password hash, or nullopt.
  base::Result<std::optional<Credentials>> FindCredentials(const std::string& username);
  // All accounts by id.
  base::Result<std::vector<domain::User>> ListUsers();
  // Deletes the account with its sessions and tokens; fails with ErrNoSuchUser.
  base::Status RemoveUser(const std::string& username);
  // Replaces the account's password hash and ends all its sessions; fails with ErrNoSuchUser.
  base::Status SetPassword(const std::string& username, const std::string& password_hash, Time now);
  // What the account keeps: the rows RemoveUser would delete with it.
  struct Holdings {
    int64_t entries = 0;
    int64_t tags = 0;
    int64_t knowledge_pages = 0;
    int64_t feeds = 0;
  };
  base::Result<Holdings> CountHoldings(int64_t user_id);

  // Starts a session for the user with the given token pair.
  base::Status CreateSession(int64_t user_id, const NewTokens& tokens, Time now);
  // Swaps the session's current refresh token for a new pair and remembers the old one as
  // rotated away; the session's earlier access tokens live on until they expire. A token the
  // session rotated away from earlier changes nothing and is reported as such.
  base::Result<Rotation> RotateSession(const TokenHash& refresh_hash, const NewTokens& tokens,
                                       Time now);
  // Ends a session with all its tokens; no such session is no error.
  base::Status EndSession(int64_t session_id);
  // Ends the session that has, or rotated away from, that refresh token, with all its tokens;
  // no session is no error.
  base::Status DeleteSession(const TokenHash& refresh_hash);
  // The user of a live access token, or nullopt when it is unknown or expired.
  base::Result<std::optional<int64_t>> UserForAccessToken(const TokenHash& access_hash, Time now);
  // Deletes expired sessions, access tokens and rotated-away refresh tokens.
  base::Status PurgeExpired(Time now);

  // Calls fn(Database&) in a Database::Scope and returns what fn returns: its reads run beside
  // other callers' on a reader connection, and from its first write on it holds the writer
  // (changes that depend on what they read belong in a Transaction). The record stores
  // (tags.h, entries.h, knowledge.h) are reached through here.
  template <typename Fn>
  auto WithDatabase(Fn&& fn) {
    Database::Scope scope(db_);
    return fn(db_);
  }

  // Hands back the memory of the page caches of the connections not in use.
  void ReleaseMemory() { db_.ReleaseMemory(); }

 private:
  explicit Store(Database db) : db_(std::move(db)), mu_(db_.WriterMutex()) {}

  Database db_;
  std::mutex& mu_;  // the writer's lock, held by the methods that use db_ outside a scope
};

}  // namespace kivod
