/*
 * Runs the "auth" subcommands. Auth dispatches on the first word to login, logout or whoami. Login
 * loads the config, applies any --server override and checks the server, then prompts for whatever
 * -u and -p left empty, signs in and stores the tokens through SetAuth. Logout asks the service to
 * end the session before forgetting the tokens locally, and whoami prints the account the stored
 * token belongs to.
 */
#include <fmt/format.h>

#include "base/flags.h"
#include "base/json.h"
#include "base/strings.h"
#include "client/service.h"
#include "cmd/cmd.h"
#include "cmd/helpers.h"
#include "config/config.h"
#include "output/output.h"

namespace cmd {

// An empty default counts as unset: an empty -u or -p leads to a prompt rather than an empty
// credential.
const base::FlagSetDecl kAuthLoginFlags = {
    "auth login",
    {{"server", std::string(""), "API server URL (overrides config)"},
     {"u", std::string(""), "username"},
     {"p", std::string(""), "password (omit to be prompted)"}}};

namespace {

base::Status authLogin(const base::Context& ctx, const std::vector<std::string>& words) {
  base::FlagSet fs(kAuthLoginFlags);
  std::string* server = fs.Var<std::string>("server");
  std::string* user = fs.Var<std::string>("u");
  std::string* pass = fs.Var<std::string>("p");
  KIVO_TRY(fs.Parse(words));

  KIVO_ASSIGN_OR_RETURN(auto cfg, config::Load());
  if (!server->empty()) {
    // Saved only with the new tokens: a failed sign-in leaves the file as it was.
    cfg.Server = *server;
  }
  // Before the prompts: nobody should type a password for an address that cannot work.
  KIVO_TRY(client::CheckServer(cfg.Server));
  // Only the username is trimmed; the password is used exactly as given, since spaces may belong
  // to it.
  std::string username = std::string(base::TrimSpace(*user));
  if (username.empty()) {
    KIVO_ASSIGN_OR_RETURN(auto typed, prompt(ctx, "Username: "));
    username = std::move(typed);
  }
  std::string password = *pass;
  if (password.empty()) {
    KIVO_ASSIGN_OR_RETURN(auto typed, promptSecret(ctx, "Password: "));
    password = std::move(typed);
  }

  client::Client c(std::move(cfg));
  KIVO_ASSIGN_OR_RETURN(auto tokens, client::Login(ctx, c, username, password));
  if (tokens.access_token.empty()) {
    // Storing it would sign the user out while claiming to sign them in.
    return base::Error("login answer carried no token");
  }
  KIVO_TRY(c.SetAuth(tokens));
  output::Println("Logged in as", output::Bold(tokens.user.username), "—", output::Dim(c.Server()));
  return base::Ok();
}

base::Status authLogout(const base::Context& ctx) {
  KIVO_ASSIGN_OR_RETURN(auto c, newClient());
  // RevokeSession ignores the service's answer and gives up after a short deadline, so ClearAuth
  // runs even when the service is unreachable or refuses.
  c->RevokeSession(ctx);
  KIVO_TRY(c->ClearAuth());
  output::Println("Logged out.");
  return base::Ok();
}

base::Status authWhoami(const base::Context& ctx) {
  KIVO_ASSIGN_OR_RETURN(auto c, newClient());
  KIVO_ASSIGN_OR_RETURN(auto u, client::Me(ctx, *c));
  if (output::JSONMode) {
    return output::JSONOut(u.ToJSON());
  }
  output::Styled first = output::Bold(u.username);
  // The email is optional and is left out when it is absent or empty.
  if (u.email && !u.email->empty()) {
    first += " <" + *u.email + ">";
  }
  first += " " + output::Dim(fmt::format("(id {})", u.id));
  output::Println(first);
  output::Println(output::Dim(c->Server()));
  return base::Ok();
}

}  // namespace

base::Status Auth(const base::Context& ctx, const std::vector<std::string>& words) {
  // With no words, sub is empty and the usage text is returned; login receives the words after
  // "login" as its flags.
  const std::string sub = words.empty() ? "" : words[0];
  if (sub == "login") {
    return authLogin(ctx, std::vector<std::string>(words.begin() + 1, words.end()));
  }
  if (sub == "logout") {
    return authLogout(ctx);
  }
  if (sub == "whoami") {
    return authWhoami(ctx);
  }
  return usage("auth", "login | logout | whoami");
}

}  // namespace cmd
