/*
 * Exercises the kivod admin command line by running the built binary as a child process. The areas
 * covered are help and version text, serve settings from flags and environment variables, and user
 * add, passwd and remove. User commands are checked both on a pseudo-terminal and with piped
 * input. Further tests cover the unwritable-folder message and backups taken while a server
 * writes. AdminTest gives each test a temporary folder and a database path that kivod() passes as
 * --db. store() opens that same file in-process, to seed state or check what a command left.
 * filesUnder and exists prove that failing commands create nothing on disk.
 */
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "apitypes/tag.h"
#include "kivod/auth/crypto.h"
#include "kivod/store/clock.h"
#include "kivod/store/database.h"
#include "kivod/store/store.h"
#include "kivod/store/tags.h"
#include "support/kivod.h"
#include "support/proc.h"
#include "support/pty.h"
#include "support/tempdir.h"

namespace kivodtest {
namespace {

using nlohmann::json;

// Every user in these tests is created with this password; several checks look for it in output to
// prove it is never shown.
constexpr const char* kPassword = "s3cret-passw0rd";

// The names in dir, recursively, relative to it.
std::vector<std::string> filesUnder(const std::string& dir, const std::string& prefix = "") {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  // A path that cannot be opened as a folder gives no names; this is also what ends the recursion
  // below when an entry is a plain file.
  if (d == nullptr) {
    return out;
  }
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    out.push_back(prefix + name);
    // Recursion runs on every entry, files included, and relies on opendir failing for files; each
    // name is listed before the names beneath it.
    auto sub = filesUnder(dir + "/" + name, prefix + name + "/");
    out.insert(out.end(), sub.begin(), sub.end());
  }
  closedir(d);
  return out;
}

bool exists(const std::string& path) {
  struct stat st {};
  // True when stat succeeds, whatever kind of entry sits at path.
  return stat(path.c_str(), &st) == 0;
}

class AdminTest : public ::testing::Test {
 protected:
  // Appends --db with the fixture's database so every command in a test works on the same file;
  // input goes to the child's standard input.
  testsupport::ProcResult kivod(std::vector<std::string> args, const std::string& input = "") {
    args.push_back("--db");
    args.push_back(db_);
    return testsupport::RunKivod(args, {}, input);
  }
  // A failed open is recorded as a test failure and returns null, so callers ASSERT on the result
  // before using it.
  std::unique_ptr<kivod::Store> store() {
    auto s = kivod::Store::Open(db_);
    EXPECT_TRUE(s) << s.error().Message();
    return s ? std::move(*s) : nullptr;
  }

