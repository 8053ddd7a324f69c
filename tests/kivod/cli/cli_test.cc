/*
 * Tests the everyday kivod command line by running the built binary. Covered are adding, listing
 * and removing users with passwords piped in, and the first error line and exit status of
 * failures. Runtime errors exit 1, and usage errors exit 2 with usage text following. Further
 * tests cover help and version, the default database location, the password prompt on a terminal,
 * and serve. The serve tests check login, request logging and shutdown on signals, the TTL flags
 * and a busy port. CLITest runs every command against one database file in a temporary folder.
 */
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "kivod/auth/crypto.h"
#include "kivod/store/store.h"
#include "prompt.h"
#include "support/kivod.h"
#include "support/proc.h"
#include "support/tempdir.h"

namespace kivodtest {
namespace {

using nlohmann::json;

constexpr const char* kPassword = "s3cret-passw0rd";

class CLITest : public ::testing::Test {
 protected:
  // kivod with --db in the temporary directory appended.
  testsupport::ProcResult kivod(std::vector<std::string> args, const std::string& input = "") {
    args.push_back("--db");
    args.push_back(db_);
    return testsupport::RunKivod(args, {}, input);
  }

  testsupport::TempDir dir_;
  // Declared after dir_, whose Join it calls, so dir_ is constructed first.
  std::string db_ = dir_.Join("kivod.db");
};

int modeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    return -1;
  }
  // Permission bits only; -1 when stat fails, so a comparison with 0600 also fails for a missing
  // file.
  return static_cast<int>(st.st_mode & 0777);
}

