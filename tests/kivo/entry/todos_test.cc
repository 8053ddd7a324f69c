// kivo todos against a real kivod on a free loopback port.
#include <gtest/gtest.h>
#include <httplib.h>

#include "base/json.h"
#include "entry_requests.h"
#include "signed_in.h"
#include "support/fake_server.h"
#include "support/fakeclock.h"
#include "support/kivod.h"
#include "support/proc.h"
#include "support/tempdir.h"

namespace {

using testsupport::ProcOptions;
using testsupport::ProcResult;
using testsupport::Reply;

// Runs against the suite's shared server from SignedInE2E, as the user that SetUp logged in for
// this test, with config() as the configuration.
class TodosE2E : public kivotest::SignedInE2E {
 protected:
  ProcResult run(std::vector<std::string> args,
                 std::map<std::string, std::optional<std::string>> env = {}) const {
    ProcOptions opts;
    opts.args = {testsupport::KivoBinary()};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    // By default NO_COLOR is set and the pager is off. Entries of env replace or add to these, for
    // example to point KIVO_CONFIG elsewhere.
    opts.env = {{"HOME", dir_->Path()},
                {"KIVO_CONFIG", config()},
                {"KIVO_SERVER", server_->URL()},
                {"XDG_CACHE_HOME", dir_->Join("cache")},
                {"NO_COLOR", "1"},
                {"KIVO_NO_PAGER", "1"}};
    for (auto& [k, v] : env) {
      opts.env[k] = v;
    }
    return testsupport::Run(opts);
  }

  // One call of the service in the user's name; the decoded answer, or null on failure.
  base::Json api(const std::string& method, const std::string& path,
                 const base::Json& body = nullptr) const {
    // Calls the service directly with the token from the login, so fixtures are made and checked
    // without kivo.
    httplib::Client http(server_->URL());
    const httplib::Headers auth = {{"Authorization", "Bearer " + token_}};
    const std::string text = body.is_null() ? "" : base::EncodeCompact(body);
    // Any method other than GET or POST is sent as PATCH, and a null body is sent as empty text.
    httplib::Result res = method == "GET"    ? http.Get(path, auth)
                          : method == "POST" ? http.Post(path, auth, text, "application/json")
                                             : http.Patch(path, auth, text, "application/json");
    // A failed connection or any status of 300 or more gives null.
    if (!res || res->status >= 300) {
      return nullptr;
    }
    return *base::Decode(res->body);
  }

  int64_t tag(const std::string& name) const {
    // Creates a top-level tag and returns its id; the Json value converts to int64_t.
    return api("POST", "/v1/tags", {{"name", name}, {"parent_tag_id", nullptr}})["id"];
  }

