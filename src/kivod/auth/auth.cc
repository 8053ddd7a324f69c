#include "kivod/auth/auth.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

namespace kivod {

const base::Error ErrInvalidCredentials("invalid username or password");
const base::Error ErrInvalidToken("invalid or expired token");

base::Result<std::unique_ptr<Auth>> Auth::Create(Store& store, AuthOptions options) {
  KIVO_TRY(InitCrypto());
  // Sign-ins for unknown names verify against this hash, so they cost as much as a wrong
  // password and the response time does not tell which names exist.
  auto decoy = HashPassword(NewToken(), options.password_cost);
  if (!decoy) {
    return decoy.error();
  }
  return std::unique_ptr<Auth>(new Auth(store, std::move(options), std::move(*decoy)));
}

Auth::Issued Auth::issue(Time now) const {
  Issued out{NewToken(), NewToken(), {}};
  out.hashes.access_hash = HashToken(out.access_token);
  out.hashes.access_expires_at = now + options_.access_ttl;
  out.hashes.refresh_hash = HashToken(out.refresh_token);
  out.hashes.refresh_expires_at = now + options_.refresh_ttl;
  return out;
}

bool Auth::verify(const std::string& hash, const std::string& password) {
  hashing_.Enter();
  bool ok = VerifyPassword(hash, password);
  hashing_.Leave();
  return ok;
}

base::Result<Session> Auth::Login(const std::string& username, const std::string& password,
                                  const std::string& client_address) {
  // Names are matched without regard to case, so their buckets are too; unknown names have
  // buckets like known ones, so that the answers do not tell them apart.
  std::string account = username;
  std::transform(account.begin(), account.end(), account.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  Time now = Now();
  const auto wait = std::max(by_account_.Wait(account, now), by_address_.Wait(client_address, now));
  if (wait.count() > 0) {
    auto retry = std::chrono::ceil<std::chrono::seconds>(wait);
    return base::Error(ErrInvalidCredentials.Message(), std::make_shared<LoginThrottled>(retry));
  }
  auto failed = [&] {
    by_account_.Take(account, now);
    by_address_.Take(client_address, now);
    return ErrInvalidCredentials;
  };
  auto creds = store_.FindCredentials(username);
  if (!creds) {
    return creds.error();
  }
  if (!*creds) {
    (void)verify(decoy_hash_, password);
    return failed();
  }
  if (!verify((*creds)->password_hash, password)) {
    return failed();
  }
  // Sessions end by expiry far more often than by logout; sign-ins are rare enough to sweep.
  KIVO_TRY(store_.PurgeExpired(now));
  Issued tokens = issue(now);
  KIVO_TRY(store_.CreateSession((*creds)->user.id, tokens.hashes, now));
  return Session{std::move(tokens.access_token), std::move(tokens.refresh_token),
                 options_.access_ttl, std::move((*creds)->user)};
}

base::Result<Session> Auth::Refresh(const std::string& refresh_token) {
  Time now = Now();
  Issued tokens = issue(now);
  auto user_id = store_.RotateSession(HashToken(refresh_token), tokens.hashes, now);
  if (!user_id) {
    return user_id.error();
  }
  if (!*user_id) {
    return ErrInvalidToken;
  }
  auto user = store_.FindUser(**user_id);
  if (!user) {
    return user.error();
  }
  if (!*user) {
    return ErrInvalidToken;  // removed between the two statements
  }
  return Session{std::move(tokens.access_token), std::move(tokens.refresh_token),
                 options_.access_ttl, std::move(**user)};
}

base::Status Auth::Logout(const std::string& refresh_token) {
  return store_.DeleteSession(HashToken(refresh_token));
}

base::Result<int64_t> Auth::Authenticate(const std::string& access_token) {
  auto user_id = store_.UserForAccessToken(HashToken(access_token), Now());
  if (!user_id) {
    return user_id.error();
  }
  if (!*user_id) {
    return ErrInvalidToken;
  }
  return **user_id;
}

}  // namespace kivod
