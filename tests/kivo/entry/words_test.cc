// kivo words and kivo grammar against a real kivod on a free loopback port.
#include <gtest/gtest.h>
#include <httplib.h>

#include "base/json.h"
#include "entry_requests.h"
#include "signed_in.h"
#include "support/fake_server.h"
#include "support/kivod.h"
#include "support/proc.h"
#include "support/tempdir.h"

namespace {

using testsupport::ProcOptions;
using testsupport::ProcResult;
using testsupport::Reply;
using Args = std::vector<std::string>;

// Fixture on top of SignedInE2E, whose dir_, server_, token_ and config() it uses: run drives the
// real kivo binary as a child process, while call and the helpers built on it (entry, tag, save,
// word) set up and read back state straight through the service's HTTP API under the same bearer
// token, so each test can compare CLI output with what the service holds.
class WordsE2E : public kivotest::SignedInE2E {
 protected:
  // Builds argv as the kivo binary plus args, and an environment that points HOME, the config and
  // the cache into the temp dir and KIVO_SERVER at the running service; NO_COLOR, KIVO_NO_PAGER
  // and TZ=UTC keep the output byte-exact, so tests compare whole strings and printed times match
  // a slice of created_at.
  ProcResult run(Args args) const {
    ProcOptions opts;
    opts.args = {testsupport::KivoBinary()};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    opts.env = {{"HOME", dir_->Path()},
                {"KIVO_CONFIG", config()},
                {"KIVO_SERVER", server_->URL()},
                {"XDG_CACHE_HOME", dir_->Join("cache")},
                {"NO_COLOR", "1"},
                {"KIVO_NO_PAGER", "1"},
                {"TZ", "UTC"}};
    return testsupport::Run(opts);
  }

  // One call of the service in the user's name: the status and the decoded answer (null when
  // empty or not JSON).
  std::pair<int, base::Json> call(const std::string& method, const std::string& path,
                                  const base::Json& body = nullptr) const {
    // A fresh client for each call, so no connection state carries over between calls.
    httplib::Client http(server_->URL());
    const httplib::Headers auth = {{"Authorization", "Bearer " + token_}};
    const std::string text = body.is_null() ? "" : base::EncodeCompact(body);
    // Only GET, POST and PATCH are distinguished; any other method string is sent as a PATCH.
    httplib::Result res = method == "GET"    ? http.Get(path, auth)
                          : method == "POST" ? http.Post(path, auth, text, "application/json")
                                             : http.Patch(path, auth, text, "application/json");
    // No response at all (transport failure) gives status 0, which no HTTP answer can have.
    if (!res) {
      return {0, nullptr};
    }
    auto decoded = base::Decode(res->body);
    return {res->status, decoded ? *decoded : base::Json(nullptr)};
  }

  // Reads back the stored entry; the status is dropped, so for a missing entry this yields
  // whatever the error body decodes to.
  base::Json entry(int64_t id) const {
    return call("GET", "/v1/entries/" + std::to_string(id)).second;
  }

  // Creates a top-level tag (null parent) and returns its id, which the conversion to int64_t
  // expects to be numeric in the answer.
  int64_t tag(const std::string& name) const {
    return call("POST", "/v1/tags", {{"name", name}, {"parent_tag_id", nullptr}}).second["id"];
  }

  // Creates an entry of any kind, with the title also sent as plain_text; the payload goes through
  // unchanged, so tests can store old or empty layouts as well as current ones.
  int64_t save(const std::string& kind, const std::string& title, const base::Json& payload,
               std::vector<int64_t> tags = {}) const {
    base::Json body = {{"kind", kind},
                       {"title", title},
                       {"payload", payload},
                       {"plain_text", title},
                       {"tag_ids", tags}};
    return call("POST", "/v1/entries", body).second["id"];
  }

