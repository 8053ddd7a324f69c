// kivo kb: the requests each sub-command sends, read back from a recording fake service, and
// round trips against a real kivod on a free loopback port.
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/json.h"
#include "entry_requests.h"
#include "signed_in.h"
#include "support/fake_server.h"
#include "support/kivod.h"
#include "support/proc.h"
#include "support/pty.h"
#include "support/tempdir.h"

namespace {

using testsupport::ProcOptions;
using testsupport::ProcResult;
using testsupport::Recorded;
using testsupport::Reply;
using Args = std::vector<std::string>;

// Builds the JSON of one knowledge page with fixed timestamps. Title and body are spliced in
// without escaping, so they must hold no quote or backslash, while tags must already be JSON array
// text such as "[]" or kTwoTags.
std::string docJSON(int64_t id, const std::string& title, const std::string& body,
                    const std::string& tags) {
  // The doubled braces are fmt's escape for literal braces. Only the four {} placeholders take
  // arguments.
  return fmt::format(R"({{"id":{},"title":"{}","body":"{}","source":"","tags":{},)"
                     R"("created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z"}})",
                     id, title, body, tags);
}

// These are the only two tags the fake service knows: id 4 with slug home and id 6 with slug work.
// The tag_ids in the expected requests below come from these ids.
constexpr const char* kTwoTags =
    R"([{"id":4,"parent_tag_id":null,"name":"Home","slug":"home","created_at":"2026-01-01T00:00:00Z"},)"
    R"({"id":6,"parent_tag_id":null,"name":"Work","slug":"work","created_at":"2026-01-01T00:00:00Z"}])";

// The fake service of the entry commands, answering the knowledge calls too.
class KbRequests : public kivotest::EntryRequests {
 protected:
  // The base SetUp runs first, so these answers are added to whatever it registers. Every request
  // still lands in server_.Requests(), which kb() reads back.
  void SetUp() override {
    EntryRequests::SetUp();
    server_.Answer("GET", "/v1/tags", Reply{200, kTwoTags});
    // A single handler serves both listing and search on the same path. A path holding "q=" gets
    // the search-hit shape. Any other path gets one page with total 3, which makes the plain
    // listing print "showing 1 of 3".
    server_.Handle("GET", "/v1/knowledge", [](const Recorded& r) {
      if (r.path.find("q=") != std::string::npos) {
        return Reply{
            200, R"({"items":[{"id":3,"title":"Deploy","excerpt":"run make","tags":["ops"]}]})"};
      }
      return Reply{200, R"({"items":[)" + docJSON(12, "Page", "text", "[]") + R"(],"total":3})"};
    });
    server_.Answer("GET", "/v1/knowledge/12", Reply{200, docJSON(12, "Page", "text", "[]")});
    // The reply ignores the request: it always has a 345-character body and both tags. So the
    // printed summary of any add says "Title (345 chars...)" whatever was sent.
    server_.Answer("POST", "/v1/knowledge",
                   Reply{201, docJSON(12, "Title", std::string(345, 'x'), kTwoTags)});
    // Only page 7 can be edited and only page 8 removed. Other ids get no registered answer.
    server_.Answer("PATCH", "/v1/knowledge/7", Reply{200, docJSON(7, "Seven", "body", "[]")});
    server_.Answer("DELETE", "/v1/knowledge/8", Reply{204, ""});
    // This file is the target of the --file case, whose expected body is "from the file\n".
    testsupport::WriteFile(dir_.Join("page.md"), "from the file\n");
  }

  struct Outcome {
    ProcResult r;
    // Example: a tagged add yields "GET /v1/tags | POST /v1/knowledge {...}".
    std::string sent;  // "METHOD PATH [BODY]" joined by " | "
  };

