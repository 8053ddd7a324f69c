// kivo capture against a real kivod on a free loopback port.
#include <regex>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/json.h"
#include "support/kivod.h"
#include "support/proc.h"
#include "support/tempdir.h"

namespace {

using testsupport::ProcOptions;
using testsupport::ProcResult;

// Runs "kivo capture" against one kivod that all tests in the suite share, signed in once in
// SetUpTestSuite. Because the directory, server, config and cache live for the whole suite, tags
// and cached tag lists made by one test stay for later ones. run() launches the binary with that
// shared environment, optionally on a terminal. savedEntry() pulls the entry id from kivo's
// "Saved" line and fetches the record. get(), createTag() and deleteTag() call the API with the
// access token from the stored config, changing the service behind kivo's back as another device
// would.
class CaptureE2E : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Held as static raw pointers so they outlive single tests; TearDownTestSuite deletes them.
    dir_ = new testsupport::TempDir();
    server_ = new testsupport::Kivod(dir_->Path());
    server_->AddUser("alice", "correct horse");
    ProcResult r = run({"auth", "login", "-u", "alice", "-p", "correct horse"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete server_;
    delete dir_;
  }

  static ProcResult run(std::vector<std::string> args, const std::string& input = "",
                        bool tty = false) {
    ProcOptions opts;
    opts.args = {testsupport::KivoBinary()};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    // One cache directory for the whole suite, so a tag list cached by one capture is seen by
    // later captures.
    opts.env = {{"HOME", dir_->Path()},          {"KIVO_CONFIG", dir_->Join("config.json")},
                {"KIVO_SERVER", server_->URL()}, {"XDG_CACHE_HOME", dir_->Join("cache")},
                {"NO_COLOR", std::nullopt},      {"KIVO_NO_PAGER", "1"}};
    opts.input = input;
    // The tty switch turns both stdout and stderr into a terminal; the combined stream is then
    // read from r.tty.
    opts.stdout_tty = opts.stderr_tty = tty;
    return testsupport::Run(opts);
  }

  // The service's record of the entry a "Saved" line names.
  static base::Json savedEntry(const std::string& out) {
    std::smatch m;
    // For "Saved note #12: text" the group holds "12" and the entry is fetched from
    // /v1/entries/12.
    const std::regex saved(R"(Saved \w+ #(\d+): )");
    if (!std::regex_search(out, m, saved)) {
      // With no "Saved" line the result is null, so the test's field checks fail instead of
      // crashing.
      return nullptr;
    }
    return get("/v1/entries/" + m[1].str());
  }

  static base::Json get(const std::string& path) {
    // The access token is read anew from the config each call, taking whatever the last kivo run
    // stored.
    auto cfg = *base::Decode(testsupport::ReadFile(dir_->Join("config.json")));
    httplib::Client http(server_->URL());
    auto res = http.Get(path.c_str(),
                        {{"Authorization", "Bearer " + cfg["access_token"].get<std::string>()}});
    if (!res || res->status != 200) {
      return nullptr;
    }
    return *base::Decode(res->body);
  }

  // Deletes the tag with that slug through the API, as another device would.
  static void deleteTag(const std::string& slug) {
    auto cfg = *base::Decode(testsupport::ReadFile(dir_->Join("config.json")));
    httplib::Client http(server_->URL());
    const httplib::Headers auth = {
        {"Authorization", "Bearer " + cfg["access_token"].get<std::string>()}};
    // Looks the tag up by slug in the current list and deletes it by id, expecting 204.
    for (const auto& t : get("/v1/tags")) {
      if (t["slug"] == slug) {
        auto res =
            http.Delete(("/v1/tags/" + std::to_string(t["id"].get<int64_t>())).c_str(), auth);
        // The assertion returns from this helper only; the caller goes on after a failed delete.
        ASSERT_TRUE(res && res->status == 204) << slug;
        return;
      }
    }
    // Reached only when no tag with that slug exists.
    FAIL() << "no tag " << slug;
  }

  // Creates a top-level tag through the API, as another device would; its id.
  static int64_t createTag(const std::string& name) {
    auto cfg = *base::Decode(testsupport::ReadFile(dir_->Join("config.json")));
    httplib::Client http(server_->URL());
    const httplib::Headers auth = {
        {"Authorization", "Bearer " + cfg["access_token"].get<std::string>()}};
    auto res = http.Post("/v1/tags", auth, R"({"name":")" + name + R"("})", "application/json");
    if (!res || res->status != 201) {
      ADD_FAILURE() << "creating " << name << ": " << (res ? res->body : "no answer");
      // 0 stands for no id after a recorded failure.
      return 0;
    }
    return (*base::Decode(res->body))["id"].get<int64_t>();
  }

  static testsupport::TempDir* dir_;
  static testsupport::Kivod* server_;
};

testsupport::TempDir* CaptureE2E::dir_ = nullptr;
testsupport::Kivod* CaptureE2E::server_ = nullptr;

TEST_F(CaptureE2E, WordsAndStandardInputSaveTheSameNote) {
  const ProcResult fromArgs = run({"capture", "buy", "milk", "and", "bread"});
  ASSERT_EQ(fromArgs.status, 0) << fromArgs.err;
  // Standard input with surrounding spaces and trailing blank lines saves the same text as the
  // words.
  const ProcResult fromPipe = run({"capture"}, "  buy milk and bread\n\n");
  ASSERT_EQ(fromPipe.status, 0) << fromPipe.err;
  for (const ProcResult* r : {&fromArgs, &fromPipe}) {
    EXPECT_TRUE(r->out.starts_with("note  buy milk and bread\nSaved note #")) << r->out;
    const base::Json e = savedEntry(r->out);
    EXPECT_EQ(e["kind"], "note");
    EXPECT_EQ(e["plain_text"], "buy milk and bread");
    EXPECT_EQ(e["payload"]["type"], "doc");
  }
  // Words on the command line win over standard input.
  const ProcResult both = run({"capture", "from", "args", "here", "now"}, "from stdin");
  EXPECT_EQ(savedEntry(both.out)["plain_text"], "from args here now");
}

TEST_F(CaptureE2E, DoubleDashEndsTheFlags) {
  const ProcResult r = run({"capture", "--", "-5", "degrees", "outside", "today"});
  ASSERT_EQ(r.status, 0) << r.err;
  // After "--", "-5" is text, not a flag.
  EXPECT_EQ(savedEntry(r.out)["plain_text"], "-5 degrees outside today");
  EXPECT_EQ(run({"capture", "-5", "degrees"}).status, 1);  // taken for a flag
}

TEST_F(CaptureE2E, AWordComesBackWithItsMeanings) {
  const ProcResult r = run({"capture", "serendipity"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("word  serendipity\nSaved word #")) << r.out;
  EXPECT_TRUE(r.out.ends_with(": serendipity\n")) << r.out;
  const base::Json e = savedEntry(r.out);
  // A single word is saved as a "word" entry whose payload holds a list of meanings.
  ASSERT_TRUE(e["payload"]["meanings"].is_array()) << e.dump();
  ASSERT_FALSE(e["payload"]["meanings"].empty());
  EXPECT_EQ(e["payload"]["meanings"][0]["part_of_speech"], "noun");
  EXPECT_TRUE(e["plain_text"].get<std::string>().starts_with("serendipity: (noun) "));
}

TEST_F(CaptureE2E, TodoWithNestedNewTags) {
  const ProcResult r = run({"capture", "call", "Anna", "#t", "#work:proj"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("todo #work/proj  call Anna\nSaved todo #")) << r.out;
  EXPECT_TRUE(r.out.ends_with(": call Anna\n"));
  const base::Json e = savedEntry(r.out);
  ASSERT_EQ(e["tags"].size(), 1u) << e.dump();
  EXPECT_EQ(e["tags"][0]["slug"], "work/proj");
  EXPECT_EQ(e["tags"][0]["source"], "manual");
  bool hasWork = false;
  for (const auto& t : get("/v1/tags")) {
    // The parent "work" must exist as a top-level tag.
    hasWork = hasWork || (t["slug"] == "work" && t["parent_tag_id"].is_null());
  }
  EXPECT_TRUE(hasWork);
}

TEST_F(CaptureE2E, ATagDeletedElsewhereIsMadeAgain) {
  // The second capture of each case resolves its tag from the list it cached; then another
  // device deletes the tag, and the third capture must still save its text.
  struct Case {
    std::string tag;      // deleted elsewhere
    std::string written;  // after "#" in the third capture
    std::string slug;     // the saved entry's tag
  } cases[] = {
      // The entry is refused for the tag's id.
      {"gone", "gone", "gone"},
      // A new tag under it is refused for its parent's id.
      {"gone2", "gone2:new", "gone2/new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    // The first capture makes the tag; the second resolves it from the cached list.
    ASSERT_EQ(run({"capture", "first", "#" + c.tag}).status, 0);
    ASSERT_EQ(run({"capture", "second", "#" + c.tag}).status, 0);
    deleteTag(c.tag);
    const ProcResult r = run({"capture", "third", "#" + c.written});
    ASSERT_EQ(r.status, 0) << r.err;
    const base::Json e = savedEntry(r.out);
    ASSERT_EQ(e["tags"].size(), 1u) << e.dump();
    // The saved entry carries a tag with the expected slug, made again after the deletion.
    EXPECT_EQ(e["tags"][0]["slug"], base::Json(c.slug));
  }
}

TEST_F(CaptureE2E, ATagMadeElsewhereSinceTheListWasCachedIsUsed) {
  // The first capture caches the tag list; another device then creates "made", which the
  // cached list does not know, so creating it again is refused as a conflict.
  ASSERT_EQ(run({"capture", "first #n #cached"}).status, 0);
  const int64_t made = createTag("made");
  const ProcResult r = run({"capture", "x #n #made"});
  ASSERT_EQ(r.status, 0) << r.err;
  const base::Json e = savedEntry(r.out);
  ASSERT_EQ(e["tags"].size(), 1u) << e.dump();
  // The entry carries the very tag created elsewhere, so kivo took the existing tag after its
  // create was refused.
  EXPECT_EQ(e["tags"][0]["id"], base::Json(made));
}

TEST_F(CaptureE2E, JSONOutputIsTheResultOnly) {
  const ProcResult r = run({"--json", "capture", "pick", "up", "parcel", "#todo"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto j = base::Decode(r.out);
  ASSERT_TRUE(j) << r.out;
  // The result holds just the Entry and Behavior keys, with nothing else on stdout or stderr.
  EXPECT_EQ(j->size(), 2u);
  EXPECT_EQ((*j)["Entry"]["kind"], "todo");
  EXPECT_EQ((*j)["Entry"]["title"], "pick up parcel");
  EXPECT_TRUE((*j)["Behavior"].is_null());
  EXPECT_FALSE((*j)["Entry"].contains("tags"));
  EXPECT_TRUE(r.out.starts_with("{\n  \"Entry\": {\n    \"id\": ")) << r.out;
}

TEST_F(CaptureE2E, NothingToSave) {
  ProcResult r = run({"capture", "#work"});
  EXPECT_EQ(r.status, 1);
  // With only a tag, the preview line (empty text after two spaces) is printed before the error.
  EXPECT_EQ(r.out, "note #work  \n");  // the preview comes first
  EXPECT_TRUE(r.err.ends_with("error: nothing to save\n")) << r.err;

  // Whitespace-only input gives a different error and no preview.
  r = run({"capture"}, " \n\t\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: capture: nothing to save (pass text as args or pipe via stdin)\n");
}

TEST_F(CaptureE2E, SignedOutCaptureSavesNothing) {
  ProcOptions opts;
  opts.args = {testsupport::KivoBinary(), "capture", "lost", "thought"};
  // The config path names a file that nothing creates, so kivo runs signed out.
  opts.env = {{"HOME", dir_->Path()},
              {"KIVO_CONFIG", dir_->Join("signed-out.json")},
              {"KIVO_SERVER", server_->URL()}};
  const ProcResult r = testsupport::Run(opts);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("not logged in — run `kivo auth login`\n")) << r.err;
}

TEST_F(CaptureE2E, StagesShowOnATerminal) {
  const ProcResult r = run({"capture", "water", "plants", "#t", "#home"}, "", /*tty=*/true);
  ASSERT_EQ(r.status, 0) << r.tty;
  // Each stage spins in place, then leaves its completed line; the entry's line comes last.
  const size_t resolving = r.tty.find("\x1b[32m✓\x1b[0m Resolving tags \x1b[2m");
  const size_t saving = r.tty.find("\x1b[32m✓\x1b[0m Saving \x1b[2m");
  const size_t saved = r.tty.find("\x1b[32mSaved\x1b[0m \x1b[1mtodo\x1b[0m #");
  ASSERT_NE(resolving, std::string::npos) << r.tty;
  ASSERT_NE(saving, std::string::npos) << r.tty;
  ASSERT_NE(saved, std::string::npos) << r.tty;
  EXPECT_LT(resolving, saving);
  EXPECT_LT(saving, saved);
  // A carriage return shows a line was redrawn in place.
  EXPECT_NE(r.tty.find("\r"), std::string::npos);
}

}  // namespace
