#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json_fwd.h"
#include "client/errors.h"
#include "client/http.h"
#include "client/observer.h"
#include "config/config.h"
#include "domain/records.h"
#include "domain/user.h"

namespace client {

// A service answer with a failing status. Its error text is "http STATUS: MESSAGE", or
// "http STATUS" when there is no message.
class HTTPError : public base::ErrorDetail {
 public:
  HTTPError(int status, std::string message, std::string body)
      : Status(status), Message(std::move(message)), Body(std::move(body)) {}

  int Status;
  std::string Message;  // the service's message, else the answer's trimmed text
  std::string Body;

  std::string Text() const;
};

using domain::AuthTokens;

// Checks a service address before use: it must begin with http:// or https:// and parse as a
// URL. The error says what is wrong and how to write it.
base::Status CheckServer(const std::string& server);

// The program's only way to the service: JSON over HTTP with the bearer token, one
// refresh of an expired token (or tokens another process stored meanwhile), failing answers
// turned into HTTPError values. Do may be called from several threads at once.
class Client {
 public:
  // Makes no request. Without a transport, libcurl is used; without an observer, calls are
  // made unseen.
  explicit Client(config::File cfg, std::shared_ptr<Transport> transport = nullptr,
                  std::shared_ptr<CallObserver> observer = nullptr);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // One call. path begins with "/v1/" and may carry an encoded query; body, when given, is
  // sent as JSON; auth says whether the access token is needed; label is what the observer
  // is told the call is called. Returns the answer body. Fails with ErrNotLoggedIn when the
  // user must sign in (before the observer hears of the call), with an HTTPError for a
  // failing answer, or with the transport's error.
  base::Result<std::string> Do(const base::Context& ctx, const std::string& method,
                               const std::string& path, const base::Json* body, bool auth,
                               const std::string& label = "");

  // Do, then decodes a non-empty answer into out (a base::Json, or a record with FromJSON).
  // An empty answer leaves out untouched.
  template <typename T>
  base::Status DoJSON(const base::Context& ctx, const std::string& method, const std::string& path,
                      const base::Json* body, T* out, bool auth, const std::string& label = "");

  // The configured server without trailing slashes.
  std::string Server() const;
  // The signed-in user (zero when nobody is signed in).
  domain::User User() const;
  // A copy of the configuration as it is now.
  config::File Config() const;

  // Stores the tokens and the user and saves the configuration file.
  base::Status SetAuth(const AuthTokens& tokens);
  // Forgets the tokens and the user and saves the configuration file; the server stays.
  base::Status ClearAuth();
  // Asks the service to end the stored session, waiting a few seconds at most; the outcome
  // is ignored.
  void RevokeSession(const base::Context& ctx);

  // The user's whole tag list: from the cache when at most five minutes old, else from the
  // service (and then cached). Fails with the service call's error.
  base::Result<std::vector<domain::Tag>> Tags(const base::Context& ctx);
  // Forgets the cached tag list, so that the next Tags asks the service.
  void DropTagCache();

 private:
  base::Result<HttpResponse> send(const base::Context& ctx, const std::string& method,
                                  const std::string& path, const base::Json* body,
                                  const std::string& token);
  // Do, then hands a non-empty answer, decoded, to decode (when there is one).
  base::Status doDecoded(const base::Context& ctx, const std::string& method,
                         const std::string& path, const base::Json* body, bool auth,
                         const std::string& label,
                         const std::function<base::Status(const base::Json&)>& decode);
  // An access token to repeat a refused call with; fromFile when it was taken from the
  // configuration file rather than issued to this client.
  struct Renewal {
    std::string token;
    bool fromFile = false;
  };
  // Trades the refresh token for new tokens, unless the stored access token is no longer
  // the rejected one (another call refreshed meanwhile). Tokens another process stored for
  // the same server and user since are taken first; when the service refuses the refresh,
  // they are taken instead.
  // Fails with ErrNotLoggedIn when neither gives a new token.
  base::Result<Renewal> refresh(const base::Context& ctx, const std::string& rejected);
  // The configuration file as stored now, when it is signed in to the same server and user
  // as this client; nullopt otherwise or when it cannot be read.
  std::optional<config::File> storedForThisAccount() const;
  // The tokens in the configuration file, when they belong to the same server and user and
  // differ from rejected; they replace the ones in memory. Otherwise ErrNotLoggedIn.
  base::Result<Renewal> adoptStored(const std::string& rejected);
  // Takes the tokens and user of the stored file in place of the ones in memory.
  void adopt(const config::File& stored);

  std::shared_ptr<Transport> transport_;
  std::shared_ptr<CallObserver> observer_;  // may be null
  mutable std::mutex stateMu_;              // guards cfg_
  std::mutex refreshMu_;                    // held for the whole of a token refresh
  config::File cfg_;
};

template <typename T>
base::Status Client::DoJSON(const base::Context& ctx, const std::string& method,
                            const std::string& path, const base::Json* body, T* out, bool auth,
                            const std::string& label) {
  if (out == nullptr) {
    return doDecoded(ctx, method, path, body, auth, label, nullptr);
  }
  return doDecoded(ctx, method, path, body, auth, label,
                   [out](const base::Json& v) -> base::Status {
                     if constexpr (std::is_same_v<T, base::Json>) {
                       *out = v;
                     } else {
                       KIVO_ASSIGN_OR_RETURN(auto decoded, T::FromJSON(v));
                       *out = std::move(decoded);
                     }
                     return base::Ok();
                   });
}

}  // namespace client
