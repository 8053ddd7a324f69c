#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include <fmt/format.h>

#include "base/json.h"
#include "domain/user.h"
#include "kivod/http/routes.h"

namespace kivod {
namespace {

// The members of object in name order, the order in which the sign-in answers have always
// written them.
base::Json byName(const base::Json& object) {
  std::map<std::string, const base::Json*> sorted;
  for (const auto& [key, value] : object.items()) {
    sorted.emplace(key, &value);
  }
  base::Json out = base::Json::object();
  for (const auto& [key, value] : sorted) {
    out[key] = *value;
  }
  return out;
}

// A sign-in's answer: the session, or 401 with message when it failed with refused.
base::Result<Reply> sessionReply(const base::Result<Session>& session, const base::Error& refused,
                                 const char* message) {
  if (!session) {
    if (session.error().Is(refused)) {
      return Fail(401, message);
    }
    return session.error();
  }
  domain::AuthTokens tokens;
  tokens.access_token = session->access_token;
  tokens.expires_in = std::chrono::floor<std::chrono::seconds>(session->access_ttl).count();
  tokens.refresh_token = session->refresh_token;
  tokens.user = session->user;
  base::Json body = tokens.ToJSON();
  body["user"] = byName(body["user"]);
  Reply reply = JSONReply(200, body);
  // Tokens must not linger in shared caches or proxies.
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

// The member "refresh_token" of the request body; fails with 400 when the body is not a JSON
// object or the member is missing, empty or not a string.
base::Result<std::string> readRefreshToken(const httplib::Request& req) {
  KIVO_ASSIGN_OR_RETURN(auto body, ReadObject(req));
  return RequireString(body, "refresh_token");
}

}  // namespace

base::Result<Reply> LoginRoute(Call& c) {
  KIVO_ASSIGN_OR_RETURN(auto body, ReadObject(c.req));
  KIVO_ASSIGN_OR_RETURN(auto username, RequireString(body, "username"));
  KIVO_ASSIGN_OR_RETURN(auto password, RequireString(body, "password"));
  auto session = c.api.GetAuth().Login(username, password, c.req.remote_addr);
  if (!session) {
    if (const auto* throttled = session.error().As<LoginThrottled>()) {
      const auto seconds = std::max<int64_t>(throttled->Retry().count(), 1);
      return Fail(429, fmt::format("too many failed sign-ins; try again in {} seconds", seconds),
                  {{"Retry-After", std::to_string(seconds)}});
    }
  }
  return sessionReply(session, ErrInvalidCredentials, "invalid username or password");
}

base::Result<Reply> RefreshRoute(Call& c) {
  KIVO_ASSIGN_OR_RETURN(auto token, readRefreshToken(c.req));
  return sessionReply(c.api.GetAuth().Refresh(token), ErrInvalidToken,
                      "invalid or expired refresh token");
}

base::Result<Reply> LogoutRoute(Call& c) {
  KIVO_ASSIGN_OR_RETURN(auto token, readRefreshToken(c.req));
  // An unknown token answers like a known one: signing out must always be able to finish, and
  // the answer tells nobody whether a token was live.
  KIVO_TRY(c.api.GetAuth().Logout(token));
  return NoContent();
}

base::Result<Reply> MeRoute(Call& c) {
  KIVO_ASSIGN_OR_RETURN(auto user_id, c.api.Authenticate(c.req));
  KIVO_ASSIGN_OR_RETURN(auto user, c.api.GetStore().FindUser(user_id));
  if (!user) {
    return Fail(401, "invalid or expired access token");
  }
  return JSONReply(200, byName(user->ToJSON()));
}

}  // namespace kivod
