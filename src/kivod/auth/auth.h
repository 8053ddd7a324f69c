#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/error.h"
#include "kivod/auth/crypto.h"
#include "kivod/auth/throttle.h"
#include "kivod/store/clock.h"
#include "kivod/store/store.h"

namespace kivod {

// Login: unknown user or wrong password; the two are deliberately not told apart.
extern const base::Error ErrInvalidCredentials;
// Refresh, Authenticate: the token is unknown, expired, rotated away or logged out.
extern const base::Error ErrInvalidToken;

// Token lifetimes, the clock, and the cost of password hashes.
struct AuthOptions {
  std::chrono::milliseconds access_ttl = std::chrono::minutes(15);
  std::chrono::milliseconds refresh_ttl = std::chrono::hours(720);
  // How long a refresh token just rotated away still answers with the pair it was traded
  // for, so that processes sharing a session can refresh at the same time.
  std::chrono::milliseconds refresh_grace = std::chrono::seconds(5);
  Clock clock = SystemClock();
  PasswordCost password_cost = InteractiveCost();
  LoginLimits login_limits;
};

// What a sign-in or a refresh hands out.
struct Session {
  std::string access_token;
  std::string refresh_token;
  std::chrono::milliseconds access_ttl;
  domain::User user;
};

// Sign-in, token refresh and bearer-token checks over a Store. Safe for concurrent use.
// Methods fail with their sentinel where they say so, otherwise with the store's error.
class Auth {
 public:
  // Prepares the service (libsodium, the decoy hash for unknown users); fails when libsodium
  // cannot start or memory runs out.
  static base::Result<std::unique_ptr<Auth>> Create(Store& store, AuthOptions options);

  // Checks the password and starts a session; fails with ErrInvalidCredentials, or with a
  // LoginThrottled detail, before any hashing, while the name or the client address has used
  // up its failed sign-ins.
  base::Result<Session> Login(const std::string& username, const std::string& password,
                              const std::string& client_address = "");

  // Trades a refresh token for a new pair; the session's earlier access tokens live on until
  // they expire. Within refresh_grace of its rotation the old refresh token answers the same
  // pair again; presented later, it ends the whole session. Fails with ErrInvalidToken.
  base::Result<Session> Refresh(const std::string& refresh_token);

  // Ends the session of a refresh token, current or rotated away, with all its tokens; an
  // unknown token is no error.
  base::Status Logout(const std::string& refresh_token);

  // The id of the user an access token belongs to; fails with ErrInvalidToken.
  base::Result<int64_t> Authenticate(const std::string& access_token);

  // The store it works on, for handlers that read further records.
  Store& GetStore() { return store_; }
  // The current time by the service's clock.
  Time Now() const { return options_.clock(); }

 private:
  Auth(Store& store, AuthOptions options, std::string decoy_hash)
      : store_(store),
        options_(std::move(options)),
        decoy_hash_(std::move(decoy_hash)),
        by_pair_(options_.login_limits.account_burst, options_.login_limits.account_refill),
        by_account_(options_.login_limits.account_burst * kNameFactor,
                    options_.login_limits.account_refill / kNameFactor),
        by_address_(options_.login_limits.address_burst, options_.login_limits.address_refill),
        hashing_(options_.login_limits.concurrent_hashes) {}

  // VerifyPassword, waiting while the most hashes allowed at once are running.
  bool verify(const std::string& hash, const std::string& password);

  // A token pair with its hashes and expiry times counted from now.
  struct Issued {
    std::string access_token;
    std::string refresh_token;
    NewTokens hashes;
  };
  Issued issue(Time now) const;

  // The pair a refresh token was just traded for, kept in memory only (the database holds no
  // token in the clear), so a restart loses the grace.
  struct Granted {
    Session session;
    Time until;
  };
  // Keeps the pair traded for old until the grace ends, dropping what has ended; when full,
  // the entry that ends first makes room.
  void grant(const TokenHash& old, const Session& session, Time now);

  Store& store_;
  const AuthOptions options_;
  const std::string decoy_hash_;
  TokenBuckets by_pair_;     // failed sign-ins by lower-cased name and client address
  TokenBuckets by_account_;  // failed sign-ins by lower-cased name, known or not
  TokenBuckets by_address_;  // failed sign-ins by client address
  Gate hashing_;

  // Held for the whole of a refresh or a logout, so that concurrent refreshes of one token
  // cannot rotate it into two different pairs.
  std::mutex sessions_mu_;
  std::map<TokenHash, Granted> granted_;  // by the old refresh token's hash; sessions_mu_
};

}  // namespace kivod
