#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/flags.h"
#include "kivod/auth/crypto.h"
#include "kivod/cli/commands.h"
#include "kivod/cli/flags.h"
#include "kivod/cli/paths.h"
#include "kivod/store/clock.h"
#include "kivod/store/store.h"

namespace kivod {
namespace {

constexpr size_t kMaxUsernameLength = 64;
constexpr size_t kMinPasswordLength = 8;
constexpr size_t kMaxEmailLength = 254;

constexpr const char* kUserSynopsis =
    "kivod user add NAME [--email EMAIL] [--db PATH]\n"
    "       kivod user list [--db PATH]\n"
    "       kivod user remove NAME [--db PATH]";

// Names travel in URLs, logs and terminal output; a small alphabet keeps them unambiguous.
base::Status checkUsername(const std::string& name) {
  if (name.empty() || name.size() > kMaxUsernameLength) {
    return base::Error(
        fmt::format("user name must be 1 to {} characters long", kMaxUsernameLength));
  }
  bool ok = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
  if (!ok) {
    return base::Error("user name \"" + name +
                       "\" may hold only letters, digits, '.', '_' and '-'");
  }
  return base::Ok();
}

base::Status checkEmail(const std::string& email) {
  auto at = email.find('@');
  bool ok = email.size() <= kMaxEmailLength && at != std::string::npos && at > 0 &&
            at + 1 < email.size() && std::none_of(email.begin(), email.end(), [](char c) {
              return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
            });
  if (!ok) {
    return base::Error("invalid email address \"" + email + "\"");
  }
  return base::Ok();
}

// The terminal settings to restore when a signal ends the process while echo is off.
struct termios savedTerminal;

void restoreTerminalAndDie(int sig) {
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
  signal(sig, SIG_DFL);
  raise(sig);
}

// One line from standard input, without its line ending; on a terminal after the prompt
// "Password: " on standard error and with echo off. Fails on an empty input.
base::Result<std::string> readPassword() {
  std::string line;
  bool got = false;
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
    constexpr int kFatal[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction restore {};
    restore.sa_handler = restoreTerminalAndDie;
    sigemptyset(&restore.sa_mask);
    struct sigaction old[std::size(kFatal)] = {};
    for (size_t i = 0; i < std::size(kFatal); ++i) {
      sigaction(kFatal[i], &restore, &old[i]);
    }
    struct termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // Enter still moves to a new line
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    // Echo goes off before the prompt shows, so nothing typed after seeing it is echoed.
    std::fputs("Password: ", stderr);
    std::fflush(stderr);
    got = static_cast<bool>(std::getline(std::cin, line));
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    for (size_t i = 0; i < std::size(kFatal); ++i) {
      sigaction(kFatal[i], &old[i], nullptr);
    }
  } else {
    got = static_cast<bool>(std::getline(std::cin, line));
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  if (!got && line.empty()) {
    return base::Error("no password given (type it at the prompt or pipe it to standard input)");
  }
  return line;
}

base::Result<std::unique_ptr<Store>> openStore(const std::string& db) {
  auto path = PrepareDatabasePath(db);
  if (!path) {
    return path.error();
  }
  return Store::Open(*path);
}

base::Status userAdd(const std::vector<std::string>& positional, const std::string& email_flag,
                     const std::string& db) {
  if (positional.size() != 2) {
    return UsageError("user add takes one NAME", kUserAddSynopsis);
  }
  const std::string& name = positional[1];
  KIVO_TRY(checkUsername(name));
  std::optional<std::string> email;
  if (!email_flag.empty()) {
    email = email_flag;
    KIVO_TRY(checkEmail(*email));
  }
  auto store = openStore(db);
  if (!store) {
    return store.error();
  }
  // Asked before the prompt, so nobody types a password for a name that cannot be had.
  auto existing = (*store)->FindCredentials(name);
  if (!existing) {
    return existing.error();
  }
  if (*existing) {
    return base::Error::Wrap("user \"" + (*existing)->user.username + "\" already exists",
                             ErrUserExists);
  }
  auto password = readPassword();
  if (!password) {
    return password.error();
  }
  if (password->size() < kMinPasswordLength) {
    return base::Error(
        fmt::format("password must be at least {} characters long", kMinPasswordLength));
  }
  auto hash = HashPassword(*password, InteractiveCost());
  if (!hash) {
    return hash.error();
  }
  auto user = (*store)->CreateUser(name, email, *hash, std::chrono::system_clock::now());
  if (!user) {
    return user.error();
  }
  std::printf("added user %s (id %lld)\n", user->username.c_str(),
              static_cast<long long>(user->id));
  return base::Ok();
}

base::Status userList(const std::vector<std::string>& positional, const std::string& db) {
  if (positional.size() != 1) {
    return UsageError("user list takes no arguments", kUserListSynopsis);
  }
  auto store = openStore(db);
  if (!store) {
    return store.error();
  }
  auto users = (*store)->ListUsers();
  if (!users) {
    return users.error();
  }
  if (users->empty()) {
    std::printf("(no users)\n");
    return base::Ok();
  }
  size_t id_width = 2;
  size_t name_width = 4;
  for (const auto& u : *users) {
    id_width = std::max(id_width, std::to_string(u.id).size());
    name_width = std::max(name_width, u.username.size());
  }
  std::string out =
      fmt::format("{:<{}}  {:<{}}  {}\n", "ID", id_width, "NAME", name_width, "EMAIL");
  for (const auto& u : *users) {
    out += fmt::format("{:<{}}  {:<{}}  {}\n", u.id, id_width, u.username, name_width,
                       u.email.value_or("-"));
  }
  std::fputs(out.c_str(), stdout);
  return base::Ok();
}

base::Status userRemove(const std::vector<std::string>& positional, const std::string& db) {
  if (positional.size() != 2) {
    return UsageError("user remove takes one NAME", kUserRemoveSynopsis);
  }
  auto store = openStore(db);
  if (!store) {
    return store.error();
  }
  KIVO_TRY((*store)->RemoveUser(positional[1]));
  std::printf("removed user %s\n", positional[1].c_str());
  return base::Ok();
}

}  // namespace

base::Status UserCommand(const std::vector<std::string>& words) {
  base::FlagSet fs("user");
  const std::string* email = fs.String("email", "", "the new user's email address (add)");
  const std::string* db = fs.String("db", "", "database file");
  auto args = ParseFlags(fs, words, kUserSynopsis);
  if (!args) {
    return args.error();
  }
  std::string sub = args->positional.empty() ? "" : args->positional[0];
  if (args->help) {
    std::printf("usage: %s\n", kUserSynopsis);
    return base::Ok();
  }
  if (fs.IsSet("email") && sub != "add") {
    return UsageError("--email goes only with user add", kUserSynopsis);
  }
  if (sub == "add") {
    return userAdd(args->positional, *email, *db);
  }
  if (sub == "list") {
    return userList(args->positional, *db);
  }
  if (sub == "remove") {
    return userRemove(args->positional, *db);
  }
  if (sub.empty()) {
    return UsageError("user needs a sub-command: add, list or remove", kUserSynopsis);
  }
  return UsageError("unknown user sub-command \"" + sub + "\"", kUserSynopsis);
}

}  // namespace kivod
