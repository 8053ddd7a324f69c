// kivod: a self-hostable stand-in for the kivocloud service.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/build_info.h"
#include "kivod/cli/commands.h"
#include "kivod/cli/flags.h"

namespace {

constexpr const char* kUsage =
    "usage: kivod serve [--addr HOST:PORT] [--db PATH] [more settings: kivod serve --help]\n"
    "       kivod user add NAME [--email EMAIL] [--db PATH]\n"
    "       kivod user list [--db PATH]\n"
    "       kivod user remove NAME [--yes] [--db PATH]\n"
    "       kivod user passwd NAME [--db PATH]\n"
    "       kivod backup FILE [--force] [--db PATH]\n"
    "       kivod --version\n"
    "\n"
    "serve runs the service, on 127.0.0.1:8787 unless told otherwise; user manages the\n"
    "accounts that may sign in; backup copies the database, also while serve runs. The\n"
    "database is --db, else $KIVOD_DB, else $XDG_DATA_HOME/kivod/kivod.db, else\n"
    "~/.local/share/kivod/kivod.db. \"kivod COMMAND --help\" tells more about each command.\n";

std::string versionString() {
  return fmt::format("kivod {} (commit {}, built {}, {}/{}, {})\n", base::build::kVersion,
                     base::build::kRevision, base::build::kBuildTime, base::build::kOS,
                     base::build::kArch, base::build::kToolchain);
}

int run(std::vector<std::string> args) {
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string command = args[0];
  if (command == "-h" || command == "--help" || command == "help") {
    if (command != "help" || args.size() == 1) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // "kivod help serve" is "kivod serve --help".
    command = args[1];
    args = {command, "--help"};
  }
  if (command == "--version" || command == "-V" || command == "version") {
    std::fputs(versionString().c_str(), stdout);
    return 0;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  base::Status st;
  if (command == "serve") {
    st = kivod::ServeCommand(rest);
  } else if (command == "user") {
    st = kivod::UserCommand(rest);
  } else if (command == "backup") {
    st = kivod::BackupCommand(rest);
  } else {
    std::fprintf(stderr, "error: unknown command \"%s\"\n%s", command.c_str(), kUsage);
    return 2;
  }
  if (st) {
    return 0;
  }
  std::fprintf(stderr, "error: %s\n", st.error().Message().c_str());
  if (const auto* usage = st.error().As<kivod::UsageDetail>()) {
    std::fprintf(stderr, "usage: %s\n", usage->Synopsis().c_str());
    return 2;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The one place where an exception that escaped a command ends: reported, never a crash.
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "error: unknown exception\n");
  }
  return 1;
}
