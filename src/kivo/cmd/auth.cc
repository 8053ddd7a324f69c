/*
 * Implements the three auth commands. Login reads its flags, loads the configuration and may point
 * it at another server, then checks that address. It prompts for any missing username or password,
 * signs in with client::Login and stores the answer's tokens. Logout revokes the session on the
 * service and then clears the stored tokens. Whoami asks the service for the signed-in user and
 * replies with both JSON records and a text line.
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

const base::FlagSetDecl kAuthLoginFlags = {
    "auth login",
    {{"server", std::string(""), "API server URL (overrides config)"},
     {"u", std::string(""), "username"},
     {"p", std::string(""), "password (omit to be prompted)"}}};

base::Result<Reply> AuthLogin(const Call& call) {
  base::FlagSet fs(kAuthLoginFlags);
  const std::string* server = fs.Var<std::string>("server");
  const std::string* user = fs.Var<std::string>("u");
  const std::string* pass = fs.Var<std::string>("p");
  // The pointers returned by Var are filled by Parse, so they are read only after this line.
  KIVO_TRY(fs.Parse(call.words));

  KIVO_ASSIGN_OR_RETURN(auto cfg, config::Load());
  if (!server->empty()) {
    // Saved only with the new tokens: a failed sign-in leaves the file as it was.
    cfg.Server = *server;
  }
  // Before the prompts: nobody should type a password for an address that cannot work.
  KIVO_TRY(client::CheckServer(cfg.Server));
  std::string username = std::string(base::TrimSpace(*user));
  if (username.empty()) {
    KIVO_ASSIGN_OR_RETURN(auto typed, prompt(call.ctx, "Username: "));
    username = std::move(typed);
  }
  // The password is not trimmed, since spaces may be part of it; only an empty -p leads to the
  // prompt.
  std::string password = *pass;
  if (password.empty()) {
    KIVO_ASSIGN_OR_RETURN(auto typed, promptSecret(call.ctx, "Password: "));
    password = std::move(typed);
  }

  client::Client c(std::move(cfg));
  KIVO_ASSIGN_OR_RETURN(auto tokens, client::Login(call.ctx, c, username, password));
  if (tokens.access_token.empty()) {
    // Storing it would sign the user out while claiming to sign them in.
    return base::Error("login answer carried no token");
  }
  // Stores the tokens and, with them, any server set above from --server.
  KIVO_TRY(c.SetAuth(tokens));
  // The name and server are copied into the closure because the reply is shown after c has gone
  // out of scope.
  return TextReply([name = tokens.user.username, server = c.Server()] {
    output::Println("Logged in as", output::Bold(name), "—", output::Dim(server));
  });
}

base::Result<Reply> AuthLogout(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  // The service-side session is revoked before the local tokens are cleared; the outcome of this
  // call does not stop the logout.
  c->RevokeSession(call.ctx);
  KIVO_TRY(c->ClearAuth());
  return TextReply([] { output::Println("Logged out."); });
}

base::Result<Reply> AuthWhoami(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  KIVO_ASSIGN_OR_RETURN(auto u, client::Me(call.ctx, *c));
  return Reply{.records = [u] { return u.ToJSON(); },
               .text =
                   [u, server = c->Server()] {
                     output::Styled first = output::Bold(u.username);
                     // The email is optional and is left off when absent or empty.
                     if (u.email && !u.email->empty()) {
                       first += " <" + *u.email + ">";
                     }
                     first += " " + output::Dim(fmt::format("(id {})", u.id));
                     output::Println(first);
                     output::Println(output::Dim(server));
                   }};
}

}  // namespace cmd
