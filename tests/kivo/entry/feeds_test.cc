// kivo feeds against a recording fake service: what each sub-command sends and prints.
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "feed_requests.h"
#include "support/pty.h"

namespace {

using Args = std::vector<std::string>;

// The fixture supplies the fake service (server_), run, which gives a status and both output
// streams, and the request helpers sent and sentSince; it adds nothing of its own.
class FeedsCommand : public kivotest::FeedRequests {};

// Each argument list maps to the requests it sends, joined by " | " when there is more than one.
// An empty string means nothing was sent, as happens for every usage error.
TEST_F(FeedsCommand, EveryFirstWordGoesWhereItShould) {
  const std::string inbox = "GET /v1/feeds/items?limit=30";
  struct Case {
    Args args;
    std::string sent;
  };
  // "feed" and "news" route like "feeds", and "list", "inbox" and "items" like the bare inbox. A
  // space in a tag is encoded as "+", so "a b" becomes tag=a+b. Extra words are ignored: in the
  // "items" row the "--tag" that follows "extra" never reaches the query. "--refresh" sends its
  // POST before the read.
  const Case cases[] = {
      {{"feeds"}, inbox},
      {{"feed"}, inbox},
      {{"news"}, inbox},
      {{"feeds", "--tag", "a b"}, "GET /v1/feeds/items?limit=30&tag=a+b"},
      {{"feeds", "list"}, inbox},
      {{"feeds", "inbox", "--limit", "5"}, "GET /v1/feeds/items?limit=5"},
      {{"feeds", "items", "--limit=7", "extra", "--tag", "ignored"}, "GET /v1/feeds/items?limit=7"},
      {{"feeds", "--refresh", "--tag=x"},
       "POST /v1/feeds/refresh | GET /v1/feeds/items?limit=30&tag=x"},
      // The client's URL canonicalisation drops the question mark of an empty query.
      {{"feeds", "saved"}, "GET /v1/feeds/favorites"},
      {{"feeds", "favorites", "--tag", "tech"}, "GET /v1/feeds/favorites?tag=tech"},
      {{"feeds", "sources", "extra"}, "GET /v1/feeds"},
      {{"feeds", "refresh", "extra"}, "POST /v1/feeds/refresh"},
      {{"feeds", "rm", "4", "extra"}, "DELETE /v1/feeds/4"},
      {{"feeds", "bogus"}, ""},
      {{"feeds", "rm"}, ""},
      {{"feeds", "rm", "x4"}, ""},
      {{"feeds", "add"}, ""},
      {{"feeds", "add", "--title", "T"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(sent(c.args), c.sent);
  }
}

// A usage error exits with status 1, prints nothing on stdout and prints one usage line on stderr.
// "rm four" fails like a bare "rm" because the id must be numeric.
TEST_F(FeedsCommand, UsageErrors) {
  struct Case {
    Args args;
    std::string err;
  };
  const Case cases[] = {
      {{"feeds", "bogus"},
       "error: usage: kivo feeds [list|saved|sources|add <url>|rm <id>|refresh]\n"},
      {{"feeds", "rm"}, "error: usage: kivo feeds rm <id>\n"},
      {{"feeds", "rm", "four"}, "error: usage: kivo feeds rm <id>\n"},
      {{"feeds", "add", "--tag", "a"},
       "error: usage: kivo feeds add <url> [--title T] [--tag a,b]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// Tags are split on commas, each is trimmed, and empty pieces are dropped: "a, b ,,c" becomes
// ["a","b","c"]. With no tags left, as with " , ", the body carries null rather than an empty
// array. Only the first URL is kept, and the title is sent untrimmed.
TEST_F(FeedsCommand, AddSplitsTagsAndSendsNullWithoutThem) {
  struct Case {
    Args args;
    std::string body;
  };
  const Case cases[] = {
      {{"feeds", "add", "https://x/feed.xml"},
       R"({"url":"https://x/feed.xml","title":"","tags":null})"},
      {{"feeds", "add", "--tag", ", news", "https://x/feed.xml"},
       R"({"url":"https://x/feed.xml","title":"","tags":["news"]})"},
      {{"feeds", "add", "https://x/a", "https://x/b", "--title", " My  T ", "--tag", "a, b ,,c"},
       R"({"url":"https://x/a","title":" My  T ","tags":["a","b","c"]})"},
      {{"feeds", "add", "--tag", " , ", "u"}, R"({"url":"u","title":"","tags":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(sent(c.args), "POST /v1/feeds " + c.body);
  }
  // The human reply is built from the source the fake returns, giving its title and id.
  const auto r = run({"feeds", "add", "u"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Added Some Feed (id 4)\n");
}

// These are the outputs for the fixture's default answers. The summary's "&amp;" is printed as it
// arrives, "refresh" prints nothing, and "--json rm" still prints the human line.
TEST_F(FeedsCommand, StaticOutputs) {
  struct Case {
    Args args;
    std::string out;
  };
  const Case cases[] = {
      {{"feeds"},
       "★  First story\n"
       "     Src  ·  9 Mar 07:05  ·  #news #tech\n"
       "     What happened &amp; why\n"
       "     https://example.com/1\n\n"},
      {{"feeds", "saved"},
       "★  #31  Kept one\n"
       "     Src\n"
       "     https://example.com/kept\n\n"},
      {{"feeds", "sources"},
       "#4  Some Feed  #news\n"
       "     https://example.com/feed.xml\n"},
      {{"feeds", "refresh"}, ""},
      {{"feeds", "rm", "4"}, "removed source #4\n"},
      {{"--json", "feeds", "rm", "4"}, "removed source #4\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// An empty array and a JSON null from sources both count as an empty list, and each list has its
// own hint.
TEST_F(FeedsCommand, EmptyLists) {
  server_.Answer("GET", "/v1/feeds/items", {200, R"({"items":[],"errors":null,"total":0})"});
  server_.Answer("GET", "/v1/feeds/favorites", {200, "[]"});
  server_.Answer("GET", "/v1/feeds", {200, "null"});
  struct Case {
    Args args;
    std::string out;
  };
  const Case cases[] = {
      {{"feeds"}, "(nothing unread — try `kivo feeds --refresh`)\n"},
      {{"feeds", "saved"}, "(nothing saved)\n"},
      {{"feeds", "sources"}, "(no sources — add one with `kivo feeds add <url>`)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// "--json" prints the service's whole answer, including fields the human view never shows, such as
// next_cursor, total and errors. "add" under "--json" prints the created source.
TEST_F(FeedsCommand, JSONShowsTheWholeStream) {
  const auto r = run({"--json", "feeds"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto v = base::Decode(r.out);
  ASSERT_TRUE(v) << r.out;
  EXPECT_EQ((*v)["next_cursor"], "n1");
  EXPECT_EQ((*v)["total"], 5);
  EXPECT_EQ((*v)["errors"][0]["title"], "Broken");
  EXPECT_EQ((*v)["items"][0]["favorite_id"], 31);

  const auto added = run({"--json", "feeds", "add", "u"});
  ASSERT_EQ(added.status, 0) << added.err;
  auto source = base::Decode(added.out);
  ASSERT_TRUE(source) << added.out;
  EXPECT_EQ((*source)["id"], 4);
}

// A failed refresh exits with status 1, and the error line is formed from the HTTP status and the
// body's message.
TEST_F(FeedsCommand, ServiceErrorsEndTheCommand) {
  server_.Answer("POST", "/v1/feeds/refresh", {500, R"({"message":"busy"})"});
  const size_t before = server_.Requests().size();
  const auto r = run({"feeds", "--refresh"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: http 500: busy\n");
  // Nothing is read after a failed refresh.
  EXPECT_EQ(sentSince(before), "POST /v1/feeds/refresh");
}

// Every field of this article carries control sequences, including the C1 introducer U+009B.
constexpr const char* kHostile =
    R"({"guid":"h","title":"Evil\u001b[2J\u001b]52;c;cm0gLXJmIH4=\u0007\u009b31m title",)"
    R"("url":"javascript:alert(1)\u001b[H","summary":"\u001b]8;;https://evil\u001b\\x",)"
    R"("source_title":"S\u009b2J","author":"\u001bc","tags":["t\u001b[5m"],)"
    R"("content":"<p>\u001b]52;c;ZXZpbA==\u0007 body</p>"})";

// None of the article's own sequences reached the terminal. The browser clears the screen and
// moves the cursor itself, so those two are checked only in static output.
void expectHarmless(const std::string& out, bool browser = false) {
  // "\xc2\x9b" is U+009B encoded in UTF-8. ESC and "c" are written as two literals because "\x1bc"
  // would be read as a single hex escape.
  std::vector<const char*> seqs = {"\x1b]52",
                                   "\x07",
                                   "\xc2\x9b",
                                   "\x1b]8",
                                   "\x1b[5m",
                                   "\x1b"
                                   "c"};
  if (!browser) {
    seqs.insert(seqs.end(), {"\x1b[2J", "\x1b[H"});
  }
  for (const char* seq : seqs) {
    // A match anywhere in the output fails the test and names the sequence.
    EXPECT_EQ(out.find(seq), std::string::npos) << testing::PrintToString(seq);
  }
}

// The sequences are shown in caret form: ESC becomes ^[, BEL becomes ^G, and U+009B (0x9b, that is
// 0x80 + 0x1b) becomes M-^[. The text is kept, not removed.
TEST_F(FeedsCommand, AHostileArticleIsPrintedSafely) {
  server_.Answer("GET", "/v1/feeds/items",
                 {200, R"({"items":[)" + std::string(kHostile) + R"(],"total":1})"});
  const auto r = run({"feeds"});
  ASSERT_EQ(r.status, 0) << r.err;
  expectHarmless(r.out);
  EXPECT_NE(r.out.find("Evil^[[2J^[]52;c;cm0gLXJmIH4=^GM-^[31m title"), std::string::npos) << r.out;
  // The URL goes on its own line, indented five spaces, with its cursor-home sequence shown in
  // caret form.
  EXPECT_NE(r.out.find("     javascript:alert(1)^[[H\n"), std::string::npos) << r.out;
}

// This run drives the interactive browser on a pseudo-terminal. With "--refresh" it reads 100
// items rather than the default 30.
TEST_F(FeedsCommand, TheBrowserRefreshesFirstAndShowsAHostileArticleSafely) {
  server_.Answer("GET", "/v1/feeds/items",
                 {200, R"({"items":[)" + std::string(kHostile) + R"(],"total":1})"});
  server_.Answer("GET", "/v1/feeds/enrich", {500, R"({"message":"no"})"});
  const size_t before = server_.Requests().size();
  testsupport::PtyChild child({testsupport::KivoBinary(), "feeds", "--refresh"}, env());
  // Enter opens the article, whose content contains "body". Two "q" presses follow before the test
  // waits for the exit.
  ASSERT_TRUE(child.WaitFor("title")) << testing::PrintToString(child.Out());
  child.Type("\r");
  ASSERT_TRUE(child.WaitFor("body")) << testing::PrintToString(child.Out());
  child.Type("q");
  child.Type("q");
  const int status = child.WaitExit();
  // WIFEXITED is false when the child was ended by a signal, so a crash is reported as a failure
  // rather than as status 0.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expectHarmless(child.Out(), true);
  // The OSC 52 sequence inside the article content is shown in caret form.
  EXPECT_NE(child.Out().find("^[]52;c;ZXZpbA==^G body"), std::string::npos);
  EXPECT_EQ(sentSince(before), "POST /v1/feeds/refresh | GET /v1/feeds/items?limit=100");
}

// The handler holds the reply back for 600 ms, long enough for the wait label to appear.
TEST_F(FeedsCommand, ASlowAnswerShowsItsWaitLabelOnATerminal) {
  server_.Handle("GET", "/v1/feeds", [](const testsupport::Recorded&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return testsupport::Reply{200, "[]"};
  });
  testsupport::ProcOptions opts;
  opts.args = {testsupport::KivoBinary(), "feeds", "sources"};
  // The fixture's environment is copied, and then NO_COLOR is set to nullopt.
  for (const auto& [k, v] : env()) {
    opts.env[k] = v;
  }
  opts.env["NO_COLOR"] = std::nullopt;
  // Both streams are terminals, so r.tty holds everything the process wrote to them, including the
  // label.
  opts.stdout_tty = true;
  opts.stderr_tty = true;
  const auto r = testsupport::Run(opts);
  ASSERT_EQ(r.status, 0) << r.tty;
  EXPECT_NE(r.tty.find("Loading feeds"), std::string::npos) << r.tty;
}

}  // namespace
