// kivo tags against a real kivod on a free loopback port.
#include <filesystem>
#include <regex>
#include <set>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/json.h"
#include "support/fake_server.h"
#include "support/kivod.h"
#include "support/proc.h"
#include "support/tempdir.h"

namespace {

using testsupport::ProcOptions;
using testsupport::ProcResult;

// One kivod for the suite; every test signs in as a user of its own, so tag trees never mix.
class TagsE2E : public testing::Test {
 protected:
  // One server and its data directory are shared by every test of the suite. Both are created
  // before the first test and deleted after the last.
  static void SetUpTestSuite() {
    serverDir_ = new testsupport::TempDir();
    server_ = new testsupport::Kivod(serverDir_->Path());
  }
  static void TearDownTestSuite() {
    delete server_;
    delete serverDir_;
  }

  // The counter is static, so it keeps counting across test instances and gives user1, user2 and
  // so on. Each test logs in as a fresh user with no tags, and the login writes this test's own
  // config.json.
  void SetUp() override {
    static int users = 0;
    const std::string name = "user" + std::to_string(++users);
    server_->AddUser(name, "correct horse");
    const ProcResult r = run({"auth", "login", "-u", name, "-p", "correct horse"});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Plain run: no changes to the environment, and standard output not on a terminal.
  ProcResult run(std::vector<std::string> args) const { return run(std::move(args), {}, false); }

  // With changes to the environment, and standard output on a terminal when tty is set.
  ProcResult run(std::vector<std::string> args,
                 const std::map<std::string, std::optional<std::string>>& env, bool tty) const {
    ProcOptions opts;
    opts.args = {testsupport::KivoBinary()};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    // The defaults point kivo at the shared server and at this test's files, with NO_COLOR unset
    // and the pager off. The entries of env then replace or add to these, so a test can turn the
    // pager back on.
    opts.env = {{"HOME", dir_.Path()},           {"KIVO_CONFIG", dir_.Join("config.json")},
                {"KIVO_SERVER", server_->URL()}, {"XDG_CACHE_HOME", dir_.Join("cache")},
                {"NO_COLOR", std::nullopt},      {"KIVO_NO_PAGER", "1"}};
    for (const auto& [k, v] : env) {
      opts.env[k] = v;
    }
    opts.stdout_tty = tty;
    return testsupport::Run(opts);
  }

  // Runs a command that must succeed and returns its standard output.
  std::string ok(std::vector<std::string> args) const {
    // A failure is reported but does not stop the test. The output is returned anyway, so later
    // checks still run.
    const ProcResult r = run(args);
    EXPECT_EQ(r.status, 0) << args[0] << " " << (args.size() > 1 ? args[1] : "") << ": " << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }

  // The user's tags as the service holds them, by slug.
  std::map<std::string, base::Json> tags() const {
    // Reads the access token that the login stored and asks the service directly, bypassing kivo.
    // The checks therefore see the stored state, not kivo's own printing.
    auto cfg = *base::Decode(testsupport::ReadFile(dir_.Join("config.json")));
    httplib::Client http(server_->URL());
    auto res = http.Get("/v1/tags",
                        {{"Authorization", "Bearer " + cfg["access_token"].get<std::string>()}});
    std::map<std::string, base::Json> out;
    // A failed request leaves the map empty instead of failing the test.
    if (res && res->status == 200) {
      const base::Json list = *base::Decode(res->body);
      for (const auto& t : list) {
        // Keys are full slugs, so a child appears as "work/meetings" next to its parent "work".
        out[t["slug"].get<std::string>()] = t;
      }
    }
    return out;
  }

  int64_t idOf(const std::string& slug) const {
    auto all = tags();
    // -1 stands for a slug the service does not hold.
    return all.count(slug) ? all[slug]["id"].get<int64_t>() : -1;
  }

  // The cached tag list of this user, written by any run that reads the cached list (a
  // capture with a hashtag); empty when there is none.
  std::string tagCache() const {
    const std::filesystem::path root = dir_.Join("cache");
    if (!std::filesystem::exists(root)) {
      return "";
    }
    // Walks every level below the cache root and returns the first file named tags.json.
    for (const auto& f : std::filesystem::recursive_directory_iterator(root)) {
      if (f.path().filename() == "tags.json") {
        return f.path();
      }
    }
    return "";
  }

  testsupport::TempDir dir_;
  static testsupport::TempDir* serverDir_;
  static testsupport::Kivod* server_;
};

// Static members are defined out of line. They stay null until SetUpTestSuite runs.
testsupport::TempDir* TagsE2E::serverDir_ = nullptr;
testsupport::Kivod* TagsE2E::server_ = nullptr;

TEST_F(TagsE2E, TreeFollowsEveryChange) {
  // A fresh user has no tags, and the bare command and "list" print the same thing.
  EXPECT_EQ(ok({"tags"}), "(no tags)\n");
  EXPECT_EQ(ok({"tags", "list"}), "(no tags)\n");

  // Captures the slug and the id from the creation line. For example, "created #work (id 12)\n"
  // gives "work" and "12". regex_match needs the whole output to match.
  const std::regex created(R"(created #(\S+) \(id (\d+)\)\n)");
  std::smatch m;
  std::string out = ok({"tags", "create", "Work"});
  ASSERT_TRUE(std::regex_match(out, m, created)) << out;
  // The slug is the lowercased name, and a child's slug is prefixed by its parent's slug.
  EXPECT_EQ(m[1], "work");
  const std::string work = m[2];
  out = ok({"tags", "create", "Meetings", "--parent", "work"});
  ASSERT_TRUE(std::regex_match(out, m, created)) << out;
  EXPECT_EQ(m[1], "work/meetings");
  const std::string meetings = m[2];
  // Flags stand before or after the name alike.
  ok({"tags", "create", "--color", "#FF5733", "Zeta"});
  // "--parent root" creates a top-level tag, which the service stores with a null parent.
  ok({"tags", "create", "alpha", "--instructions", "keep it short", "--parent", "root"});
  const std::string zeta = std::to_string(idOf("zeta"));
  const std::string alpha = std::to_string(idOf("alpha"));
  EXPECT_EQ(tags()["zeta"]["color"], "#FF5733");
  EXPECT_TRUE(tags()["alpha"]["parent_tag_id"].is_null());
  EXPECT_EQ(tags()["alpha"]["instructions"], "keep it short");

  // Names in byte order: upper case before lower case.
  const std::string tree = "#Work  (" + work + ", work)\n  #Meetings  (" + meetings +
                           ", work/meetings)\n#Zeta  (" + zeta + ", zeta)\n#alpha  (" + alpha +
                           ", alpha)\n";
  // Each line holds the name, two spaces, then the id and slug in parentheses. A child is indented
  // by two spaces under its parent.
  EXPECT_EQ(ok({"tags"}), tree);
  // A word after "list" is ignored.
  EXPECT_EQ(ok({"tags", "list", "ignored"}), tree);

  // A rename carries the children's slugs along.
  EXPECT_EQ(ok({"tags", "rename", "work", "Job"}), "#job (id " + work + ", parent root)\n");
  // After the rename to "Job", the parent's slug becomes "job", and the child's slug follows as
  // "job/meetings" while its name stays.
  EXPECT_EQ(ok({"tags"}), "#Job  (" + work + ", job)\n  #Meetings  (" + meetings +
                              ", job/meetings)\n#Zeta  (" + zeta + ", zeta)\n#alpha  (" + alpha +
                              ", alpha)\n");

  // Moves by slug, by name and by id, and back to the top.
  EXPECT_EQ(ok({"tags", "move", "job/meetings", "alpha"}),
            "#alpha/meetings (id " + meetings + ", parent #" + alpha + ")\n");
  // "Meetings" matches no slug, so it is resolved by name. The move to root gives back the plain
  // slug "meetings" and a null parent.
  EXPECT_EQ(ok({"tags", "move", "Meetings", "root"}),
            "#meetings (id " + meetings + ", parent root)\n");
  EXPECT_TRUE(tags()["meetings"]["parent_tag_id"].is_null());
  // Both arguments here are numeric ids, and the slug is rebuilt from the new parent's slug.
  EXPECT_EQ(ok({"tags", "move", meetings, work}),
            "#job/meetings (id " + meetings + ", parent #" + work + ")\n");
  EXPECT_EQ(tags()["job/meetings"]["parent_tag_id"], std::stoll(work));

  // Edit: "clear" removes, anything else is sent as typed, no flag changes nothing.
  EXPECT_EQ(ok({"tags", "edit", "zeta", "--color", "clear", "--instructions", "Clear"}),
            "#zeta (id " + zeta + ", parent root)\n");
  // A cleared colour is accepted as either null or an empty string from the service.
  EXPECT_TRUE(tags()["zeta"]["color"].is_null() || tags()["zeta"]["color"] == "")
      << tags()["zeta"].dump();
  // Only the exact lowercase word "clear" clears a field; "Clear" is stored as written.
  EXPECT_EQ(tags()["zeta"]["instructions"], "Clear");
  ok({"tags", "edit", "--instructions", "clear", "alpha"});
  // Cleared instructions come back as an empty string.
  EXPECT_EQ(tags()["alpha"]["instructions"], "");
  // An edit with no flags still prints the tag's line, but every record must stay as it was.
  const auto before = tags();
  EXPECT_EQ(ok({"tags", "edit", "alpha"}), "#alpha (id " + alpha + ", parent root)\n");
  EXPECT_EQ(tags(), before);

  // Removal prints its line also under --json.
  EXPECT_EQ(ok({"tags", "rm", "job/meetings", "--json"}), "deleted tag #" + meetings + "\n");
  EXPECT_EQ(tags().count("job/meetings"), 0u);
  // A tag can also be removed by its numeric id.
  EXPECT_EQ(ok({"tags", "rm", zeta}), "deleted tag #" + zeta + "\n");
  // After both removals, only the two top-level tags remain.
  EXPECT_EQ(ok({"tags"}), "#Job  (" + work + ", job)\n#alpha  (" + alpha + ", alpha)\n");
}

TEST_F(TagsE2E, JSONPrintsTheServiceRecords) {
  // --json prints the service's record of the created tag instead of the creation line.
  auto created = base::Decode(ok({"tags", "create", "Home", "--json", "--color", "#00ff00"}));
  ASSERT_TRUE(created.ok());
  EXPECT_EQ((*created)["slug"], "home");
  EXPECT_EQ((*created)["color"], "#00ff00");
  EXPECT_TRUE((*created)["parent_tag_id"].is_null());
  const int64_t home = (*created)["id"].get<int64_t>();

  // --json before the sub-command works as well as after it. The new record's parent_tag_id is the
  // id of "home".
  auto moved = base::Decode(ok({"--json", "tags", "create", "Kitchen", "--parent", "home"}));
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ((*moved)["parent_tag_id"], home);

  auto renamed = base::Decode(ok({"tags", "rename", "home", "House", "--json"}));
  ASSERT_TRUE(renamed.ok());
  EXPECT_EQ((*renamed)["slug"], "house");
  EXPECT_EQ((*renamed)["name"], "House");

  // Under --json the listing is an array of records. A set compares the slugs regardless of order.
  auto list = base::Decode(ok({"tags", "--json"}));
  ASSERT_TRUE(list.ok());
  ASSERT_TRUE(list->is_array());
  std::set<std::string> slugs;
  for (const auto& t : *list) {
    slugs.insert(t["slug"].get<std::string>());
  }
  EXPECT_EQ(slugs, (std::set<std::string>{"house", "house/kitchen"}));
}

// Two tags are made first so that the lookups below have something to miss. The snapshot lets the
// end check that no failure changed anything.
TEST_F(TagsE2E, FailuresPrintTheirErrorAndChangeNothing) {
  ok({"tags", "create", "work"});
  ok({"tags", "create", "proj", "--parent", "work"});
  const auto before = tags();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Each case fails inside kivo with status 1, an exact message and no standard output. "Work" is
  // not found although a tag "work" exists, so the lookup does not ignore case. A move onto itself
  // is refused whether the target is given as the slug or as the id.
  const Case cases[] = {
      {{"tags", "bogus"}, "error: usage: kivo tags [list|create|rename|move|edit|rm]\n"},
      {{"tags", ""}, "error: usage: kivo tags [list|create|rename|move|edit|rm]\n"},
      {{"tags", "create"},
       "error: usage: kivo tags create <name> [--parent X] [--color HEX] [--instructions "
       "TEXT]\n"},
      {{"tags", "create", "--color", "#fff"},
       "error: usage: kivo tags create <name> [--parent X] [--color HEX] [--instructions "
       "TEXT]\n"},
      {{"tags", "rename", "work"}, "error: usage: kivo tags rename <id-or-slug> <new-name>\n"},
      {{"tags", "move", "work"},
       "error: usage: kivo tags move <id-or-slug> <parent-id-or-slug-or-'root'>\n"},
      {{"tags", "edit"},
       "error: usage: kivo tags edit <id-or-slug> [--color HEX|clear] [--instructions "
       "TEXT|clear]\n"},
      {{"tags", "rm"}, "error: usage: kivo tags rm <id-or-slug>\n"},
      {{"tags", "move", "work", "work"}, "error: a tag cannot be its own parent\n"},
      {{"tags", "move", "work", std::to_string(before.at("work")["id"].get<int64_t>())},
       "error: a tag cannot be its own parent\n"},
      {{"tags", "rm", "nosuch"}, "error: tag \"nosuch\" not found\n"},
      {{"tags", "rm", "Work"}, "error: tag \"Work\" not found\n"},
      {{"tags", "rename", "nosuch", "x"}, "error: tag \"nosuch\" not found\n"},
      {{"tags", "move", "nosuch", "work"}, "error: tag \"nosuch\" not found\n"},
      {{"tags", "move", "work", "nosuch"}, "error: tag \"nosuch\" not found\n"},
      {{"tags", "edit", "nosuch", "--color", "#000"}, "error: tag \"nosuch\" not found\n"},
      {{"tags", "create", "x", "--parent", "nosuch"}, "error: tag \"nosuch\" not found\n"},
  };
  for (const auto& c : cases) {
    // The trace names the sub-command, or the only word when there is none.
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
    const ProcResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Refusals of the service come back as its errors.
  for (std::vector<std::string> args : {
           // These reach the service, and its refusal only has to give status 1 and some error
           // text. The id 999999 must not belong to this fresh user.
           std::vector<std::string>{"tags", "move", "work", "work/proj"},  // under its own child
           {"tags", "create", "work"},                                     // slug taken
           {"tags", "rm", "999999"},
           {"tags", "edit", "999999", "--color", "#000"},
           {"tags", "create", "--bogus", "x"},
       }) {
    // Every case has at least three words, so args[2] exists.
    SCOPED_TRACE(args[1] + " " + args[2]);
    const ProcResult r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(r.out, "");
  }
  // None of the failures above may have changed the user's tags.
  EXPECT_EQ(tags(), before);
}

TEST_F(TagsE2E, EveryChangeDropsTheCachedTagList) {
  // A capture with a hashtag reads the tag list through the cache and stores it (the first
  // one creates the tag, and drops the list again).
  ok({"tags", "create", "work"});
  // The capture must succeed and leave a non-empty tags.json. Its contents are saved so they can
  // be restored before each step.
  ASSERT_EQ(run({"capture", "plan", "the", "week", "#work"}).status, 0);
  const std::string cache = tagCache();
  ASSERT_FALSE(cache.empty());
  const std::string cached = testsupport::ReadFile(cache);
  ASSERT_FALSE(cached.empty());

  // Each change, and a failing one of the same kind.
  const std::pair<std::vector<std::string>, std::vector<std::string>> changes[] = {
      {{"tags", "create", "home"}, {"tags", "create", "y", "--parent", "nosuch"}},
      {{"tags", "rename", "home", "house"}, {"tags", "rename", "nosuch", "x"}},
      {{"tags", "move", "house", "work"}, {"tags", "move", "house", "house"}},
      {{"tags", "edit", "work/house", "--color", "#123456"}, {"tags", "edit", "nosuch"}},
      {{"tags", "rm", "work/house"}, {"tags", "rm", "nosuch"}},
  };
  // The changes run in order and build on each other: "home" is renamed "house", moved under
  // "work" to become "work/house", edited, then removed.
  for (const auto& [change, failing] : changes) {
    SCOPED_TRACE(change[1]);
    // The previous successful change deleted the file, so the saved contents are written back
    // before each pair.
    testsupport::WriteFile(cache, cached);
    // A failing change and a listing leave it in place.
    EXPECT_EQ(run(failing).status, 1);
    ok({"tags"});
    // An identical file shows that neither the failure nor the listing rewrote it.
    EXPECT_EQ(testsupport::ReadFile(cache), cached);
    ok(change);
    // A successful change of any kind removes the file instead of updating it.
    EXPECT_FALSE(std::filesystem::exists(cache));
  }
}

TEST_F(TagsE2E, TheTreeIsPagedOnATerminalAndChangesAreNot) {
  ok({"tags", "create", "work"});
  // A pager that marks every line it shows.
  const std::map<std::string, std::optional<std::string>> paged = {
      {"KIVO_NO_PAGER", std::nullopt}, {"PAGER", "sed s/^/paged:/"}, {"NO_COLOR", "1"}};
  // With standard output on a terminal and KIVO_NO_PAGER unset, the tree goes through PAGER, so
  // every line shown gets the "paged:" prefix. r.tty holds what the terminal received.
  ProcResult r = run({"tags"}, paged, true);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.tty.find("paged:#work  ("), std::string::npos) << r.tty;
  // A change prints its confirmation straight to the terminal, not through the pager.
  r = run({"tags", "create", "home"}, paged, true);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.tty.find("created #home"), std::string::npos) << r.tty;
  EXPECT_EQ(r.tty.find("paged:"), std::string::npos) << r.tty;
  // KIVO_NO_PAGER writes straight to the terminal.
  r = run({"tags", "list"}, {{"NO_COLOR", "1"}}, true);
  ASSERT_EQ(r.status, 0) << r.err;
  // Only NO_COLOR is overridden in this run, so the default KIVO_NO_PAGER of run stays set.
  EXPECT_NE(r.tty.find("#home  ("), std::string::npos) << r.tty;
  EXPECT_EQ(r.tty.find("paged:"), std::string::npos) << r.tty;
}

TEST_F(TagsE2E, SignedOutIsToldToLogIn) {
  // After the logout this test's configuration holds no session. Each command must then stop with
  // the same hint and print nothing on standard output.
  ASSERT_EQ(run({"auth", "logout"}).status, 0);
  for (std::vector<std::string> args :
       {std::vector<std::string>{"tags"}, {"tags", "create", "x"}, {"tags", "rm", "5"}}) {
    const ProcResult r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "not logged in — run `kivo auth login`\n");
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace

namespace {

using testsupport::FakeServer;
using testsupport::Recorded;
using testsupport::Reply;

// The requests of the change commands, against the recording fake service.
class TagsRequests : public testing::Test {
 protected:
  // The configuration signs in against the fake service. The fake knows one top-level tag, with id
  // 5, slug "work" and name "Work". A PATCH of that tag and any POST of a tag get canned answers.
  void SetUp() override {
    testsupport::WriteSignedInConfig(dir_.Join("config.json"), server_.URL(), "me");
    const std::string tag = R"({"id":5,"name":"Work","slug":"work","parent_tag_id":null})";
    server_.Answer("GET", "/v1/tags", {200, "[" + tag + "]"});
    server_.Answer("PATCH", "/v1/tags/5", {200, tag});
    server_.Answer("POST", "/v1/tags", {201, R"({"id":9,"name":"x","slug":"x"})"});
  }

  // Every call runs "kivo tags" followed by args. KIVO_SERVER is not set, so the server address
  // comes from the configuration.
  ProcResult run(std::vector<std::string> args) const {
    ProcOptions opts;
    opts.args = {testsupport::KivoBinary(), "tags"};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    opts.env = {{"HOME", dir_.Path()},
                {"KIVO_CONFIG", dir_.Join("config.json")},
                {"XDG_CACHE_HOME", dir_.Join("cache")},
                {"KIVO_NO_PAGER", "1"}};
    return testsupport::Run(opts);
  }

  testsupport::TempDir dir_;
  FakeServer server_;
};

TEST_F(TagsRequests, BodiesSayExactlyWhatChanges) {
  struct Case {
    std::vector<std::string> args;
    std::string method, path, body;
    size_t tagLists;  // GET /v1/tags made to resolve references
  };
  // Numeric references, such as parent 7 or 0, are sent as given without a lookup. A slug or a
  // name costs one GET /v1/tags, while "root" costs none. Only a move to root adds clear_parent
  // true next to the null parent_tag_id. Extra words such as "more" are ignored.
  const Case cases[] = {
      {{"move", "5", "7"},
       "PATCH",
       "/v1/tags/5",
       R"({"name":null,"parent_tag_id":7,"color":null,"instructions":null})",
       0},
      {{"move", "work", "root"},
       "PATCH",
       "/v1/tags/5",
       R"({"name":null,"parent_tag_id":null,"clear_parent":true,"color":null,"instructions":null})",
       1},
      {{"rename", "5", "New Name"},
       "PATCH",
       "/v1/tags/5",
       R"({"name":"New Name","parent_tag_id":null,"color":null,"instructions":null})",
       0},
      {{"edit", "5", "--color", "clear"},
       "PATCH",
       "/v1/tags/5",
       R"({"name":null,"parent_tag_id":null,"color":"","instructions":null})",
       0},
      {{"edit", "--instructions", "clear", "5", "--color", "Clear"},
       "PATCH",
       "/v1/tags/5",
       R"({"name":null,"parent_tag_id":null,"color":"Clear","instructions":""})",
       0},
      {{"edit", "5"},
       "PATCH",
       "/v1/tags/5",
       R"({"name":null,"parent_tag_id":null,"color":null,"instructions":null})",
       0},
      {{"create", "x", "--color", "#FF5733"},
       "POST",
       "/v1/tags",
       R"({"name":"x","parent_tag_id":null,"color":"#FF5733","instructions":null})",
       0},
      {{"create", "--color", "#FF5733", "x", "more"},
       "POST",
       "/v1/tags",
       R"({"name":"x","parent_tag_id":null,"color":"#FF5733","instructions":null})",
       0},
      {{"create", "x", "--parent", "root"},
       "POST",
       "/v1/tags",
       R"({"name":"x","parent_tag_id":null,"color":null,"instructions":null})",
       0},
      {{"create", "x", "--parent", "0", "--instructions", "be brief"},
       "POST",
       "/v1/tags",
       R"({"name":"x","parent_tag_id":0,"color":null,"instructions":"be brief"})",
       0},
      {{"create", "x", "--parent", "Work"},
       "POST",
       "/v1/tags",
       R"({"name":"x","parent_tag_id":5,"color":null,"instructions":null})",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The fake keeps every request of the test, so the count before this run marks where its own
    // requests start.
    const size_t before = server_.Requests().size();
    const ProcResult r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Recorded> sent = server_.Requests();
    // Drops the earlier requests, leaving only this run's lookups and its one change.
    sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_EQ(sent.size(), c.tagLists + 1);
    for (size_t i = 0; i < c.tagLists; ++i) {
      EXPECT_EQ(sent[i].method + " " + sent[i].path, "GET /v1/tags");
    }
    EXPECT_EQ(sent.back().method, c.method);
    EXPECT_EQ(sent.back().path, c.path);
    // Decoding and re-encoding compactly makes the comparison ignore whitespace in the sent body.
    EXPECT_EQ(base::EncodeCompact(*base::Decode(sent.back().body)), c.body);
  }
  // Moving a tag onto itself is refused before any change is sent.
  const ProcResult self = run({"move", "work", "5"});
  EXPECT_EQ(self.err, "error: a tag cannot be its own parent\n");
  // "work" resolves to id 5, the same as the target, so no PATCH follows. The count stays at the
  // table's PATCH cases: two moves, one rename and three edits.
  EXPECT_EQ(server_.RequestsTo("PATCH", "/v1/tags/5").size(), 6u);  // the six of the table
}

}  // namespace