  // One run of kivo with args; input is piped to it, or typed when tty (standard input is then
  // a terminal, standard output still a pipe).
  Outcome kb(const Args& args, const std::string& input = "", bool tty = false) {
    // The fake server keeps requests across runs within one test. Counting them first lets sent
    // hold only what this run sent.
    const size_t before = server_.Requests().size();
    ProcOptions opts;
    opts.args = {testsupport::KivoBinary()};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    // Home, config and cache all point into the test's temporary directory. The same variables are
    // set on every run.
    opts.env = {{"HOME", dir_.Path()},
                {"KIVO_CONFIG", dir_.Join("config.json")},
                {"XDG_CACHE_HOME", dir_.Join("cache")},
                {"NO_COLOR", "1"},
                {"KIVO_NO_PAGER", "1"}};
    opts.input = input;
    opts.stdin_tty = tty;
    Outcome o{testsupport::Run(opts), ""};
    const auto all = server_.Requests();
    // Joins each new request as method, path and, only when non-empty, body. Requests are
    // separated by " | ", and an empty string means nothing was sent.
    for (size_t i = before; i < all.size(); ++i) {
      o.sent += (o.sent.empty() ? "" : " | ") + all[i].method + " " + all[i].path +
                (all[i].body.empty() ? "" : " " + all[i].body);
    }
    return o;
  }
};

TEST_F(KbRequests, EachSubCommandSendsItsRequest) {
  const std::string post = "POST /v1/knowledge ";
  const std::string tags = "GET /v1/tags | ";
  struct Case {
    Args args;
    std::string input;
    std::string sent;
  };
  // Each tag word that needs a name lookup costs one GET /v1/tags, while a bare number is used as
  // an id directly. For example, "#home, #work,4" gives two lookups and [4,6,4]: order and
  // duplicates are kept. A tag list of just "," sends no lookup and tag_ids null. Without --body
  // or --file, piped input becomes the body unchanged, leading spaces included.
  const Case cases[] = {
      {{"kb"}, "", "GET /v1/knowledge?limit=50&offset=0"},
      {{"kb", "--limit", "5"}, "", "GET /v1/knowledge?limit=5&offset=0"},
      {{"knowledge", "list", "--offset", "3"}, "", "GET /v1/knowledge?limit=50&offset=3"},
      // Parsing stops at the first word that is no flag.
      {{"kb", "list", "x", "--limit", "5"}, "", "GET /v1/knowledge?limit=50&offset=0"},
      {{"kb", "search", " deploy", "notes "}, "", "GET /v1/knowledge?q=deploy+notes"},
      {{"kb", "show", "+12"}, "", "GET /v1/knowledge/12"},
      {{"kb", "add", "My", "--body", " text ", "Page", "--tag", "#home, work"},
       "",
       tags + tags + post + R"({"title":"My Page","body":" text ","tag_ids":[4,6]})"},
      {{"kb", "add", "T", "--body", "b", "--tag", "#home, #work,4"},
       "",
       tags + tags + post + R"({"title":"T","body":"b","tag_ids":[4,6,4]})"},
      {{"kb", "add", "T", "--body", "b", "--tag", ","},
       "",
       post + R"({"title":"T","body":"b","tag_ids":null})"},
      {{"kb", "add", "T"},
       "  piped\n",
       post + R"({"title":"T","body":"  piped\n","tag_ids":null})"},
      {{"kb", "add", "T", "--file", "-"},
       "dash\n",
       post + R"({"title":"T","body":"dash\n","tag_ids":null})"},
      {{"kb", "add", "--file", dir_.Join("page.md"), "T"},
       "not read",
       post + R"({"title":"T","body":"from the file\n","tag_ids":null})"},
      {{"kb", "edit", "7", "--tag", "none"},
       "",
       R"(PATCH /v1/knowledge/7 {"title":null,"body":null,"tag_ids":[]})"},
      // --body wins and the file is never opened; piped input is not read without asking.
      {{"kb", "edit", "--body", "B", "7", "--file", "/no/such/file"},
       "",
       R"(PATCH /v1/knowledge/7 {"title":null,"body":"B","tag_ids":null})"},
      {{"kb", "edit", "--title", " New ", "7"},
       "piped",
       R"(PATCH /v1/knowledge/7 {"title":" New ","body":null,"tag_ids":null})"},
      {{"kb", "edit", "7", "--tag", "work"},
       "",
       tags + R"(PATCH /v1/knowledge/7 {"title":null,"body":null,"tag_ids":[6]})"},
      {{"kb", "rm", "8"}, "", "DELETE /v1/knowledge/8"},
  };
  for (const auto& c : cases) {
    // Names the failing argument list in the gtest output.
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome o = kb(c.args, c.input);
    EXPECT_EQ(o.r.status, 0) << o.r.err;
    EXPECT_EQ(o.sent, c.sent);
  }
}

// Every case exits with status 1. The only requests allowed are tag lookups, as in the "nope"
// case, which fails after reading tags twice and before any POST.
TEST_F(KbRequests, UsageAndInputErrorsSendNothingToChange) {
  const std::string addUsage =
      "error: usage: kivo kb add \"Title\" [--file page.md|--body TEXT] [--tag slug,...]\n";
  const std::string empty =
      "error: kb add: the page is empty (pass --body, --file, or pipe text in)\n";
  struct Case {
    Args args;
    std::string input;
    bool tty;
    std::string err;
    std::string sent;
  };
  // With tty true, standard input is a terminal, so "kb add T" has no body to read and reports the
  // page as empty. A body of only whitespace counts as empty too.
  const Case cases[] = {
      {{"kb", "frobnicate"},
       "",
       false,
       "error: usage: kivo kb [list|search <q>|show <id>|add <title>|edit <id>|rm <id>]\n",
       ""},
      {{"kb", "search", "  "}, "", false, "error: usage: kivo kb search <query>\n", ""},
      {{"kb", "show", "12ab"}, "", false, "error: usage: kivo kb show <id>\n", ""},
      {{"kb", "rm"}, "", false, "error: usage: kivo kb rm <id>\n", ""},
      {{"kb", "add"}, "piped text", false, addUsage, ""},
      {{"kb", "add", "--body", "b", " "}, "", false, addUsage, ""},
      {{"kb", "add", "T"}, "", true, empty, ""},
      {{"kb", "add", "T", "--body", " \n\t "}, "", false, empty, ""},
      {{"kb", "add", "T", "--file", "/no/such/file"},
       "",
       false,
       "error: open /no/such/file: No such file or directory\n",
       ""},
      {{"kb", "add", "T", "--body", "b", "--tag", "home,nope"},
       "",
       false,
       "error: tag \"nope\" not found\n",
       "GET /v1/tags | GET /v1/tags"},
      {{"kb", "edit", "7"}, "", false, "error: kb edit: nothing to change\n", ""},
      {{"kb", "edit", "7", "--tag", " , "}, "", false, "error: kb edit: nothing to change\n", ""},
      {{"kb", "edit", "seven", "--title", "x"},
       "",
       false,
       "error: usage: kivo kb edit <id> [--title T] [--body TEXT|--file F] [--tag slug,...]\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome o = kb(c.args, c.input, c.tty);
    EXPECT_EQ(o.r.status, 1);
    EXPECT_EQ(o.r.err, c.err);
    EXPECT_EQ(o.sent, c.sent);
  }
}

// An unknown flag makes the command print its own flag listing. The checked sentence is the --file
// description, which proves the listing belongs to kb add.
TEST_F(KbRequests, ABadFlagPrintsTheFlagSetsListing) {
  const Outcome o = kb({"kb", "add", "T", "--colour", "x"});
  EXPECT_EQ(o.r.status, 1);
  EXPECT_NE(o.r.err.find("kb add"), std::string::npos) << o.r.err;
  EXPECT_NE(o.r.err.find("read the page text from a file ('-' for stdin)"), std::string::npos);
  EXPECT_EQ(o.sent, "");
}

TEST_F(KbRequests, PrintsWhatTheServiceAnswered) {
  struct Case {
    Args args;
    std::string out;
  };
  // "4 chars" is the length of the body "text". The footer appears because the reply's total of 3
  // exceeds the single item shown. The add lines report what the service answered (Title, 345
  // chars, two tags), not what was sent.
  const Case cases[] = {
      {{"kb"},
       "#12  Page\n     4 chars  ·  unattached (searchable only)\n     text\n\n\nshowing 1 of 3\n"},
      {{"kb", "search", "make"}, "#3  Deploy  #ops\n     run make\n\n"},
      {{"kb", "add", "T", "--body", "b", "--tag", "home"},
       "Saved knowledge #12: Title (345 chars, attached to 2 tag(s))\n"},
      // No tag asked for: no attachment part, whatever the service attached.
      {{"kb", "add", "T", "--body", "b"}, "Saved knowledge #12: Title (345 chars)\n"},
      {{"kb", "rm", "8"}, "deleted knowledge #8\n"},
      {{"kb", "rm", "8", "--json"}, "deleted knowledge #8\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome o = kb(c.args);
    EXPECT_EQ(o.r.status, 0) << o.r.err;
    EXPECT_EQ(o.r.out, c.out);
  }
}

// Runs kivo against a real kivod already signed in. dir_, server_, user_ and token_ come from
// SignedInE2E.
class KbE2E : public kivotest::SignedInE2E {
 protected:
  // The cache directory is named per user, so runs for different users do not share it.
  std::map<std::string, std::string> env() const {
    return {{"HOME", dir_->Path()},
            {"KIVO_CONFIG", config()},
            {"KIVO_SERVER", server_->URL()},
            {"XDG_CACHE_HOME", dir_->Join("cache-" + user_)},
            {"NO_COLOR", "1"},
            {"KIVO_NO_PAGER", "1"}};
  }

  ProcResult run(const Args& args, const std::string& input = "") const {
    ProcOptions opts;
    opts.args = {testsupport::KivoBinary()};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    // Copies the environment key by key into opts.env.
    for (const auto& [k, v] : env()) {
      opts.env[k] = v;
    }
    opts.input = input;
    return testsupport::Run(opts);
  }

  // The decoded standard output of a successful run with --json.
  base::Json json(Args args, const std::string& input = "") const {
    // --json is placed before the sub-command, as a flag of kivo itself.
    args.insert(args.begin(), "--json");
    const ProcResult r = run(args, input);
    EXPECT_EQ(r.status, 0) << r.err;
    auto v = base::Decode(r.out);
    // Output that fails to decode gives a null Json, so the caller's comparisons fail instead of
    // dereferencing nothing.
    return v ? *v : base::Json(nullptr);
  }

  // Creates a tag straight over HTTP with the signed-in bearer token, without going through kivo,
  // and returns the id the service assigned.
  int64_t tag(const std::string& name) const {
    httplib::Client http(server_->URL());
    auto res = http.Post("/v1/tags", {{"Authorization", "Bearer " + token_}},
                         base::EncodeCompact({{"name", name}, {"parent_tag_id", nullptr}}),
                         "application/json");
    return (*base::Decode(res->body))["id"];
  }
};

TEST_F(KbE2E, AddListSearchShowEditRemove) {
  EXPECT_EQ(run({"kb"}).out,
            "(no knowledge pages — add one with `kivo kb add \"Title\" --file notes.md`)\n");
  const int64_t work = tag("work");
  tag("home");

  // The two title words are joined into "Deploy checklist", and the piped text is the body. Its
  // length is 33 for the first line (two spaces, 30 characters, a line feed) plus 16 for the
  // second, giving the 49 chars checked below.
  ProcResult r = run({"kb", "add", "Deploy", "checklist", "--tag", "#work"},
                     "  Run make release, then tag it.\nCheck the logs.\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // Page ids are assigned by kivod, so ref is built from the listing rather than assumed.
  const base::Json pages = json({"kb", "list"});
  ASSERT_EQ(pages["total"], 1);
  const int64_t id = pages["items"][0]["id"];
  const std::string ref = "#" + std::to_string(id);
  EXPECT_EQ(r.out,
            "Saved knowledge " + ref + ": Deploy checklist (49 chars, attached to 1 tag(s))\n");
  EXPECT_EQ(pages["items"][0]["body"], "  Run make release, then tag it.\nCheck the logs.\n");
  EXPECT_EQ(pages["items"][0]["tags"][0]["id"], work);

  const base::Json other = json({"kb", "add", "Loose", "--body", "Nothing to do with it."});
  const std::string otherRef = "#" + std::to_string(other["id"].get<int64_t>());
  EXPECT_EQ(other["tags"], base::Json::array());

  // The newer page comes first. Each entry shows only its first body line with leading spaces
  // trimmed. "22 chars" is the length of "Nothing to do with it.". No footer is printed because
  // every page is shown.
  EXPECT_EQ(run({"kb"}).out, otherRef +
                                 "  Loose\n     22 chars  ·  unattached (searchable only)\n"
                                 "     Nothing to do with it.\n\n" +
                                 ref +
                                 "  Deploy checklist\n     49 chars  ·  → #work\n"
                                 "     Run make release, then tag it.\n\n");
  // Skipping one page leaves only the older one. The footer appears because 1 of the total 2 is
  // shown.
  EXPECT_EQ(run({"kb", "--limit", "1", "--offset", "1"}).out,
            ref +
                "  Deploy checklist\n     49 chars  ·  → #work\n"
                "     Run make release, then tag it.\n\n\nshowing 1 of 2\n");

  r = run({"kb", "search", "release"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The 26 characters are exactly "  Deploy checklist  #work\n".
  EXPECT_EQ(r.out.substr(0, ref.size() + 26), ref + "  Deploy checklist  #work\n");
  EXPECT_NE(r.out.find("release"), std::string::npos);
  EXPECT_EQ(run({"kb", "search", "zebra"}).out, "(nothing matched)\n");
  const base::Json hits = json({"kb", "search", "release"});
  ASSERT_EQ(hits["items"].size(), 1u);
  EXPECT_EQ(hits["items"][0]["id"], id);
  // In search hits, tags come back as plain slugs, not tag objects.
  EXPECT_EQ(hits["items"][0]["tags"], base::Json::array({"work"}));

  EXPECT_EQ(run({"kb", "show", std::to_string(id)}).out,
            "Deploy checklist  " + ref +
                "\nfeeds #work\n\nRun make release, then tag it.\nCheck the logs.\n");

  // --tag none detaches the page. The command then prints the page as show would, with the
  // detached wording.
  r = run({"kb", "edit", std::to_string(id), "--title", "Release", "--tag", "none"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Release  " + ref +
                       "\nnot attached to a tag — reachable through search only\n\n"
                       "Run make release, then tag it.\nCheck the logs.\n");
  // --file - reads the body from the piped text. The title keeps the value set by the previous
  // edit.
  base::Json edited =
      json({"kb", "edit", std::to_string(id), "--tag", "home, work", "--file", "-"}, "new text");
  EXPECT_EQ(edited["title"], "Release");
  EXPECT_EQ(edited["body"], "new text");
  ASSERT_EQ(edited["tags"].size(), 2u);
  EXPECT_EQ(json({"kb", "show", std::to_string(id)}), edited);

  r = run({"kb", "rm", std::to_string(id)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "deleted knowledge " + ref + "\n");
  // The removed page can no longer be shown, and the listing is back to the single other page.
  r = run({"kb", "show", std::to_string(id)});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(json({"kb"})["total"], 1);
}

TEST_F(KbE2E, OnATerminalTheListIsBrowsed) {
  run({"kb", "add", "Browsed page", "--body", "first line\nthe whole body below"});
  // Standard input and output are a pseudo-terminal here, so kivo browses instead of printing.
  // Enter opens the highlighted page to show its full body.
  testsupport::PtyChild child({testsupport::KivoBinary(), "kb"}, env());
  ASSERT_TRUE(child.WaitFor("Browsed page")) << testing::PrintToString(child.Out());
  ASSERT_TRUE(child.WaitFor("searchable only"));
  child.Type("\r");
  ASSERT_TRUE(child.WaitFor("the whole body below")) << testing::PrintToString(child.Out());
  // Two q presses are typed before waiting. The run must then end normally with status 0.
  child.Type("q");
  child.Type("q");
  const int status = child.WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
