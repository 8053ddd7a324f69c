/*
 * Serves the session endpoints. Login and refresh both end in sendSession, which hands out a token
 * pair with the user record; logout gives up a refresh token, and me reads the account behind an
 * access token. Each handler reads and checks its input, then calls the Auth or Store that Api
 * holds. A known refusal becomes 401, and any other failure goes to Api::InternalError.
 */
#include <chrono>

#include "kivod/clock.h"
#include "kivod/routes.h"

namespace kivod {
namespace {

void sendSession(httplib::Response& res, const Session& s) {
  // Tokens must not linger in shared caches or proxies.
  res.set_header("Cache-Control", "no-store");
  // expires_in is floored to whole seconds, so an access_ttl of 899.5 s is sent as 899.
  SendJSON(res, 200,
           {
               {"access_token", s.access_token},
               {"refresh_token", s.refresh_token},
               {"expires_in", std::chrono::floor<std::chrono::seconds>(s.access_ttl).count()},
               {"user", UserJSON(s.user)},
           });
}

void login(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadJSONObject(req, res);
  // When a reader yields nothing, the handler writes nothing more and returns.
  if (!body) {
    return;
  }
  auto username = RequireString(*body, "username", res);
  if (!username) {
    return;
  }
  auto password = RequireString(*body, "password", res);
  if (!password) {
    return;
  }
  auto session = api.GetAuth().Login(*username, *password);
  if (!session) {
    // Only ErrInvalidCredentials becomes 401, with one wording whether the name or the password
    // was wrong. Any other failure is answered as an internal error, not as a refusal.
    if (session.error().Is(ErrInvalidCredentials)) {
      SendError(res, 401, "invalid username or password");
    } else {
      api.InternalError(req, res, session.error());
    }
    return;
  }
  sendSession(res, *session);
}

void refresh(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadJSONObject(req, res);
  if (!body) {
    return;
  }
  auto token = RequireString(*body, "refresh_token", res);
  if (!token) {
    return;
  }
  auto session = api.GetAuth().Refresh(*token);
  if (!session) {
    // Only ErrInvalidToken becomes 401. A store failure is an internal error, so clients do not
    // drop a session over it.
    if (session.error().Is(ErrInvalidToken)) {
      SendError(res, 401, "invalid or expired refresh token");
    } else {
      api.InternalError(req, res, session.error());
    }
    return;
  }
  sendSession(res, *session);
}

void logout(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadJSONObject(req, res);
  if (!body) {
    return;
  }
  auto token = RequireString(*body, "refresh_token", res);
  if (!token) {
    return;
  }
  // An unknown token answers like a known one: signing out must always be able to finish, and
  // the answer tells nobody whether a token was live.
  if (auto st = api.GetAuth().Logout(*token); !st) {
    api.InternalError(req, res, st.error());
    return;
  }
  res.status = 204;
}

void me(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto user_id = api.Authenticate(req, res);
  if (!user_id) {
    return;
  }
  // The outer result fails on a store error, while an empty inner value means no user has this id,
  // for example one removed after the token was issued.
  auto user = api.GetStore().FindUser(*user_id);
  if (!user) {
    api.InternalError(req, res, user.error());
    return;
  }
  if (!*user) {
    // The missing account is answered like a bad token.
    SendError(res, 401, "invalid or expired access token");
    return;
  }
  SendJSON(res, 200, UserJSON(**user));
}

}  // namespace

nlohmann::json UserJSON(const User& user) {
  nlohmann::json out = {
      {"id", user.id},
      {"username", user.username},
  };
  // Both an absent email and an empty one leave the member out.
  if (user.email && !user.email->empty()) {
    out["email"] = *user.email;
  }
  out["created_at"] = FormatTime(user.created_at);
  out["updated_at"] = FormatTime(user.updated_at);
  return out;
}

void RegisterAuthRoutes(Api& api) {
  // The handlers keep a pointer to api, so api must outlive every route registered here.
  Api* a = &api;
  api.Handle(Method::kPost, "/v1/auth/login",
             [a](const httplib::Request& req, httplib::Response& res) { login(*a, req, res); });
  api.Handle(Method::kPost, "/v1/auth/refresh",
             [a](const httplib::Request& req, httplib::Response& res) { refresh(*a, req, res); });
  api.Handle(Method::kPost, "/v1/auth/logout",
             [a](const httplib::Request& req, httplib::Response& res) { logout(*a, req, res); });
  api.Handle(Method::kGet, "/v1/auth/me",
             [a](const httplib::Request& req, httplib::Response& res) { me(*a, req, res); });
}

}  // namespace kivod
