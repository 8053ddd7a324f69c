#include <chrono>
#include <optional>
#include <string>

#include "kivod/clock.h"
#include "kivod/routes.h"

namespace kivod {
namespace {

void sendSession(httplib::Response& res, const Session& s) {
  // Tokens must not linger in shared caches or proxies.
  res.set_header("Cache-Control", "no-store");
  SendJSON(res, 200,
           {
               {"access_token", s.access_token},
               {"refresh_token", s.refresh_token},
               {"expires_in", std::chrono::floor<std::chrono::seconds>(s.access_ttl).count()},
               {"user", UserJSON(s.user)},
           });
}

// Answers a sign-in call: its session, or 401 with message when it failed with refused (any
// other failure 500).
void answerSession(Api& api, const httplib::Request& req, httplib::Response& res,
                   const base::Result<Session>& session, const base::Error& refused,
                   const char* message) {
  if (!session) {
    if (session.error().Is(refused)) {
      SendError(res, 401, message);
    } else {
      api.InternalError(req, res, session.error());
    }
    return;
  }
  sendSession(res, *session);
}

// The member "refresh_token" of the request body; answers 400 and returns nullopt when the
// body is not a JSON object or the member is missing, empty or not a string.
std::optional<std::string> readRefreshToken(const httplib::Request& req, httplib::Response& res) {
  auto body = ReadJSONObject(req, res);
  if (!body) {
    return std::nullopt;
  }
  return RequireString(*body, "refresh_token", res);
}

void login(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadJSONObject(req, res);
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
  answerSession(api, req, res, api.GetAuth().Login(*username, *password), ErrInvalidCredentials,
                "invalid username or password");
}

void refresh(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto token = readRefreshToken(req, res);
  if (!token) {
    return;
  }
  answerSession(api, req, res, api.GetAuth().Refresh(*token), ErrInvalidToken,
                "invalid or expired refresh token");
}

void logout(Api& api, const httplib::Request& req, httplib::Response& res) {
  auto token = readRefreshToken(req, res);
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
  auto user = api.GetStore().FindUser(*user_id);
  if (!user) {
    api.InternalError(req, res, user.error());
    return;
  }
  if (!*user) {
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
  if (user.email && !user.email->empty()) {
    out["email"] = *user.email;
  }
  out["created_at"] = FormatTime(user.created_at);
  out["updated_at"] = FormatTime(user.updated_at);
  return out;
}

void RegisterAuthRoutes(Api& api) {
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