  // The current word layout: one meaning with a part of speech and a definition, and an empty
  // pronunciation.
  int64_t word(const std::string& title, const std::string& pos, const std::string& definition,
               std::vector<int64_t> tags = {}) const {
    return save(
        "word", title,
        {{"pronunciation", ""},
         {"meanings", base::Json::array({{{"part_of_speech", pos}, {"definition", definition}}})}},
        tags);
  }
};

// Formats an entry id the way the CLI prints it, e.g. 42 gives "#42".
std::string id(int64_t n) {
  return "#" + std::to_string(n);
}

TEST_F(WordsE2E, ListsWordsAndGrammar) {
  EXPECT_EQ(run({"words"}).out, "(no words)\n");
  EXPECT_EQ(run({"grammar", "--plain"}).out, "(no grammar)\n");

  const int64_t english = tag("english");
  const int64_t w1 = word("serendipity", "noun", "a happy accident", {english});
  const int64_t w2 = save("word", "legacy", {{"definition", "old layout"}});
  call("PATCH", "/v1/entries/" + std::to_string(w1), {{"is_favorite", true}});
  const int64_t g =
      save("grammar", "present perfect", {{"sentence", "I have eaten."}, {"explanation", "done"}});

  // w2 was created after w1 yet is listed first, so the listing is newest first; w2's old payload
  // has no meanings, so only its title shows, still followed by the two-space separator; the
  // favourite w1 gets "★" in place of three spaces, then its tags as #slug and "(noun)
  // definition".
  const std::string words = "   " + id(w2) +
                            "  legacy  \n"
                            "★  " +
                            id(w1) + "  serendipity  #english  (noun) a happy accident\n";
  // Bare, explicit list, a limit above the count, and offset 0 with --plain must all print the
  // same text: list is the default sub-command, the default limit covers both items, and --plain
  // changes nothing in this listing.
  for (const Args& args : {Args{"words"}, Args{"words", "list"}, Args{"words", "--limit", "9"},
                           Args{"words", "list", "--offset", "0", "--plain"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ProcResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, words);
  }
  // When fewer items are shown than exist (1 of 2), a blank line and a paging hint follow the
  // list.
  ProcResult r = run({"words", "--limit", "1"});
  EXPECT_EQ(r.out, "   " + id(w2) + "  legacy  \n\nshowing 1 of 2 (--offset/--limit to page)\n");
  // Grammar lines carry the example sentence, quoted, on an indented second line.
  r = run({"grammar"});
  EXPECT_EQ(r.out, "   " + id(g) + "  present perfect\n      \"I have eaten.\"\n");
}

TEST_F(WordsE2E, ListFlagsReachTheService) {
  const int64_t english = tag("english");
  const int64_t w1 = word("quay", "noun", "a landing place", {english});
  const int64_t w2 = word("key", "noun", "a device for a lock");
  call("PATCH", "/v1/entries/" + std::to_string(w2), {{"is_favorite", true}});
  const std::string quay = "   " + id(w1) + "  quay  #english  (noun) a landing place\n";
  const std::string key = "★  " + id(w2) + "  key  (noun) a device for a lock\n";
  const std::string more = "\nshowing 1 of 2 (--offset/--limit to page)\n";
  struct Case {
    Args args;
    std::string out;
  };
  // --favorite keeps only key; --tag takes either a slug or a numeric id; both filters together
  // leave nothing; --offset 1 skips the newest (key) and, since 1 of 2 is then shown, the paging
  // hint appears with or without an explicit limit.
  const Case cases[] = {
      {{"words", "--favorite"}, key},
      {{"words", "--tag", "english"}, quay},
      {{"words", "list", "--tag", std::to_string(english), "--favorite"}, "(no words)\n"},
      {{"words", "--offset", "1"}, quay + more},
      {{"words", "--limit", "1", "--offset", "1"}, quay + more},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProcResult r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(WordsE2E, ShowPrintsTheWholeEntry) {
  const int64_t w =
      save("word", "bright",
           {{"pronunciation", "/braɪt/"},
            {"meanings",
             base::Json::array({{{"part_of_speech", "adjective"}, {"definition", "full of light"}},
                                {{"part_of_speech", ""}, {"definition", "clever"}}})},
            {"example", "a bright day"},
            {"synonyms", {"shining", "vivid"}}});
  const std::string created = entry(w)["created_at"];
  // Characters 0–9 of created_at are the date and 11–15 the hours and minutes, skipping the
  // separator at index 10, giving the "date HH:MM" form the header prints under TZ=UTC.
  const std::string when = created.substr(0, 10) + " " + created.substr(11, 5);
  ProcResult r = run({"words", "show", std::to_string(w)});
  ASSERT_EQ(r.status, 0) << r.err;
  // Sections come in the order pronunciation, meanings, example, synonyms; an empty part of speech
  // prints as "—", and synonyms are joined with ", ".
  EXPECT_EQ(r.out, "  bright  " + id(w) + "\n  " + when +
                       "\n"
                       "\nPRONUNCIATION\n  /braɪt/\n"
                       "\nMEANINGS\n  adjective  full of light\n  —  clever\n"
                       "\nEXAMPLE\n  \"a bright day\"\n"
                       "\nSYNONYMS\n  shining, vivid\n");

  // The kind is not checked: grammar show prints a word with the grammar renderer.
  r = run({"grammar", "show", std::to_string(w)});
  EXPECT_EQ(r.out, "  bright  " + id(w) + "\n  " + when + "\n");

  // --json after the sub-command prints the entry object as the service returned it, payload
  // included.
  r = run({"words", "show", std::to_string(w), "--json"});
  auto j = base::Decode(r.out);
  ASSERT_TRUE(j) << r.out;
  EXPECT_EQ((*j)["id"], w);
  EXPECT_EQ((*j)["payload"]["example"], "a bright day");
}

TEST_F(WordsE2E, FavUnfavAndRemove) {
  const int64_t w = word("quay", "noun", "a landing place");
  const std::string created = entry(w)["created_at"];
  const std::string when = created.substr(0, 10) + " " + created.substr(11, 5);

  ProcResult r = run({"words", "fav", std::to_string(w)});
  ASSERT_EQ(r.status, 0) << r.err;
  // fav answers with the entry header: "★" plus one space before the title, where unfav prints two
  // spaces.
  EXPECT_EQ(r.out, "★ quay  " + id(w) + "\n  " + when + "\n");
  EXPECT_EQ(entry(w)["is_favorite"], true);

  r = run({"words", "unfav", std::to_string(w)});
  EXPECT_EQ(r.out, "  quay  " + id(w) + "\n  " + when + "\n");
  EXPECT_EQ(entry(w)["is_favorite"], false);

  // --json is also taken before the command word, and fav then prints the updated entry.
  r = run({"--json", "words", "fav", std::to_string(w)});
  auto j = base::Decode(r.out);
  ASSERT_TRUE(j) << r.out;
  EXPECT_EQ((*j)["is_favorite"], true);

  // No JSON form for a deletion: the same line under --json.
  r = run({"words", "rm", std::to_string(w), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "deleted " + id(w) + "\n");
  // The deletion reached the service: a direct GET now returns 404.
  EXPECT_EQ(call("GET", "/v1/entries/" + std::to_string(w)).first, 404);
}

TEST_F(WordsE2E, TagReplacesTheTags) {
  const int64_t a = tag("a");
  const int64_t b = tag("b");
  tag("c");
  const int64_t g = save("grammar", "passive", {{"sentence", "It was done."}}, {a});
  const std::string gid = std::to_string(g);

  // Tag references may be spread over several arguments and mix slugs with ids; the new tags come
  // out in the order given (b, c, a), so a was removed and re-added rather than kept, and each is
  // recorded with source "manual".
  ProcResult r = run({"grammar", "tag", gid, "b,c", std::to_string(a)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "tags for " + id(g) + ": #b #c #a\n");
  base::Json tags = entry(g)["tags"];
  ASSERT_EQ(tags.size(), 3u) << tags.dump();
  EXPECT_EQ(tags[0]["id"], b);
  EXPECT_EQ(tags[0]["source"], "manual");

  // One unknown reference stops the whole change.
  r = run({"grammar", "tag", gid, "a,nope"});
  // Failure exits 1 with the message on stderr, and the entry still has the three tags set before.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: tag \"nope\" not found\n");
  EXPECT_EQ(entry(g)["tags"].size(), 3u);

  // --json prints the new tag list as an array of tag objects carrying their slug.
  r = run({"grammar", "tag", gid, "--json", "a"});
  auto j = base::Decode(r.out);
  ASSERT_TRUE(j && j->is_array()) << r.out;
  EXPECT_EQ((*j)[0]["slug"], "a");

  // A lone comma names no tag and so clears them all; the entry read back then has no "tags"
  // member at all.
  r = run({"grammar", "tag", gid, ","});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "tags for " + id(g) + ": \n");
  EXPECT_FALSE(entry(g).contains("tags"));
}

TEST_F(WordsE2E, Errors) {
  struct Case {
    Args args;
    std::string err;
  };
  const std::string words =
      "error: usage: kivo words [list|show <id>|fav <id>|unfav <id>|rm <id>|tag <id> <slug,...>]\n";
  // "Show" fails, so sub-command names are case-sensitive; "grammar backfill" fails although
  // "words backfill" exists; a missing id gives the usage of that sub-command, while a non-numeric
  // id, an unknown tag and a service 404 each have their own message.
  const Case cases[] = {
      {{"words", "12"}, words},
      {{"words", "Show", "1"}, words},
      {{"grammar", "backfill"},
       "error: usage: kivo grammar [list|show <id>|fav <id>|unfav <id>|rm <id>|tag <id> "
       "<slug,...>]\n"},
      {{"grammar", "rm"}, "error: usage: kivo grammar rm <id>\n"},
      {{"words", "show"}, "error: usage: kivo words show <id>\n"},
      {{"words", "unfav"}, "error: usage: kivo words unfav <id>\n"},
      {{"grammar", "fav"}, "error: usage: kivo grammar fav <id>\n"},
      {{"words", "tag"}, "error: usage: kivo words tag <id> <slug,...>\n"},
      {{"words", "tag", "5"}, "error: usage: kivo words tag <id> <slug,...>\n"},
      {{"words", "show", "x1"}, "error: invalid id \"x1\"\n"},
      {{"words", "--tag", "nowhere"}, "error: tag \"nowhere\" not found\n"},
      {{"words", "show", "99999999"}, "error: http 404: entry not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProcResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // A bad --limit value fails in flag parsing, whose message includes a "Usage of words:" block
  // rather than the one-line usage.
  const ProcResult flag = run({"words", "--limit", "many"});
  EXPECT_EQ(flag.status, 1);
  EXPECT_NE(flag.err.find("Usage of words:"), std::string::npos) << flag.err;

  // The configuration is read before the sub-command is looked at.
  testsupport::WriteFile(dir_->Join("broken.json"), "{");
  // Each argument list runs twice: with a config that cannot parse, all three fail on the parse;
  // with a config path never written here, "words 12" still gets the usage error while the others
  // report being signed out.
  for (const Args& args : {Args{"words", "12"}, Args{"grammar"}, Args{"words", "backfill"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    ProcOptions opts;
    opts.args = {testsupport::KivoBinary()};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    // Only HOME and KIVO_CONFIG are set here, so these runs get no KIVO_SERVER.
    opts.env = {{"HOME", dir_->Path()}, {"KIVO_CONFIG", dir_->Join("broken.json")}};
    const ProcResult r = testsupport::Run(opts);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("error: parse " + dir_->Join("broken.json") + ": ")) << r.err;
    opts.env["KIVO_CONFIG"] = dir_->Join("signed-out.json");
    const ProcResult out = testsupport::Run(opts);
    EXPECT_EQ(out.err, args[0] == "words" && args.size() == 2 && args[1] == "12"
                           ? "error: usage: kivo words [list|show <id>|fav <id>|unfav <id>|rm "
                             "<id>|tag <id> <slug,...>]\n"
                           : "not logged in — run `kivo auth login`\n");
  }
}

TEST_F(WordsE2E, JSONListAnswer) {
  const int64_t w = word("quay", "noun", "a landing place");
  for (const Args& args : {Args{"--json", "words"}, Args{"words", "list", "--json"}}) {
    const ProcResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto j = base::Decode(r.out);
    ASSERT_TRUE(j) << r.out;
    // The first member of the decoded answer is "items", and total counts the single word entry.
    EXPECT_EQ(j->begin().key(), "items");
    EXPECT_EQ((*j)["total"], 1);
    EXPECT_EQ((*j)["items"][0]["id"], w);
  }
}

TEST_F(WordsE2E, BackfillLooksUpStaleWords) {
  // With no entries at all, backfill reports nothing to do.
  EXPECT_EQ(run({"words", "backfill"}).out, "(no word entries need backfill)\n");

  // A word needs backfill when its payload lacks a non-empty meanings array: an old layout with
  // definition, an empty object and an empty meanings array all count, the current-layout fresh
  // does not.
  const int64_t fresh = word("quay", "noun", "a landing place");
  const int64_t dog = save("word", "dog", {{"definition", "old"}, {"headword", "dog"}});
  const int64_t cat = save("word", "cat", base::Json::object());
  const int64_t run3 = save("word", "run", {{"meanings", base::Json::array()}});

  // Newest first, as the service lists them.
  ProcResult r = run({"words", "backfill", "--dry-run"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Found 3 word(s) needing backfill.\n  " + id(run3) + "  run\n  " + id(cat) +
                       "  cat\n  " + id(dog) + "  dog\n");
  EXPECT_EQ(entry(dog)["payload"]["definition"], "old");  // nothing saved

  // --limit 1 handles only the newest stale word (run); cat is left untouched.
  r = run({"words", "backfill", "--limit", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Found 1 word(s) needing backfill.\n  ✓ " + id(run3) + " run — "))
      << r.out;
  // The looked-up meanings vary, so only the start and the end of the output are checked.
  EXPECT_TRUE(r.out.ends_with(" meaning(s)\n\nDone. Updated 1, failed 0.\n")) << r.out;
  EXPECT_FALSE(entry(run3)["payload"]["meanings"].empty());
  EXPECT_TRUE(entry(cat)["payload"].empty());

  r = run({"words", "backfill", "--json"});  // the same text under --json
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Found 2 word(s) needing backfill.\n")) << r.out;
  EXPECT_TRUE(r.out.ends_with("\nDone. Updated 2, failed 0.\n")) << r.out;
  // The rewrite drops the old definition member but keeps others such as headword, and meanings
  // now comes from the lookup.
  const base::Json saved = entry(dog)["payload"];
  EXPECT_FALSE(saved.contains("definition")) << saved.dump();
  EXPECT_EQ(saved["headword"], "dog");
  ASSERT_TRUE(saved["meanings"].is_array()) << saved.dump();
  EXPECT_FALSE(saved["meanings"].empty());
  // The word that already had meanings is never rewritten.
  EXPECT_EQ(entry(fresh)["payload"]["meanings"][0]["definition"], "a landing place");

  EXPECT_EQ(run({"words", "backfill"}).out, "(no word entries need backfill)\n");
  // backfill has its own flag set, whose usage names "words backfill".
  r = run({"words", "backfill", "--nope"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Usage of words backfill:"), std::string::npos) << r.err;
}

// What the command sends, seen by a recording fake service.
class WordsRequests : public kivotest::EntryRequests {};

// sent() records what the command sent as "METHOD path body", joined by " | ". Query parameters
// come out in name order with defaults limit=50 and offset=0; a numeric --tag is sent as is, while
// a slug costs one GET /v1/tags first (home resolves to 4). unfav ignores an extra argument. tag
// does one lookup per slug reference, none for ids or empty ones, keeps duplicates ([4,4,4]),
// trims a leading space, and sends no PUT when a slug is unknown. backfill reads 200 entries per
// page.
TEST_F(WordsRequests, QueriesAndBodies) {
  struct Case {
    std::vector<std::string> args;
    std::string requests;
  };
  const Case cases[] = {
      {{"words"}, "GET /v1/entries?kind=word&limit=50&offset=0"},
      {{"words", "--favorite", "--tag", "7"},
       "GET /v1/entries?favorite=1&kind=word&limit=50&offset=0&tag_id=7"},
      {{"words", "list", "--limit", "0"}, "GET /v1/entries?kind=word&limit=0&offset=0"},
      {{"grammar", "--tag", "home", "--offset", "5"},
       "GET /v1/tags | GET /v1/entries?kind=grammar&limit=50&offset=5&tag_id=4"},
      {{"grammar", "show", "3"}, "GET /v1/entries/3"},
      {{"words", "fav", "3"}, "PATCH /v1/entries/3 {\"is_favorite\":true}"},
      {{"grammar", "unfav", "3", "4"}, "PATCH /v1/entries/3 {\"is_favorite\":false}"},
      {{"words", "rm", "8"}, "DELETE /v1/entries/8"},
      {{"words", "tag", "5", "home,4", " home"},
       "GET /v1/tags | GET /v1/tags | PUT /v1/entries/5/tags "
       "{\"source\":\"manual\",\"tag_ids\":[4,4,4]}"},
      {{"words", "tag", "5", ",", ""},
       "PUT /v1/entries/5/tags {\"source\":\"manual\",\"tag_ids\":[]}"},
      {{"words", "tag", "5", "home,nope"}, "GET /v1/tags | GET /v1/tags"},
      {{"words", "backfill", "--dry-run"}, "GET /v1/entries?kind=word&limit=200&offset=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(sent(c.args), c.requests);
  }
}

// The three listed words fail in different stages: the lookup for "bad" answers 502 (the handler
// finds the title in the request body), word 2's lookup succeeds but its save answers 500, and
// word 3 is saved. Word 2's payload is a string rather than an object and still counts as needing
// backfill.
TEST_F(WordsRequests, BackfillGoesOnAfterFailures) {
  server_.Answer("GET", "/v1/entries",
                 Reply{200, R"({"items":[)"
                            R"({"id":1,"kind":"word","title":"bad","payload":{}},)"
                            R"({"id":2,"kind":"word","title":"two","payload":"old"},)"
                            R"({"id":3,"kind":"word","title":"ok","payload":{"meanings":[]}}],)"
                            R"("total":3})"});
  server_.Handle("POST", "/v1/llm/lookup/word", [](const testsupport::Recorded& r) {
    if (r.body.find("bad") != std::string::npos) {
      return Reply{502, R"({"message":"no model"})"};
    }
    return Reply{200, R"({"pronunciation":"","meanings":[{"part_of_speech":"noun",)"
                      R"("definition":"d"}],"example":"","collocations":null,"synonyms":null,)"
                      R"("antonyms":null})"};
  });
  server_.Answer("PATCH", "/v1/entries/2", Reply{500, R"({"message":"disk full"})"});
  server_.Answer("PATCH", "/v1/entries/3", Reply{200, R"({"id":3,"kind":"word"})"});
  ProcOptions opts;
  opts.args = {testsupport::KivoBinary(), "words", "backfill"};
  opts.env = {{"HOME", dir_.Path()},
              {"KIVO_CONFIG", dir_.Join("config.json")},
              {"XDG_CACHE_HOME", dir_.Join("cache")}};
  const ProcResult r = testsupport::Run(opts);
  // Failures don't stop the run or change the exit status: each goes to stderr with id, title and
  // the failing stage, and only the success appears on stdout, with the counts 1 updated and 2
  // failed.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Found 3 word(s) needing backfill.\n"
            "  ✓ #3 ok — 1 meaning(s)\n"
            "\nDone. Updated 1, failed 2.\n");
  EXPECT_EQ(r.err,
            "#1 \"bad\": lookup failed: http 502: no model\n"
            "#2 \"two\": update failed: http 500: disk full\n");
  // Exactly one save reaches word 3, so no request is repeated.
  const auto saves = server_.RequestsTo("PATCH", "/v1/entries/3");
  ASSERT_EQ(saves.size(), 1u);
  // Only the payload is set; every other member stays absent (null, or left out).
  EXPECT_EQ(saves[0].body,
            R"({"title":null,"payload":{"antonyms":null,"collocations":null,"example":"",)"
            R"("meanings":[{"part_of_speech":"noun","definition":"d"}],"pronunciation":"",)"
            R"("synonyms":null},"plain_text":null,"kind":null,"is_favorite":null,"is_done":null})");
}

}  // namespace