  // Creates a to-do entry, using the title also as its text and plain text. When done is set, a
  // second call marks it done.
  int64_t todo(const std::string& title, std::vector<int64_t> tags = {}, bool done = false) const {
    base::Json body = {{"kind", "todo"},
                       {"title", title},
                       {"payload", {{"text", title}}},
                       {"plain_text", title},
                       {"tag_ids", tags}};
    const int64_t id = api("POST", "/v1/entries", body)["id"];
    if (done) {
      api("PATCH", "/v1/entries/" + std::to_string(id), {{"is_done", true}});
    }
    return id;
  }
};

// Formats an id the way kivo prints it, e.g. 12 gives "#12".
std::string id(int64_t n) {
  return "#" + std::to_string(n);
}

TEST_F(TodosE2E, ListGroupsOpenTodosUnderTheirFirstTag) {
  // Created in this order, the service lists bread, stamps, "call Anna" and "buy milk", newest
  // first.
  const int64_t home = tag("home");
  const int64_t errands = tag("errands");
  // This to-do carries home and errands. It is shown once, under home, with both tags at the end
  // of its line.
  const int64_t milk = todo("buy milk", {home, errands});
  const int64_t anna = todo("call Anna");
  const int64_t stamps = todo("stamps", {errands});
  const int64_t bread = todo("bread", {home});

  // Newest first, as the service lists them; groups in the order of their first to-do.
  const std::string want =
      "#home\n"
      "[ ]  " +
      id(bread) +
      "  bread  #home\n"
      "[ ]  " +
      id(milk) +
      "  buy milk  #home #errands\n"
      "\n"
      "#errands\n"
      "[ ]  " +
      id(stamps) +
      "  stamps  #errands\n"
      "\n"
      "(untagged)\n"
      "[ ]  " +
      id(anna) + "  call Anna\n";
  // The plain flag, the bare command, "list" and a global --no-color all give the same text.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"todos", "--plain"}, {"todos"}, {"todos", "list"}, {"--no-color", "todos"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ProcResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(TodosE2E, FlagsChooseWhichTodos) {
  const int64_t work = tag("work");
  // Listed newest first: "done elsewhere", "done one", "open one".
  const int64_t open = todo("open one", {work});
  const int64_t done = todo("done one", {work}, true);
  const int64_t other = todo("done elsewhere", {}, true);
  const std::string openLine = "[ ]  " + id(open) + "  open one  #work\n";
  const std::string doneLine = "[x]  " + id(done) + "  done one  #work\n";
  const std::string otherLine = "[x]  " + id(other) + "  done elsewhere\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // By default only open to-dos show, --done shows only done ones, and --all with --done shows
  // both. Within #work the done one is newer, so it comes first. --tag takes a name, or with "=" a
  // numeric id.
  const Case cases[] = {
      {{"todos"}, "#work\n" + openLine},
      {{"todos", "--done"}, "(untagged)\n" + otherLine + "\n#work\n" + doneLine},
      {{"todos", "--all", "--done"},
       "(untagged)\n" + otherLine + "\n#work\n" + doneLine + openLine},
      {{"todos", "--done", "--tag", "work"}, "#work\n" + doneLine},
      {{"todos", "--tag=" + std::to_string(work), "--all"}, "#work\n" + doneLine + openLine},
      // "done" as a word is the sub-command; after a flag it stops the parsing.
      {{"todos", "--all", "done"}, "(untagged)\n" + otherLine + "\n#work\n" + doneLine + openLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProcResult r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(TodosE2E, ColourOnlyOnATerminalWithoutNoColor) {
  const int64_t t = todo("tea");
  // Built by hand to set stdout_tty: a terminal with NO_COLOR unset gets escape codes.
  ProcOptions opts;
  opts.args = {testsupport::KivoBinary(), "todos", "--plain"};
  opts.env = {{"HOME", dir_->Path()},          {"KIVO_CONFIG", config()},
              {"KIVO_SERVER", server_->URL()}, {"XDG_CACHE_HOME", dir_->Join("cache")},
              {"NO_COLOR", std::nullopt},      {"KIVO_NO_PAGER", "1"}};
  opts.stdout_tty = true;
  ProcResult r = testsupport::Run(opts);
  ASSERT_EQ(r.status, 0) << r.err;
  // The group title is bold and the id is dim. On the terminal each newline is read back as
  // "\r\n".
  EXPECT_NE(r.tty.find("\x1b[1m(untagged)\x1b[0m\r\n[ ]  \x1b[2m" + id(t) + "\x1b[0m  tea"),
            std::string::npos)
      << r.tty;
  // --no-color alone removes the codes. Then NO_COLOR=1 without the flag does the same.
  opts.args.push_back("--no-color");
  r = testsupport::Run(opts);
  EXPECT_EQ(r.tty, "(untagged)\r\n[ ]  " + id(t) + "  tea\r\n");
  opts.args.pop_back();
  opts.env["NO_COLOR"] = "1";
  r = testsupport::Run(opts);
  EXPECT_EQ(r.tty, "(untagged)\r\n[ ]  " + id(t) + "  tea\r\n");
}

TEST_F(TodosE2E, EmptyListAndPagingNote) {
  // A fresh user has no to-dos.
  ProcResult r = run({"todos"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "(no todos)\n");
  const int64_t first = todo("t0");
  todo("t1");
  todo("t2");
  // Newest first, two of three are shown, t2 then t1, followed by the note with the total the
  // service reported.
  r = run({"todos", "--limit", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("  t1\n\nshowing 2 of 3 (--offset/--limit to page)\n")) << r.out;
  // The note compares the rows received with the total, whatever the offset.
  r = run({"todos", "--limit=2", "--offset=2"});
  // Offset 2 skips t2 and t1, leaving only t0, the oldest.
  EXPECT_EQ(r.out, "(untagged)\n[ ]  #" + std::to_string(first) +
                       "  t0\n\nshowing 1 of 3 (--offset/--limit to page)\n");
  // When the limit covers the total, no note is printed.
  r = run({"todos", "--limit=3"});
  EXPECT_EQ(r.out.find("showing"), std::string::npos) << r.out;
}

TEST_F(TodosE2E, DoneAndOpenChangeTheService) {
  const int64_t t = todo("water plants");
  const std::string path = "/v1/entries/" + std::to_string(t);
  // The output shows only the first id.
  ProcResult r = run({"todos", "done", std::to_string(t), "99999"});  // later words ignored
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[x]  " + id(t) + "  water plants\n");
  // The service's record confirms the change, not just kivo's output.
  EXPECT_EQ(api("GET", path)["is_done"], true);

  r = run({"todos", "open", std::to_string(t)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[ ]  " + id(t) + "  water plants\n");
  EXPECT_EQ(api("GET", path)["is_done"], false);

  // Under --json the command prints the updated entry record.
  r = run({"todos", "done", std::to_string(t), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto j = base::Decode(r.out);
  ASSERT_TRUE(j) << r.out;
  EXPECT_EQ((*j)["id"], t);
  EXPECT_EQ((*j)["is_done"], true);
}

TEST_F(TodosE2E, JSONAnywhereGivesTheListAnswer) {
  todo("one");
  // --json before the command, after it, or after other flags prints the service's answer: an
  // object of exactly two keys, with items first, then total.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--json", "todos"}, {"todos", "--json"}, {"todos", "--limit", "5", "--json"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ProcResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto j = base::Decode(r.out);
    ASSERT_TRUE(j) << r.out;
    ASSERT_EQ(j->size(), 2u);
    EXPECT_EQ(j->begin().key(), "items");
    EXPECT_EQ((*j)["total"], 1);
    EXPECT_EQ((*j)["items"][0]["title"], "one");
  }
  // A done to-do plus a tag that nothing carries: the default open filter and the tag leave no
  // items, and the total is not checked.
  todo("done one", {}, true);
  const ProcResult none = run({"--json", "todos", "--tag", std::to_string(tag("empty"))});
  ASSERT_EQ(none.status, 0) << none.err;
  // The output is indented JSON, so "items" starts on its own line.
  EXPECT_TRUE(none.out.starts_with("{\n  \"items\": [],\n  \"total\": ")) << none.out;
}

TEST_F(TodosE2E, Errors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Ids and tag names are checked by kivo itself. A tag given as a number and an unknown entry id
  // reach the service, whose 404 message follows "http 404:".
  const Case cases[] = {
      {{"todos", "done"}, "error: usage: kivo todos done <id>\n"},
      {{"todos", "open"}, "error: usage: kivo todos open <id>\n"},
      {{"todos", "done", "abc"}, "error: invalid id \"abc\"\n"},
      {{"todos", "--tag", "nowhere"}, "error: tag \"nowhere\" not found\n"},
      // A number is sent unchecked; the service refuses it.
      {{"todos", "--tag", "99999999"}, "error: http 404: tag not found\n"},
      {{"todos", "done", "99999999"}, "error: http 404: entry not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProcResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  const ProcResult flag = run({"todos", "--nope"});
  EXPECT_EQ(flag.status, 1);
  EXPECT_NE(flag.err.find("Usage of todos:"), std::string::npos) << flag.err;
  EXPECT_TRUE(flag.err.ends_with("error: flag provided but not defined: -nope\n")) << flag.err;

  // The id is read before the configuration: a broken file is never reached.
  testsupport::WriteFile(dir_->Join("broken.json"), "{");
  // The bad id fails with its own message, even though this configuration is not valid JSON.
  ProcResult r = run({"todos", "done", "abc"}, {{"KIVO_CONFIG", dir_->Join("broken.json")}});
  EXPECT_EQ(r.err, "error: invalid id \"abc\"\n");
  // A KIVO_CONFIG path with no file behind it reads as signed out.
  r = run({"todos"}, {{"KIVO_CONFIG", dir_->Join("signed-out.json")}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "not logged in — run `kivo auth login`\n");
}

TEST_F(TodosE2E, UnderAFixedClock) {
  const int64_t t = todo("renew passport");
  // LibFaketime gives the library's path, or empty when the library is missing; empty fails the
  // test with kNoFaketime as the message.
  const std::string lib = testsupport::LibFaketime();
  ASSERT_FALSE(lib.empty()) << testsupport::kNoFaketime;
  ProcOptions opts;
  opts.args = {testsupport::KivoBinary(), "todos", "--plain"};
  opts.env = testsupport::FakeClockEnv(lib);
  // FAKETIME fixes the clock at one given moment for the whole run, and the listing must read the
  // same as without it.
  opts.env.insert({{"FAKETIME", "@2030-02-28 23:59:00"},
                   {"HOME", dir_->Path()},
                   {"KIVO_CONFIG", config()},
                   {"KIVO_SERVER", server_->URL()},
                   {"XDG_CACHE_HOME", dir_->Join("cache")},
                   {"NO_COLOR", "1"},
                   {"KIVO_NO_PAGER", "1"}});
  const ProcResult r = testsupport::Run(opts);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "(untagged)\n[ ]  " + id(t) + "  renew passport\n");
}

// What the command sends, seen by a recording fake service.
class TodosRequests : public kivotest::EntryRequests {};

TEST_F(TodosRequests, QueriesAndBodies) {
  struct Case {
    std::vector<std::string> args;
    std::string requests;
  };
  // Query keys appear in alphabetical order. "list" ends flag parsing, so a --done after it is
  // ignored. --all drops the done filter. A tag name costs a GET /v1/tags first. A limit of 0 and
  // an offset of -1 are passed unchecked. done and open patch only the first id, and "-5" is read
  // as an id.
  const Case cases[] = {
      {{"todos"}, "GET /v1/entries?done=0&kind=todo&limit=100&offset=0"},
      {{"todos", "list", "--done"}, "GET /v1/entries?done=0&kind=todo&limit=100&offset=0"},
      {{"todos", "--done"}, "GET /v1/entries?done=1&kind=todo&limit=100&offset=0"},
      {{"todos", "--all", "--done"}, "GET /v1/entries?kind=todo&limit=100&offset=0"},
      {{"todos", "--tag", "7"}, "GET /v1/entries?done=0&kind=todo&limit=100&offset=0&tag_id=7"},
      {{"todos", "--tag", "home", "--limit", "0", "--offset", "-1"},
       "GET /v1/tags | GET /v1/entries?done=0&kind=todo&limit=0&offset=-1&tag_id=4"},
      {{"todos", "done", "5", "6"}, "PATCH /v1/entries/5 {\"is_done\":true}"},
      {{"todos", "open", "-5"}, "PATCH /v1/entries/-5 {\"is_done\":false}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(sent(c.args), c.requests);
  }
}

}  // namespace
