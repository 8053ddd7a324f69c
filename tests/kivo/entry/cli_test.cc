// The kivo binary from the outside: help, version, routing, error lines and exit statuses.
#include <regex>

#include <gtest/gtest.h>

#include "base/flags.h"
#include "config/config.h"
#include "entry/commands.h"
#include "support/fake_server.h"
#include "support/proc.h"
#include "support/tempdir.h"

namespace {

using testsupport::ProcOptions;
using testsupport::ProcResult;

// Runs the kivo binary with no service behind it to check help, version, command routing, error
// lines and exit statuses. The fixture points HOME, the config and the cache into a temporary
// directory and unsets KIVO_SERVER and XDG_CONFIG_HOME. It sets PAGER to a path in that directory,
// which only the pager test fills with a script. One test walks the command table from
// entry/commands.h to ask for help on every sub-command. It uses a signed-in config aimed at a
// recording fake server and then checks that no request was made and the config is unchanged.
class CLI : public testing::Test {
 protected:
  ProcResult kivo(std::vector<std::string> args, bool tty = false) {
    ProcOptions opts;
    opts.args = {testsupport::KivoBinary()};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    opts.env = {{"HOME", dir_.Path()},
                {"KIVO_CONFIG", dir_.Join("config.json")},
                {"XDG_CONFIG_HOME", std::nullopt},
                {"XDG_CACHE_HOME", dir_.Join("cache")},
                {"KIVO_SERVER", std::nullopt},
                {"NO_COLOR", std::nullopt},
                {"PAGER", dir_.Join("pager")},
                {"KIVO_NO_PAGER", std::nullopt}};
    opts.stdout_tty = opts.stderr_tty = tty;
    return testsupport::Run(opts);
  }

  size_t lines(const std::string& s) {
    // Counts newline characters, so a text ending in a newline has as many lines as it has
    // newlines.
    return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
  }

  testsupport::TempDir dir_;
};

TEST_F(CLI, HelpAndVersionAndMissingCommand) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool help;  // the help text, else the version line
  };
  // No command word, even with only global flags, prints help with status 2; help and version
  // words give status 0 and ignore anything after them.
  const Case cases[] = {
      {{}, 2, true},
      {{"--json"}, 2, true},
      {{"--no-pager"}, 2, true},
      {{"help"}, 0, true},
      {{"-h"}, 0, true},
      {{"--help", "extra"}, 0, true},
      {{"--json", "help"}, 0, true},
      {{"version"}, 0, false},
      {{"-v"}, 0, false},
      {{"--version"}, 0, false},
      {{"version", "extra"}, 0, false},
  };
  // Accepts a short hex commit or "unknown", a UTC build time, a linux platform and a gcc or clang
  // version.
  const std::regex versionLine(
      R"(kivo 0\.4\.1 \(commit ([0-9a-f]{7}|unknown), built \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ, linux/(amd64|arm64|\w+), (gcc|clang) [0-9.]+\)\n)");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProcResult r = kivo(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "");
    if (c.help) {
      // The help text is exactly 95 lines; changing it means changing this count.
      EXPECT_EQ(lines(r.out), 95u);
      EXPECT_TRUE(r.out.starts_with("kivo — terminal client for kivocloud\n\nUsage:\n"));
    } else {
      EXPECT_TRUE(std::regex_match(r.out, versionLine)) << r.out;
    }
  }
}

TEST_F(CLI, HelpTextHasItsSectionsInOrder) {
  const std::string out = kivo({"help"}).out;
  size_t at = 0;
  for (const char* heading : {"\nUsage:\n", "\nCommands:\n", "\nGlobal flags:\n", "\nBrowsing:\n",
                              "\nPaging:\n", "\nEnvironment:\n"}) {
    const size_t found = out.find(heading, at);
    ASSERT_NE(found, std::string::npos) << heading;
    // Each search starts where the previous heading was found, so the headings must appear in this
    // order.
    at = found;
  }
}

TEST_F(CLI, UnknownCommandWordsAreCaseSensitive) {
  for (const char* word : {"Todos", "bogus", "AUTH"}) {
    SCOPED_TRACE(word);
    const ProcResult r = kivo({word, "x"});
    // Command words match only in their exact case: status 2, the unknown word on stderr, the help
    // on stdout.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("unknown command: ") + word + "\n");
    EXPECT_EQ(lines(r.out), 95u);
  }
}