  // Declared before db_ so it is constructed first; db_'s initialiser calls dir_.Join.
  testsupport::TempDir dir_;
  std::string db_ = dir_.Join("kivod.db");
};

// Each case gets a fresh home with XDG_DATA_HOME and HOME inside it, so finding that home still
// empty proves help created no data folder. The cases place the help flag before, after and
// between other arguments, and include the single-dash "-help".
TEST(AdminHelpTest, HelpOnAnyCommandPrintsItsUsageAndDoesNothingElse) {
  struct Case {
    std::vector<std::string> args;
    std::string usage;  // how standard output begins
  } cases[] = {
      {{"serve", "--help"}, "usage: kivod serve "},
      {{"serve", "--addr", "127.0.0.1:1", "-h"}, "usage: kivod serve "},
      {{"help", "serve"}, "usage: kivod serve "},
      {{"user", "-h"}, "usage: kivod user add "},
      {{"user", "add", "alice", "--help"}, "usage: kivod user add NAME"},
      {{"user", "list", "-h"}, "usage: kivod user list "},
      {{"user", "--db", "x.db", "remove", "alice", "-help"}, "usage: kivod user remove NAME"},
      {{"user", "passwd", "alice", "--help"}, "usage: kivod user passwd NAME"},
      {{"backup", "out.db", "--help"}, "usage: kivod backup FILE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    testsupport::TempDir home;
    auto r = testsupport::RunKivod(c.args,
                                   {{"XDG_DATA_HOME", home.Join("data")}, {"HOME", home.Path()}});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with(c.usage)) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(filesUnder(home.Path()), std::vector<std::string>{});
  }
}

// Each serve setting must appear in the help along with its variable; the listed defaults must
// appear as well.
TEST(AdminHelpTest, VersionAndServeSettings) {
  auto r = testsupport::RunKivod({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("kivod ")) << r.out;
  EXPECT_NE(r.out.find("(commit "), std::string::npos) << r.out;

  r = testsupport::RunKivod({"serve", "--help"});
  ASSERT_EQ(r.status, 0);
  for (const char* line : {"--addr HOST:PORT",
                           "KIVOD_ADDR",
                           "(default 127.0.0.1:8787)",
                           "KIVOD_DB",
                           "KIVOD_TLS_CERT",
                           "KIVOD_TLS_KEY",
                           "KIVOD_ACCESS_TTL",
                           "(default 15m)",
                           "KIVOD_REFRESH_TTL",
                           "(default 720h)",
                           "KIVOD_PORT_FILE",
                           "KIVOD_FEED_REFRESH",
                           "(default 30m)",
                           "KIVOD_ALLOW_PRIVATE_FEEDS",
                           "KIVOD_THREADS",
                           "KIVOD_MAX_CONNECTIONS",
                           "KIVOD_REQUEST_TIMEOUT",
                           "(default 30s)",
                           "KIVOD_LOGIN_ATTEMPTS",
                           "KIVOD_LOGIN_REFILL",
                           "KIVOD_ADDRESS_ATTEMPTS",
                           "KIVOD_ADDRESS_REFILL",
                           "(default 2s)",
                           "KIVOD_HASH_LIMIT"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
}

// The database path sits under folders that do not exist, so any attempt to create it would leave
// entries in dir_. Each command must fail with the same message and leave dir_ empty.
TEST_F(AdminTest, ReadOnlyCommandsCreateNothing) {
  const std::string missing = dir_.Join("missing/dir/x.db");
  for (std::vector<std::string> args : {
           std::vector<std::string>{"user", "list"},
           {"user", "remove", "alice", "--yes"},
           {"user", "passwd", "alice"},
           {"backup", dir_.Join("copy.db")},
       }) {
    SCOPED_TRACE(testing::PrintToString(args));
    // --db goes last, after the sub-command's own arguments.
    args.insert(args.end(), {"--db", missing});
    auto r = testsupport::RunKivod(args, {}, std::string(kPassword) + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("error: no database at " + missing + " ")) << r.err;
    EXPECT_EQ(filesUnder(dir_.Path()), std::vector<std::string>{});
  }
  // KIVOD_DB names the database when --db does not.
  auto r = testsupport::RunKivod({"user", "list"}, {{"KIVOD_DB", missing}});
  EXPECT_TRUE(r.err.starts_with("error: no database at " + missing + " ")) << r.err;
}

// Another server holds the port. Both the flag and the variable spelling must fail at listening
// without creating the "new" folder or a database.
TEST_F(AdminTest, ServeOnABusyPortLeavesNoDatabase) {
  httplib::Server other;
  int port = other.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  const std::string busy = "127.0.0.1:" + std::to_string(port);
  for (auto [args, env] : {
           std::pair<std::vector<std::string>, std::map<std::string, std::optional<std::string>>>{
               {"serve", "--addr", busy}, {}},
           {{"serve"}, {{"KIVOD_ADDR", busy}}},
       }) {
    args.insert(args.end(), {"--db", dir_.Join("new/kivod.db")});
    auto r = testsupport::RunKivod(args, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("error: cannot listen on " + busy)) << r.err;
    EXPECT_EQ(filesUnder(dir_.Path()), std::vector<std::string>{});
  }
}

// Every case also points KIVOD_ADDR at a busy port, so a case whose settings all parse gets as far
// as binding and fails there. The last case relies on this: the flag overrides the bad TTL
// variable and the empty KIVOD_THREADS is ignored. That leaves only the bind error.
TEST_F(AdminTest, ServeSettingsFromTheEnvironment) {
  httplib::Server other;
  int port = other.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  const std::string busy = "127.0.0.1:" + std::to_string(port);
  const std::string bad_duration =
      ": invalid duration \"30d\" (expected a number and a unit: ms, s, m or h, such as 15m)";
  struct Case {
    std::map<std::string, std::optional<std::string>> env;
    std::vector<std::string> args;
    std::string err;  // the first line of standard error
  } cases[] = {
      {{{"KIVOD_REFRESH_TTL", "30d"}}, {}, "error: KIVOD_REFRESH_TTL" + bad_duration},
      {{{"KIVOD_THREADS", "0"}}, {}, "error: KIVOD_THREADS must be at least 1"},
      {{{"KIVOD_HASH_LIMIT", "two"}}, {}, "error: KIVOD_HASH_LIMIT: invalid number \"two\""},
      {{{"KIVOD_ADDR", "8787"}},
       {},
       "error: KIVOD_ADDR: invalid address \"8787\" (expected HOST:PORT, such as "
       "127.0.0.1:8787 or [::1]:8787)"},
      {{{"KIVOD_ALLOW_PRIVATE_FEEDS", "maybe"}},
       {},
       "error: KIVOD_ALLOW_PRIVATE_FEEDS: invalid switch \"maybe\" (expected 1, true, yes or on, "
       "or 0, false, no or off)"},
      {{{"KIVOD_TLS_CERT", "c.pem"}},
       {},
       "error: --tls-cert and --tls-key go together (KIVOD_TLS_CERT and KIVOD_TLS_KEY likewise)"},
      // A flag wins over its variable; an empty variable counts as unset.
      {{{"KIVOD_REFRESH_TTL", "30d"}, {"KIVOD_THREADS", ""}},
       {"--refresh-ttl", "1h"},
       "error: cannot listen on " + busy + ": Address already in use"},
  };
  for (const auto& c : cases) {
    // Several cases have no arguments, so the label adds the first variable's name to tell them
    // apart.
    SCOPED_TRACE(testing::PrintToString(c.args) + testing::PrintToString(c.env.begin()->first));
    std::vector<std::string> args = {"serve", "--db", db_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto env = c.env;
    // emplace does not overwrite, so the case that sets KIVOD_ADDR to "8787" keeps its own value.
    env.emplace("KIVOD_ADDR", busy);  // unless the case has its own
    auto r = testsupport::RunKivod(args, env);
    EXPECT_EQ(r.status, 1);
    // Only the first line of standard error is compared; more text may follow it.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
    // Even the last case, which fails only at binding, must leave no database behind.
    EXPECT_FALSE(exists(db_));
  }

  // A setting taken up by a running server.
  ASSERT_EQ(kivod({"user", "add", "alice"}, kPassword).status, 0);
  // Set just around starting the server so only that child sees it. 1h30m is 90 × 60 = 5400
  // seconds, the expires_in checked below.
  setenv("KIVOD_ACCESS_TTL", "1h30m", 1);
  testsupport::Kivod serve(dir_.Path());
  unsetenv("KIVOD_ACCESS_TTL");
  httplib::Client client("127.0.0.1", serve.Port());
  auto res =
      client.Post("/v1/auth/login", json({{"username", "alice"}, {"password", kPassword}}).dump(),
                  "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body)["expires_in"], json(5400)) << res->body;
}

// Runs kivod on a terminal, answering each prompt in turn with its answer; the exit status.
int onTerminal(const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& dialogue, std::string* out) {
  std::vector<std::string> words = {testsupport::KivodBinary()};
  words.insert(words.end(), args.begin(), args.end());
  testsupport::PtyChild child(words);
  // ++seen[prompt] is 1 the first time a prompt text is awaited and 2 the next, so a prompt asked
  // again is told apart by its count.
  std::map<std::string, size_t> seen;
  for (const auto& [prompt, answer] : dialogue) {
    if (!child.WaitFor(prompt, ++seen[prompt])) {
      ADD_FAILURE() << "no prompt " << prompt << " in " << child.Out();
      // -1 cannot come from the status mapping below, so it marks a prompt that never appeared.
      return -1;
    }
    child.Type(answer);
  }
  int status = child.WaitExit();
  *out = child.Out();
  // A child ended by a signal maps to 128 plus the signal number; SIGTERM (15), for example, gives
  // 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool signsIn(kivod::Store& store, const std::string& name, const std::string& password) {
  auto creds = store.FindCredentials(name);
  // True only when the lookup succeeds, the user exists and the password verifies against the
  // stored hash; any other outcome is false.
  return creds && *creds && kivod::VerifyPassword((*creds)->password_hash, password);
}

TEST_F(AdminTest, PasswordsAreTypedTwiceOnATerminal) {
  // "\r" is what the Enter key sends on a terminal. The first run repeats a different password, so
  // it must exit 1 and add no user.
  const std::string pw = std::string(kPassword) + "\r";
  std::string out;
  EXPECT_EQ(onTerminal({"user", "add", "alice", "--db", db_},
                       {{"Password: ", pw}, {"Repeat password: ", "other-passw0rd\r"}}, &out),
            1);
  EXPECT_NE(out.find("error: the passwords do not match; nothing changed"), std::string::npos)
      << out;
  EXPECT_EQ(kivod({"user", "list"}).out, "(no users)\n");

  EXPECT_EQ(onTerminal({"user", "add", "alice", "--db", db_},
                       {{"Password: ", pw}, {"Repeat password: ", pw}}, &out),
            0)
      << out;
  // The captured terminal output must not contain the password, so typing it was not echoed.
  EXPECT_EQ(out.find(kPassword), std::string::npos) << out;

  // passwd asks the same way, and ends every session of the user.
  auto s = store();
  ASSERT_TRUE(s);
  auto user = s->FindCredentials("alice");
  ASSERT_TRUE(user && *user);
  // Seeds a live session straight into the store so the test can see passwd end it; the hash
  // values only need to differ from each other.
  kivod::NewTokens tokens{};
  tokens.access_hash[0] = 1;
  tokens.refresh_hash[0] = 2;
  const auto now = std::chrono::system_clock::now();
  tokens.access_expires_at = now + std::chrono::hours(1);
  tokens.refresh_expires_at = now + std::chrono::hours(2);
  ASSERT_TRUE(s->CreateSession((*user)->user.id, tokens, now));
  auto live = s->UserForAccessToken(tokens.access_hash, now);
  ASSERT_TRUE(live && live->has_value());

  // The name is given as "ALICE" and the output names "alice", so the lookup does not depend on
  // case.
  EXPECT_EQ(onTerminal(
                {"user", "passwd", "ALICE", "--db", db_},
                {{"New password: ", "new-passw0rd\r"}, {"Repeat new password: ", "new-passw0rd\r"}},
                &out),
            0)
      << out;
  EXPECT_NE(out.find("changed the password of user alice"), std::string::npos) << out;
  EXPECT_TRUE(signsIn(*s, "alice", "new-passw0rd"));
  EXPECT_FALSE(signsIn(*s, "alice", kPassword));
  // The lookup itself still succeeds but finds no user: the session was removed, which is not the
  // same as a store error.
  live = s->UserForAccessToken(tokens.access_hash, now);
  ASSERT_TRUE(live);
  EXPECT_FALSE(live->has_value());

  // From a pipe: one line.
  auto r = kivod({"user", "passwd", "alice"}, "piped-passw0rd\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(signsIn(*s, "alice", "piped-passw0rd"));
  r = kivod({"user", "passwd", "bob"}, "piped-passw0rd\n");
  EXPECT_EQ(r.err, "error: no user named \"bob\"\n");
}

TEST_F(AdminTest, RemoveShowsWhatGoesAndAsks) {
  ASSERT_EQ(kivod({"user", "add", "alice"}, kPassword).status, 0);
  ASSERT_EQ(kivod({"user", "add", "bob"}, kPassword).status, 0);
  {
    auto s = store();
    ASSERT_TRUE(s);
    auto alice = s->FindCredentials("alice");
    ASSERT_TRUE(alice && *alice);
    for (const char* name : {"home", "work"}) {
      apitypes::CreateTagRequest req;
      req.name = name;
      auto tag = s->WithDatabase([&](kivod::Database& db) {
        return kivod::CreateTag(db, (*alice)->user.id, req, std::chrono::system_clock::now());
      });
      ASSERT_TRUE(tag) << tag.error().Message();
    }
  }
  // The two tags created above are counted in this summary.
  const std::string what = "0 entries, 2 tags, 0 knowledge pages and 0 feeds";

  // Without a terminal, only with --yes.
  auto r = kivod({"user", "remove", "alice"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: user alice has " + what +
                       "; add --yes to remove them with the account (nothing removed)\n");

  // On a terminal, anything but yes keeps the account.
  std::string out;
  // A bare Enter declines as well, since the default shown is N.
  for (const char* answer : {"n\r", "\r", "whatever\r"}) {
    EXPECT_EQ(onTerminal({"user", "remove", "alice", "--db", db_}, {{"[y/N] ", answer}}, &out), 1);
    EXPECT_NE(out.find("User alice has " + what + "."), std::string::npos) << out;
    EXPECT_NE(out.find("error: nothing removed"), std::string::npos) << out;
  }
  // Both accounts are still present after the refusals.
  EXPECT_EQ(kivod({"user", "list"}).out, "ID  NAME   EMAIL\n1   alice  -\n2   bob    -\n");

  EXPECT_EQ(onTerminal({"user", "remove", "alice", "--db", db_}, {{"[y/N] ", "y\r"}}, &out), 0);
  EXPECT_NE(out.find("removed user alice with " + what), std::string::npos) << out;
  r = kivod({"user", "remove", "bob", "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "removed user bob with 0 entries, 0 tags, 0 knowledge pages and 0 feeds\n");
  EXPECT_EQ(kivod({"user", "list"}).out, "(no users)\n");
}

TEST_F(AdminTest, UnwritableDatabaseFolderIsNamed) {
  // Run as an unprivileged user when the test runs as root, for whom every folder is writable.
  std::vector<std::string> as;
  // Root can write to every folder, so the child is run as uid and gid 65534 through setpriv. The
  // test is skipped when setpriv is missing.
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) {
      GTEST_SKIP() << "running as root without setpriv";
    }
    as = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  const std::string folder = dir_.Join("locked");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // As root the folder stays 0755 and owned by root, which uid 65534 still cannot write; others
  // make it read-only.
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  }
  // Lets the unprivileged user reach the folder inside the temporary directory.
  chmod(dir_.Path().c_str(), 0755);
  testsupport::ProcOptions opts;
  opts.args = as;
  opts.args.insert(opts.args.end(),
                   {testsupport::KivodBinary(), "user", "add", "alice", "--db", folder + "/k.db"});
  opts.input = kPassword;
  auto r = testsupport::Run(opts);
  // Write access is restored before the checks so the temporary folder can be removed.
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("error: the database folder " + folder + " is not writable by "))
      << r.err;
  EXPECT_NE(r.err.find("give that user write access to it"), std::string::npos) << r.err;
}

// Three backups are taken while a writer thread keeps creating tags. Each must pass SQLite's
// integrity check, and the tag counts may not shrink from the first backup to the last.
TEST_F(AdminTest, BackupWhileTheServerWrites) {
  testsupport::Kivod serve(dir_.Path());
  serve.AddUser("alice", kPassword);
  httplib::Client client("127.0.0.1", serve.Port());
  auto res =
      client.Post("/v1/auth/login", json({{"username", "alice"}, {"password", kPassword}}).dump(),
                  "application/json");
  ASSERT_TRUE(res && res->status == 200);
  const std::string token = json::parse(res->body)["access_token"].get<std::string>();

  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::thread writer([&] {
    httplib::Client c("127.0.0.1", serve.Port());
    c.set_bearer_token_auth(token);
    // The loop ends only when stop is set; written counts only 2xx responses.
    for (int i = 0; !stop; ++i) {
      auto r = c.Post("/v1/tags", json({{"name", "tag" + std::to_string(i)}}).dump(),
                      "application/json");
      if (r && r->status / 100 == 2) {
        ++written;
      }
    }
  });
  // Waits for at least 20 committed tags, which gives the first backup a floor to check against.
  while (written < 20) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<int> counts;
  for (int i = 0; i < 3; ++i) {
    const std::string file = dir_.Join("backup" + std::to_string(i) + ".db");
    auto r = testsupport::RunKivod({"backup", file, "--db", serve.DB()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("backed up " + serve.DB() + " to " + file)) << r.out;
    auto db = kivod::Database::Open(file);
    ASSERT_TRUE(db) << db.error().Message();
    auto check = db->QueryFirst("PRAGMA integrity_check", {}, [](auto& s) { return s.Text(0); });
    ASSERT_TRUE(check && *check);
    EXPECT_EQ(**check, "ok");
    auto n = db->QueryFirst("SELECT COUNT(*) FROM tags", {}, [](auto& s) { return s.Int(0); });
    ASSERT_TRUE(n && *n);
    counts.push_back(static_cast<int>(**n));
  }
  stop = true;
  writer.join();
  // The first backup came after 20 writes, and later backups must hold at least as many tags as
  // the first.
  EXPECT_GE(counts.front(), 20);
  EXPECT_LE(counts.front(), counts.back());
  EXPECT_EQ(serve.Stop(SIGTERM), 0);

  // No temporary file is left behind; an existing file is kept unless --force; the database
  // itself is never the target.
  const std::string file = dir_.Join("backup0.db");
  auto r = testsupport::RunKivod({"backup", file, "--db", serve.DB()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: " + file + " exists already (add --force to replace it)\n");
  r = testsupport::RunKivod({"backup", file, "--force", "--db", serve.DB()});
  EXPECT_EQ(r.status, 0) << r.err;
  r = testsupport::RunKivod({"backup", serve.DB(), "--force", "--db", serve.DB()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: the backup " + serve.DB() + " is the database itself\n");
  // After every run, no name anywhere under dir_ may contain ".tmp".
  for (const auto& name : filesUnder(dir_.Path())) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace kivodtest
