#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Echo off on the terminal of standard input for its lifetime, restored also when a signal
// ends the process meanwhile.
class EchoOff {
 public:
  EchoOff() {
    constexpr int kFatal[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction restore {};
    restore.sa_handler = restoreTerminalAndDie;
    sigemptyset(&restore.sa_mask);
    for (size_t i = 0; i < std::size(kFatal); ++i) {
      sigaction(kFatal[i], &restore, &old_[i]);
    }
    struct termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // Enter still moves to a new line
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  ~EchoOff() {
    constexpr int kFatal[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    for (size_t i = 0; i < std::size(kFatal); ++i) {
      sigaction(kFatal[i], &old_[i], nullptr);
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  struct sigaction old_[4] = {};
};

// One line of standard input without its line ending; nullopt at the end of the input.
std::optional<std::string> readLine() {
  std::string line;
  bool got = static_cast<bool>(std::getline(std::cin, line));
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  if (!got && line.empty()) {
    return std::nullopt;
  }
  return line;
}

// The password for an account: on a terminal typed twice without echo, after prompt and then
// "Repeat " + the prompt in lower case on standard error, failing when the two differ;
// otherwise one line of standard input. Fails on an empty input.
base::Result<std::string> readPassword(const std::string& prompt) {
  const base::Error none("no password given (type it at the prompt or pipe it to standard input)");
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
    auto line = readLine();
    if (!line) {
      return none;
    }
    return *line;
  }
  std::optional<std::string> first;
  std::optional<std::string> second;
  {
    EchoOff quiet;
    // Echo goes off before the prompt shows, so nothing typed after seeing it is echoed.
    std::fputs((prompt + ": ").c_str(), stderr);
    std::fflush(stderr);
    first = readLine();
    if (first && !first->empty()) {
      std::string again = prompt;
      again[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(again[0])));
      std::fputs(("Repeat " + again + ": ").c_str(), stderr);
      std::fflush(stderr);
      second = readLine();
    }
  }
  if (!first || first->empty()) {
    return none;
  }
  if (second != first) {
    return base::Error("the passwords do not match; nothing changed");
  }
  return *first;
}

// A password as typed, hashed for storing; fails when it is too short.
base::Result<std::string> newPasswordHash(const std::string& prompt) {
  KIVO_ASSIGN_OR_RETURN(auto password, readPassword(prompt));
  if (password.size() < kMinPasswordLength) {
    return base::Error(
        fmt::format("password must be at least {} characters long", kMinPasswordLength));
  }
  return HashPassword(password, InteractiveCost());
}

// The store in the database that db names, creating it only when create is set.
base::Result<std::unique_ptr<Store>> openStore(const std::string& db, bool create) {
  KIVO_ASSIGN_OR_RETURN(auto path, create ? PrepareDatabasePath(db) : ExistingDatabasePath(db));
  return Store::Open(path);
}

// The account called name, with its password hash; fails with ErrNoSuchUser.
base::Result<Credentials> findUser(Store& store, const std::string& name) {
  KIVO_ASSIGN_OR_RETURN(auto found, store.FindCredentials(name));
  if (!found) {
    return base::Error::Wrap("no user named \"" + name + "\"", ErrNoSuchUser);
  }
  return *found;
}

std::string count(int64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// "3 entries, 1 tag, 0 knowledge pages and 2 feeds".
std::string describe(const Store::Holdings& h) {
  return fmt::format("{}, {}, {} and {}", count(h.entries, "entry", "entries"),
                     count(h.tags, "tag", "tags"),
                     count(h.knowledge_pages, "knowledge page", "knowledge pages"),
                     count(h.feeds, "feed", "feeds"));
}

}  // namespace

base::Status UserAdd(const Invocation& in) {
  if (in.positional.size() != 1) {
    return UsageError("user add takes one NAME", in.synopsis);
  }
  const std::string& name = in.positional[0];
  KIVO_TRY(checkUsername(name));
  std::optional<std::string> email;
  if (const std::string& given = *in.flags.Var<std::string>("email"); !given.empty()) {
    email = given;
    KIVO_TRY(checkEmail(*email));
  }
  KIVO_ASSIGN_OR_RETURN(auto store, openStore(*in.flags.Var<std::string>("db"), true));
  // Asked before the prompt, so nobody types a password for a name that cannot be had.
  KIVO_ASSIGN_OR_RETURN(auto existing, store->FindCredentials(name));
  if (existing) {
    return base::Error::Wrap("user \"" + existing->user.username + "\" already exists",
                             ErrUserExists);
  }
  KIVO_ASSIGN_OR_RETURN(auto hash, newPasswordHash("Password"));
  KIVO_ASSIGN_OR_RETURN(auto user,
                        store->CreateUser(name, email, hash, std::chrono::system_clock::now()));
  std::printf("added user %s (id %lld)\n", user.username.c_str(), static_cast<long long>(user.id));
  return base::Ok();
}

base::Status UserList(const Invocation& in) {
  if (!in.positional.empty()) {
    return UsageError("user list takes no arguments", in.synopsis);
  }
  KIVO_ASSIGN_OR_RETURN(auto store, openStore(*in.flags.Var<std::string>("db"), false));
  KIVO_ASSIGN_OR_RETURN(auto users, store->ListUsers());
  if (users.empty()) {
    std::printf("(no users)\n");
    return base::Ok();
  }
  size_t id_width = 2;
  size_t name_width = 4;
  for (const auto& u : users) {
    id_width = std::max(id_width, std::to_string(u.id).size());
    name_width = std::max(name_width, u.username.size());
  }
  std::string out =
      fmt::format("{:<{}}  {:<{}}  {}\n", "ID", id_width, "NAME", name_width, "EMAIL");
  for (const auto& u : users) {
    out += fmt::format("{:<{}}  {:<{}}  {}\n", u.id, id_width, u.username, name_width,
                       u.email.value_or("-"));
  }
  std::fputs(out.c_str(), stdout);
  return base::Ok();
}

base::Status UserRemove(const Invocation& in) {
  if (in.positional.size() != 1) {
    return UsageError("user remove takes one NAME", in.synopsis);
  }
  KIVO_ASSIGN_OR_RETURN(auto store, openStore(*in.flags.Var<std::string>("db"), false));
  KIVO_ASSIGN_OR_RETURN(auto user, findUser(*store, in.positional[0]));
  const std::string& name = user.user.username;
  KIVO_ASSIGN_OR_RETURN(auto holdings, store->CountHoldings(user.user.id));
  const std::string what = describe(holdings);
  if (!*in.flags.Var<bool>("yes")) {
    if (!isatty(STDIN_FILENO)) {
      return base::Error("user " + name + " has " + what +
                         "; add --yes to remove them with the account (nothing removed)");
    }
    std::fprintf(stderr, "User %s has %s.\nRemove the account with all of it for good? [y/N] ",
                 name.c_str(), what.c_str());
    std::fflush(stderr);
    auto answer = readLine();
    std::string a = answer.value_or("");
    std::transform(a.begin(), a.end(), a.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (a != "y" && a != "yes") {
      return base::Error("nothing removed");
    }
  }
  KIVO_TRY(store->RemoveUser(name));
  std::printf("removed user %s with %s\n", name.c_str(), what.c_str());
  return base::Ok();
}

base::Status UserPasswd(const Invocation& in) {
  if (in.positional.size() != 1) {
    return UsageError("user passwd takes one NAME", in.synopsis);
  }
  KIVO_ASSIGN_OR_RETURN(auto store, openStore(*in.flags.Var<std::string>("db"), false));
  // Asked before the prompt, so nobody types a password for a name that does not exist.
  KIVO_ASSIGN_OR_RETURN(auto user, findUser(*store, in.positional[0]));
  const std::string& name = user.user.username;
  KIVO_ASSIGN_OR_RETURN(auto hash, newPasswordHash("New password"));
  KIVO_TRY(store->SetPassword(name, hash, std::chrono::system_clock::now()));
  std::printf("changed the password of user %s and ended all its sessions\n", name.c_str());
  return base::Ok();
}

}  // namespace kivod