TEST_F(CLI, CommandErrorsGetOneLineAndStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"auth"}, "error: usage: kivo auth login | logout | whoami\n"},
      {{"auth", "status"}, "error: usage: kivo auth login | logout | whoami\n"},
      // The not-logged-in error stands alone, without the "error: " prefix.
      {{"auth", "whoami"}, "not logged in — run `kivo auth login`\n"},
      // Global flags never reach the command, wherever they stand.
      {{"auth", "--no-color", "whoami", "--json", "--plain", "--no-pager"},
       "not logged in — run `kivo auth login`\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProcResult r = kivo(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CLI, FlagErrorsListTheFlagsBeforeTheErrorLine) {
  const ProcResult r = kivo({"auth", "login", "--nope"});
  EXPECT_EQ(r.status, 1);
  // The usage of auth login is printed before the final error line, with the flag named with a
  // single dash.
  EXPECT_NE(r.err.find("flag provided but not defined: -nope\nUsage of auth login:\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("password (omit to be prompted)"), std::string::npos);
  EXPECT_TRUE(r.err.ends_with("error: flag provided but not defined: -nope\n")) << r.err;

  // A bad flag value fails with status 1 even though a help flag follows it.
  const ProcResult bad = kivo({"todos", "--limit", "x", "-h"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.err.ends_with("error: invalid value \"x\" for flag -limit: parse error\n"))
      << bad.err;
}

// A help request is answered from the command table before anything runs: with a signed-in
// configuration pointing at a recording server, no sub-command reads or changes anything.
TEST_F(CLI, HelpOnEverySubCommandPrintsItsUsageAndRunsNothing) {
  // The fake server records requests; with a signed-in config, any command that actually ran would
  // reach it.
  testsupport::FakeServer server;
  config::File cfg;
  cfg.Server = server.URL();
  cfg.AccessToken = "access";
  cfg.RefreshToken = "refresh";
  cfg.User.id = 7;
  cfg.User.username = "ann";
  const std::string stored = config::Encode(cfg);
  testsupport::WriteFile(dir_.Join("config.json"), stored, 0600);

  std::vector<std::vector<std::string>> runs;
  for (const auto& c : kivo::Commands()) {
    // Commands whose first form has no run function, or that answer help themselves, are left out.
    if (c.forms.front().run == nullptr || c.ownHelp) {
      continue;
    }
    runs.push_back({std::string(c.words.front()), "--help"});
    for (const auto& sub : c.forms) {
      std::vector<std::string> words = {std::string(c.words.front())};
      if (!sub.words.empty()) {
        words.emplace_back(sub.words.front());
      }
      // The help word after an operand, as a user types it; in capture text only first.
      if (sub.extra.operand != kivo::Operand::kCapture) {
        // A dummy operand so the help flag stands after an operand, as a user would type it.
        words.emplace_back("5");
      }
      words.emplace_back("-h");
      runs.push_back(words);
      // A further run puts the first flag, with "1" as its value if it takes one, before "--help".
      if (sub.flags != nullptr && !sub.flags->flags.empty()) {
        const auto& f = sub.flags->flags.front();
        std::vector<std::string> withFlag = {std::string(c.words.front())};
        if (!sub.words.empty()) {
          withFlag.emplace_back(sub.words.front());
        }
        withFlag.push_back(base::FlagSpelling(f.name));
        if (base::TakesValue(f)) {
          withFlag.emplace_back("1");
        }
        withFlag.emplace_back("--help");
        runs.push_back(withFlag);
      }
    }
  }
  runs.push_back({"auth", "logout", "--help"});
  // The help word comes after a flag's value here, spelled with a single dash.
  runs.push_back({"kb", "add", "Title", "--body", "text", "-help"});
  for (const auto& args : runs) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ProcResult r = kivo(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("usage: kivo " + args[0])) << r.out;
  }
  // No request reached the server and the stored config is byte-for-byte unchanged.
  EXPECT_EQ(server.Requests().size(), 0u);
  EXPECT_EQ(testsupport::ReadFile(dir_.Join("config.json")), stored);

  // What the usage holds: the forms, what the sub-command does, its flags with defaults.
  const ProcResult todos = kivo({"todos", "--help"});
  for (const char* part :
       {"usage: kivo todos [--done|--all] [--tag X]\n", "       kivo todos done <id>\n",
        "list todos (default: open only)", "--limit int", "max rows (default 100)"}) {
    EXPECT_NE(todos.out.find(part), std::string::npos) << part << "\n" << todos.out;
  }
  // A help word that is a flag's value, or text after the capture's first word, is no help.
  EXPECT_EQ(kivo({"todos", "--tag", "-h"}).out.find("usage:"), std::string::npos);
  EXPECT_EQ(kivo({"capture", "note", "about", "-h"}).out.find("usage:"), std::string::npos);
}

TEST_F(CLI, CommandsThatDoNotPageNeverStartThePager) {
  // The pager script creates a marker file before passing input through; the marker stays absent
  // if the pager never ran.
  testsupport::WriteFile(dir_.Join("pager"), "#!/bin/sh\ntouch '" + dir_.Join("paged") + "'\ncat\n",
                         0755);
  const ProcResult r = kivo({"auth", "whoami"}, /*tty=*/true);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.tty.find("not logged in"), std::string::npos) << r.tty;
  EXPECT_EQ(::access(dir_.Join("paged").c_str(), F_OK), -1);
}

}  // namespace
