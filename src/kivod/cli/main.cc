// kivod: a self-hostable stand-in for the kivocloud service.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/build_info.h"
#include "kivod/cli/commands.h"
#include "kivod/cli/flags.h"

namespace {

constexpr const char* kUsage =
    "usage: kivod serve [--addr HOST:PORT] [--db PATH] [--tls-cert FILE --tls-key FILE]\n"
    "                   [--access-ttl DUR] [--refresh-ttl DUR] [--port-file FILE]\n"
    "                   [--feed-refresh DUR] [--allow-private-feeds]\n"
    "       kivod user add NAME [--email EMAIL] [--db PATH]\n"
    "       kivod user list [--db PATH]\n"
    "       kivod user remove NAME [--db PATH]\n"
    "       kivod --version\n"
    "\n"
    "serve listens on 127.0.0.1:8787 by default (port 0 picks a free port; --port-file writes\n"
    "the port bound). The database defaults to $XDG_DATA_HOME/kivod/kivod.db, else\n"
    "~/.local/share/kivod/kivod.db. DUR is a duration such as 500ms, 15m or 720h (defaults:\n"
    "--access-ttl 15m, --refresh-ttl 720h). Every --feed-refresh (default 30m, 0 for never)\n"
    "serve fetches all subscribed feeds; --allow-private-feeds lets it fetch loopback and\n"
    "private addresses too. user add reads the password from a prompt on a terminal, else one\n"
    "line of standard input.\n";

int run(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string& command = args[0];
  if (command == "-h" || command == "--help" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version" || command == "version") {
    std::printf("kivod %s (commit %s, built %s, %s/%s, %s)\n", base::build::kVersion,
                base::build::kRevision, base::build::kBuildTime, base::build::kOS,
                base::build::kArch, base::build::kToolchain);
    return 0;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  base::Status st;
  if (command == "serve") {
    st = kivod::ServeCommand(rest);
  } else if (command == "user") {
    st = kivod::UserCommand(rest);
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