TEST_F(CLITest, AddListAndRemoveUsers) {
  auto r = kivod({"user", "add", "alice", "--email", "alice@example.org"},
                 std::string(kPassword) + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "added user alice (id 1)\n");
  // Piped input means no prompt is written, so standard error stays empty.
  EXPECT_EQ(r.err, "");  // no prompt when standard input is no terminal
  // The email is given in "=" form before the name, and the password comes with no line ending.
  r = kivod({"user", "add", "--email=b@example.org", "bob"}, kPassword);  // no newline at all
  EXPECT_EQ(r.status, 0) << r.err;
  // Both "\r" and "\n" must be stripped, as the hash check below proves.
  r = kivod({"user", "add", "carol-the-3rd"}, std::string(kPassword) + "\r\n");
  EXPECT_EQ(r.status, 0) << r.err;

  r = kivod({"user", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Columns are padded to the longest name, and a missing email shows as "-".
  EXPECT_EQ(r.out,
            "ID  NAME           EMAIL\n"
            "1   alice          alice@example.org\n"
            "2   bob            b@example.org\n"
            "3   carol-the-3rd  -\n");

  r = kivod({"user", "remove", "bob", "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "removed user bob with 0 entries, 0 tags, 0 knowledge pages and 0 feeds\n");
  r = kivod({"user", "list"});
  EXPECT_EQ(r.out,
            "ID  NAME           EMAIL\n"
            "1   alice          alice@example.org\n"
            "3   carol-the-3rd  -\n");

  // The password was taken whole, with the line ending stripped.
  auto store = kivod::Store::Open(db_);
  ASSERT_TRUE(store) << store.error().Message();
  for (std::string name : {"alice", "carol-the-3rd"}) {
    auto creds = (*store)->FindCredentials(name);
    ASSERT_TRUE(creds && *creds) << name;
    EXPECT_TRUE(kivod::VerifyPassword((*creds)->password_hash, kPassword)) << name;
  }
  // The database file is created readable and writable by its owner only.
  EXPECT_EQ(modeOf(db_), 0600);
}

// Status 1 marks a command that failed while running; status 2 marks a usage error, which must
// also print usage text. No case may write to standard output, and afterwards only alice remains.
TEST_F(CLITest, FailuresExplainThemselves) {
  ASSERT_EQ(kivod({"user", "add", "alice"}, kPassword).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string err;  // the first line of standard error
  } cases[] = {
      {{"user", "add", "Alice"}, kPassword, 1, "error: user \"alice\" already exists"},
      {{"user", "add", "bad name"},
       kPassword,
       1,
       "error: user name \"bad name\" may hold only letters, digits, '.', '_' and '-'"},
      {{"user", "add", std::string(65, 'a')},
       kPassword,
       1,
       "error: user name must be 1 to 64 characters long"},
      {{"user", "add", "dave", "--email", "dave"},
       kPassword,
       1,
       "error: invalid email address \"dave\""},
      {{"user", "add", "dave"}, "short\n", 1, "error: password must be at least 8 characters long"},
      {{"user", "add", "dave"},
       "",
       1,
       "error: no password given (type it at the prompt or pipe it to standard input)"},
      {{"user", "remove", "zed"}, "", 1, "error: no user named \"zed\""},
      {{"user"}, "", 2, "error: user needs a sub-command: add, list, remove or passwd"},
      {{"user", "frob"}, "", 2, "error: unknown user sub-command \"frob\""},
      {{"user", "add"}, "", 2, "error: user add takes one NAME"},
      {{"user", "list", "--email", "x@y"}, "", 2, "error: --email goes only with user add"},
      {{"user", "remove", "alice", "--force"}, "", 2, "error: unknown flag --force"},
      {{"serve", "--addr", "8787"},
       "",
       2,
       "error: --addr: invalid address \"8787\" (expected HOST:PORT, such as 127.0.0.1:8787 or "
       "[::1]:8787)"},
      {{"serve", "--access-ttl", "0"}, "", 2, "error: --access-ttl must be longer than zero"},
      {{"serve", "--refresh-ttl", "30d"},
       "",
       2,
       "error: --refresh-ttl: invalid duration \"30d\" (expected a number and a unit: ms, s, m "
       "or h, such as 15m)"},
      {{"serve", "--feed-refresh", "soon"},
       "",
       2,
       "error: --feed-refresh: invalid duration \"soon\" (expected a number and a unit: ms, s, "
       "m or h, such as 15m)"},
      {{"serve", "--tls-cert", "c.pem"}, "", 2, "error: --tls-cert and --tls-key go together"},
      {{"serve", "extra"}, "", 2, "error: unexpected argument \"extra\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = kivod(c.args, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
    if (c.status == 2) {
      EXPECT_NE(r.err.find("\nusage: kivod "), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.out, "");
  }
  auto r = kivod({"user", "list"});
  EXPECT_EQ(r.out, "ID  NAME   EMAIL\n1   alice  -\n");
}

// No command or an unknown one exits 2 with its text on standard error. Help in any form exits 0
// and prints usage on standard output.
TEST(CLIUsageTest, CommandWordsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool usage_on_stdout;
  } cases[] = {
      {{}, 2, false},      {{"frobnicate"}, 2, false},    {{"--help"}, 0, true},
      {{"help"}, 0, true}, {{"user", "--help"}, 0, true}, {{"serve", "-h"}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = testsupport::RunKivod(c.args);
    EXPECT_EQ(r.status, c.status);
    const std::string& text = c.usage_on_stdout ? r.out : r.err;
    EXPECT_TRUE(text.starts_with("usage: kivod ") || text.starts_with("error: unknown command"))
        << text;
  }
}

TEST(CLIUsageTest, VersionNamesTheRelease) {
  for (const char* word : {"--version", "version"}) {
    auto r = testsupport::RunKivod({word});
    EXPECT_EQ(r.status, 0);
    // The release is three dotted numbers followed by the commit in parentheses.
    EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(kivod \d+\.\d+\.\d+ \(commit .*\)\n)")))
        << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// XDG_DATA_HOME wins when set. An empty one counts as unset, so the database falls back to
// HOME/.local/share. The kivod folder must be 0700 and the file 0600.
TEST(CLIDefaultsTest, DatabaseLivesUnderTheDataHome) {
  testsupport::TempDir dir;
  struct Case {
    std::map<std::string, std::optional<std::string>> env;
    std::string db;
    std::string kivod_dir;
  } cases[] = {
      {{{"XDG_DATA_HOME", dir.Join("data")}, {"HOME", dir.Join("home")}},
       dir.Join("data/kivod/kivod.db"),
       dir.Join("data/kivod")},
      {{{"XDG_DATA_HOME", ""}, {"HOME", dir.Join("home")}},
       dir.Join("home/.local/share/kivod/kivod.db"),
       dir.Join("home/.local/share/kivod")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.db);
    auto r = testsupport::RunKivod({"user", "add", "alice"}, c.env, kPassword);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(modeOf(c.kivod_dir), 0700);
    EXPECT_EQ(modeOf(c.db), 0600);
  }
  // With both variables taken out of the environment, kivod has nowhere to put the database and
  // exits 1.
  auto r = testsupport::RunKivod({"user", "list"},
                                 {{"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "error: cannot find a place for the database: neither XDG_DATA_HOME nor HOME is set "
            "(use --db)\n");
}

TEST_F(CLITest, PasswordPromptOnATerminalDoesNotEcho) {
  // Both the prompt and its repeat get the same password. Terminal output (tty) is kept apart from
  // standard output, which holds only the result line.
  auto r = RunTypingAtPrompt({"user", "add", "alice", "--db", db_},
                             "Password: ", std::string(kPassword) + "\n" + kPassword + "\n");
  EXPECT_EQ(r.status, 0) << r.tty;
  EXPECT_EQ(r.out, "added user alice (id 1)\n");
  EXPECT_NE(r.tty.find("Password: "), std::string::npos) << r.tty;
  EXPECT_EQ(r.tty.find(kPassword), std::string::npos) << r.tty;

  auto store = kivod::Store::Open(db_);
  ASSERT_TRUE(store);
  auto creds = (*store)->FindCredentials("alice");
  ASSERT_TRUE(creds && *creds);
  EXPECT_TRUE(kivod::VerifyPassword((*creds)->password_hash, kPassword));
}

TEST_F(CLITest, ServeSignsInAndStopsCleanlyOnSignals) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    // A fresh folder per signal so each server starts with its own empty database.
    testsupport::TempDir dir;  // a fresh server each time, with its own database
    testsupport::Kivod serve(dir.Path());
    serve.AddUser("alice", kPassword);
    int port = serve.Port();
    ASSERT_GT(port, 0) << serve.Log();

    httplib::Client client("127.0.0.1", port);
    auto res =
        client.Post("/v1/auth/login", json({{"username", "alice"}, {"password", kPassword}}).dump(),
                    "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    json tokens = json::parse(res->body);
    // With no TTL flag, the access token lasts 900 seconds (15 minutes).
    EXPECT_EQ(tokens["expires_in"], json(900));
    res = client.Get("/v1/auth/me",
                     {{"Authorization", "Bearer " + tokens["access_token"].get<std::string>()}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);

    // Both SIGTERM and SIGINT must end the server with exit status 0.
    EXPECT_EQ(serve.Stop(sig), 0);
    std::string log = serve.Log();
    EXPECT_NE(log.find("kivod: listening on http://127.0.0.1:" + std::to_string(port)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" POST /v1/auth/login 200 "), std::string::npos) << log;
    EXPECT_NE(log.find(" GET /v1/auth/me 200 "), std::string::npos) << log;
    EXPECT_NE(log.find("kivod: stopped\n"), std::string::npos) << log;
    // Every line, the server's own as well as the requests', starts with the time in UTC;
    // request lines end with the user signed in, or "-".
    const std::regex stamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \S.*)");
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_TRUE(std::regex_match(line, stamped)) << line;
    }
    // The login request ends with "-" because no user is signed in yet; the /me request names
    // user=1, alice's id.
    EXPECT_TRUE(std::regex_search(log, std::regex(R"( POST /v1/auth/login 200 \S+ -\n)"))) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex(R"( GET /v1/auth/me 200 \S+ user=1\n)"))) << log;
    // Neither the password nor the access token may appear in the log.
    EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
    EXPECT_EQ(log.find(tokens["access_token"].get<std::string>()), std::string::npos) << log;
  }
}

TEST_F(CLITest, ServeHonoursTheTTLFlags) {
  ASSERT_EQ(kivod({"user", "add", "alice"}, kPassword).status, 0);
  // The server's database is db_; the address is given again in the "=" spelling.
  testsupport::Kivod serve(dir_.Path(),
                           {"--addr=127.0.0.1:0", "--access-ttl", "1h30m", "--refresh-ttl", "1h"});
  int port = serve.Port();
  ASSERT_GT(port, 0) << serve.Log();
  httplib::Client client("127.0.0.1", port);
  auto res =
      client.Post("/v1/auth/login", json({{"username", "alice"}, {"password", kPassword}}).dump(),
                  "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body)["expires_in"], json(5400));
}

TEST_F(CLITest, ServeFailsWhenThePortIsTaken) {
  httplib::Server other;
  int port = other.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  // A taken port is a runtime failure, status 1, not a usage error.
  auto r = kivod({"serve", "--addr", "127.0.0.1:" + std::to_string(port)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("error: cannot listen on 127.0.0.1:" + std::to_string(port)),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace kivodtest
