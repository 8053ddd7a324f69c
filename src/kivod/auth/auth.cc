#include "kivod/auth/auth.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <utility>

namespace kivod {

const base::Error ErrInvalidCredentials("invalid username or password");
const base::Error ErrInvalidToken("invalid or expired token");

namespace {

// At most this many pairs are kept for refresh tokens in their grace: many more than the
// sessions that refresh within one grace on any real service.
constexpr size_t kMaxGranted = 4096;

}  // namespace

base::Result<std::unique_ptr<Auth>> Auth::Create(Store& store, AuthOptions options) {
  KIVO_TRY(InitCrypto());
  // Sign-ins for unknown names verify against this hash, so they cost as much as a wrong
  // password and the response time does not tell which names exist.
  KIVO_ASSIGN_OR_RETURN(auto decoy, HashPassword(NewToken(), options.password_cost));
  return std::unique_ptr<Auth>(new Auth(store, std::move(options), std::move(decoy)));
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
  // The name and the address in one key; a line feed is in neither.
  const std::string pair = account + '\n' + client_address;
  Time now = Now();
  auto wait = std::max(by_pair_.Wait(pair, now), by_address_.Wait(client_address, now));
  // The name's own limit holds back only addresses that failed lately themselves: while others
  // guess at a name, its owner still signs in from anywhere else.
  if (!by_address_.Full(client_address, now)) {
    wait = std::max(wait, by_account_.Wait(account, now));
  }
  if (wait.count() > 0) {
    auto retry = std::chrono::ceil<std::chrono::seconds>(wait);
    return base::Error(ErrInvalidCredentials.Message(), std::make_shared<LoginThrottled>(retry));
  }
  auto failed = [&] {
    by_pair_.Take(pair, now);
    by_account_.Take(account, now);
    by_address_.Take(client_address, now);
    return ErrInvalidCredentials;
  };
  KIVO_ASSIGN_OR_RETURN(auto creds, store_.FindCredentials(username));
  if (!creds) {
    (void)verify(decoy_hash_, password);
    return failed();
  }
  if (!verify(creds->password_hash, password)) {
    return failed();
  }
  // Sessions end by expiry far more often than by logout; sign-ins are rare enough to sweep.
  KIVO_TRY(store_.PurgeExpired(now));
  Issued tokens = issue(now);
  KIVO_TRY(store_.CreateSession(creds->user.id, tokens.hashes, now));
  return Session{std::move(tokens.access_token), std::move(tokens.refresh_token),
                 options_.access_ttl, std::move(creds->user)};
}

void Auth::grant(const TokenHash& old, const Session& session, Time now) {
  for (auto it = granted_.begin(); it != granted_.end();) {
    it = it->second.until <= now ? granted_.erase(it) : std::next(it);
  }
  if (granted_.size() >= kMaxGranted) {
    granted_.erase(std::min_element(
        granted_.begin(), granted_.end(),
        [](const auto& a, const auto& b) { return a.second.until < b.second.until; }));
  }
  granted_[old] = Granted{session, now + options_.refresh_grace};
}

base::Result<Session> Auth::Refresh(const std::string& refresh_token) {
  std::lock_guard lock(sessions_mu_);
  Time now = Now();
  const TokenHash old = HashToken(refresh_token);
  Issued tokens = issue(now);
  KIVO_ASSIGN_OR_RETURN(auto rotation, store_.RotateSession(old, tokens.hashes, now));
  switch (rotation.outcome) {
    case Rotation::Outcome::kUnknown:
      return ErrInvalidToken;
    case Rotation::Outcome::kRotatedAway: {
      if (now < rotation.rotated_at + options_.refresh_grace) {
        // Another process of the same session refreshed a moment ago: it gets the same pair.
        // Without the pair (lost with a restart) the token is refused, but is no reuse.
        auto it = granted_.find(old);
        if (it != granted_.end() && it->second.until > now) {
          return it->second.session;
        }
        return ErrInvalidToken;
      }
      // A retired token presented again: a copy is in other hands, and nobody can tell whose
      // is the legitimate one, so the session ends for both.
      KIVO_TRY(store_.EndSession(rotation.session_id));
      return ErrInvalidToken;
    }
    case Rotation::Outcome::kRotated:
      break;
  }
  KIVO_ASSIGN_OR_RETURN(auto user, store_.FindUser(rotation.user_id));
  if (!user) {
    return ErrInvalidToken;  // removed between the two statements
  }
  Session session{std::move(tokens.access_token), std::move(tokens.refresh_token),
                  options_.access_ttl, std::move(*user)};
  grant(old, session, now);
  return session;
}

base::Status Auth::Logout(const std::string& refresh_token) {
  std::lock_guard lock(sessions_mu_);
  return store_.DeleteSession(HashToken(refresh_token));
}

base::Result<int64_t> Auth::Authenticate(const std::string& access_token) {
  KIVO_ASSIGN_OR_RETURN(auto user_id, store_.UserForAccessToken(HashToken(access_token), Now()));
  if (!user_id) {
    return ErrInvalidToken;
  }
  return *user_id;
}

}  // namespace kivod
