// Text from the service never drives the terminal: every command that prints it, fed titles,
// texts, tags, knowledge pages, behavior answers and error messages full of control sequences,
// shows them in caret or "<U+...>" form, through a pipe and through the pager on a terminal.
// A new command that prints service text is covered by one more row of the table.
#include <gtest/gtest.h>

#include "base/json.h"
#include "base/utf8.h"
#include "support/fake_server.h"
#include "support/proc.h"
#include "support/tempdir.h"

namespace {

using testsupport::ProcOptions;
using testsupport::ProcResult;
using testsupport::Recorded;
using testsupport::Reply;

// Everything a terminal might obey, as JSON string content: a screen clear, a clipboard write
// (OSC 52), a link (OSC 8), BEL, backspace, carriage return, NUL, DEL, a C1 control sequence
// introducer with its colour, and the bidirectional override and isolates.
constexpr const char* kHostile =
    R"(\u001b[2J\u001b]52;c;aGk=\u0007\u001b]8;;https://evil.example/\u001b\\link)"
    R"(\u001b]8;;\u001b\\\u0008\u000d\u0000\u007f\u009b31m\u202egnp.exe\u2066i\u2069)";

std::string hostile(const std::string& prefix) {
  return "\"" + prefix + kHostile + "\"";
}

std::string tagJSON(int id, const std::optional<int>& parent, const std::string& instructions) {
  return R"({"id":)" + std::to_string(id) + R"(,"parent_tag_id":)" +
         (parent ? std::to_string(*parent) : "null") + R"(,"name":)" + hostile("N") +
         R"(,"slug":)" + hostile("s") +
         R"(,"color":null,)"
         R"("instructions":")" +
         instructions + R"(","created_at":"2026-01-01T00:00:00Z"})";
}

// An entry of the kind whose payload holds every member a word and a grammar entry show.
std::string entryJSON(int id, const std::string& kind, bool withPayload = true) {
  const std::string payload =
      withPayload
          ? R"({"pronunciation":)" + hostile("p") + R"(,"meanings":[{"part_of_speech":)" +
                hostile("pos") + R"(,"definition":)" + hostile("d") + R"(}],"example":)" +
                hostile("ex") + R"(,"collocations":[)" + hostile("c") + R"(],"synonyms":[)" +
                hostile("syn") + R"(],"antonyms":[)" + hostile("ant") + R"(],"sentence":)" +
                hostile("sen") + R"(,"structure_name":)" + hostile("st") + R"(,"explanation":)" +
                hostile("exp") + R"(,"examples":[)" + hostile("e") + "]}"
          : "null";
  return R"({"id":)" + std::to_string(id) + R"(,"kind":")" + kind + R"(","title":)" + hostile("T") +
         R"(,"payload":)" + payload + R"(,"tags":[{"id":4,"name":)" + hostile("N") + R"(,"slug":)" +
         hostile("s") +
         R"(,"created_at":"2026-01-01T00:00:00Z"}],"created_at":"2026-12-01T10:00:00Z"})";
}

std::string knowledgeJSON() {
  return R"({"id":7,"title":)" + hostile("K") + R"(,"body":)" + hostile("B") +
         R"(,"tags":[{"id":4,"name":)" + hostile("N") + R"(,"slug":)" + hostile("s") +
         R"(,"created_at":"2026-01-01T00:00:00Z"}],"created_at":"2026-01-01T00:00:00Z",)"
         R"("updated_at":"2026-01-01T00:00:00Z"})";
}

std::string articleJSON() {
  return R"({"guid":"g","title":)" + hostile("A") + R"(,"url":)" + hostile("u") + R"(,"summary":)" +
         hostile("sum") + R"(,"source_title":)" + hostile("src") + R"(,"tags":[)" + hostile("t") +
         "]}";
}

// A signed-in kivo against a fake service whose every answer is hostile.
class HostileText : public testing::Test {
 protected:
  void SetUp() override {
    const std::string entries = "[" + entryJSON(5, "todo") + "," + entryJSON(6, "word") + "," +
                                entryJSON(8, "grammar") + "," + entryJSON(9, "word", false) + "]";
    server_.Answer("GET", "/v1/entries", {200, R"({"items":)" + entries + R"(,"total":40})"});
    for (const char* path : {"/v1/entries/5", "/v1/entries/6", "/v1/entries/8"}) {
      server_.Answer("GET", path, {200, entryJSON(5, "word")});
      server_.Answer("PATCH", path, {200, entryJSON(5, "todo")});
    }
    server_.Answer("PATCH", "/v1/entries/66",
                   {500,
                    "\x1b]52;c;aGk=\x07 \x9b"
                    "31m raw\xc2\x9b",
                    "text/plain"});
    server_.Answer("POST", "/v1/entries", {201, entryJSON(5, "note")});
    server_.Answer("POST", "/v1/llm/lookup/word",
                   {500, R"({"message":"lookup )" + std::string(kHostile) + R"("})"});
    server_.Answer("PUT", "/v1/entries/5/tags",
                   {200, R"([{"id":4,"name":)" + hostile("N") + R"(,"slug":)" + hostile("s") +
                             R"(,"created_at":"2026-01-01T00:00:00Z"}])"});
    server_.Answer("GET", "/v1/tags",
                   {200, "[" + tagJSON(4, std::nullopt, "") + "," + tagJSON(12, 4, "") + "]"});
    // Creating "evil" is refused with a message that would write the clipboard.
    server_.Handle("POST", "/v1/tags", [](const Recorded& r) {
      if (r.body.find(R"("name":"evil")") != std::string::npos) {
        return Reply{409, R"({"message":"a tag with the slug \"evil)" + std::string(kHostile) +
                              R"(\" already exists"})"};
      }
      return Reply{201, tagJSON(13, std::nullopt, "summarise")};
    });
    server_.Answer("PATCH", "/v1/tags/4", {200, tagJSON(4, std::nullopt, "")});
    server_.Answer("POST", "/v1/llm/explain",
                   {200, R"({"result":)" + hostile("R") + R"(,"tag_slug":)" + hostile("s") +
                             R"(,"tool_calls":[)" + hostile("tool") + R"(],"saved":false})"});
    server_.Handle("GET", "/v1/knowledge", [](const Recorded& r) {
      if (r.path.find("q=") != std::string::npos) {
        return Reply{200, R"({"items":[{"id":7,"title":)" + hostile("K") + R"(,"excerpt":)" +
                              hostile("X") + R"(,"tags":[)" + hostile("s") + "]}]}"};
      }
      return Reply{200, R"({"items":[)" + knowledgeJSON() + R"(],"total":1})"};
    });
    server_.Answer("GET", "/v1/knowledge/7", {200, knowledgeJSON()});
    server_.Answer("PATCH", "/v1/knowledge/7", {200, knowledgeJSON()});
    server_.Answer("POST", "/v1/knowledge", {201, knowledgeJSON()});
    server_.Answer("GET", "/v1/feeds/items",
                   {200, R"({"items":[)" + articleJSON() + R"(],"total":1})"});
    server_.Answer(
        "GET", "/v1/feeds/favorites",
        {200, R"([{"id":31,"source_id":9,"source_title":)" + hostile("src") +
                  R"(,"tags":null,"guid":"g1","title":)" + hostile("A") + R"(,"url":)" +
                  hostile("u") + R"(,"published_at":null,"created_at":"2026-01-01T00:00:00Z"}])"});
    const std::string source = R"({"id":4,"title":)" + hostile("F") + R"(,"url":)" + hostile("u") +
                               R"(,"tags":[)" + hostile("t") +
                               R"(],"created_at":"2026-01-01T00:00:00Z"})";
    server_.Answer("GET", "/v1/feeds", {200, "[" + source + "]"});
    server_.Answer("POST", "/v1/feeds", {201, source});
    server_.Answer("POST", "/v1/auth/login",
                   {200, R"({"access_token":"a2","refresh_token":"r2","expires_in":900,)"
                         R"("user":{"id":3,"username":)" +
                             hostile("U") +
                             R"(,"created_at":"2026-01-01T00:00:00Z",)"
                             R"("updated_at":"2026-01-01T00:00:00Z"}})"});
    server_.Answer(
        "GET", "/v1/auth/me",
        {200, R"({"id":3,"username":)" + hostile("U") + R"(,"email":)" + hostile("E") +
                  R"(,"created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z"})"});
    testsupport::WriteSignedInConfig(dir_.Join("config.json"), server_.URL());
  }

  ProcResult run(const std::vector<std::string>& args, bool tty) {
    ProcOptions opts;
    opts.args = {testsupport::KivoBinary()};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    // Colour on a terminal, the default pager (less) with a screen tall enough that it shows
    // the whole text and leaves at once.
    opts.env = {{"HOME", dir_.Path()},
                {"KIVO_CONFIG", dir_.Join("config.json")},
                {"XDG_CACHE_HOME", dir_.Join("cache")},
                {"KIVO_SERVER", std::nullopt},
                {"KIVO_NO_CACHE", "1"},
                {"KIVO_NO_PAGER", std::nullopt},
                {"KIVO_PLAIN", std::nullopt},
                {"PAGER", std::nullopt},
                {"LESS", std::nullopt},
                {"NO_COLOR", std::nullopt},
                {"TERM", "xterm-256color"},
                {"TZ", "UTC"}};
    opts.stdout_tty = opts.stderr_tty = tty;
    opts.rows = 200;
    opts.cols = 100;
    opts.timeout = std::chrono::seconds(20);
    return testsupport::Run(opts);
  }

  testsupport::TempDir dir_;
  testsupport::FakeServer server_;
};

// What kind of output is checked: a pipe gets no escape at all, a terminal the program's own
// styling and the pager's screen handling, which use ESC, carriage returns and backspaces
// (less steps back over the last column of a line it wraps).
enum class Sink { kPipe, kTerminal };

// The characters of out that a terminal would obey, with their places; empty when there are
// none: C0 controls but line feed and tab (on a terminal ESC, CR and BS too), DEL, C1 controls
// (also as stray bytes) and the bidirectional controls.
std::string obeyed(const std::string& out, Sink sink) {
  std::string found;
  for (size_t pos = 0; pos < out.size();) {
    const size_t at = pos;
    const char32_t c = base::DecodeRune(out, pos);
    const bool stray =
        c == base::kReplacementChar && pos - at == 1 && static_cast<unsigned char>(out[at]) < 0xa0;
    const bool own = c == '\n' || c == '\t' ||
                     (sink == Sink::kTerminal && (c == 0x1b || c == '\r' || c == '\b'));
    if (((c < 0x20 || (c >= 0x7f && c < 0xa0)) && !own) || stray || base::IsBidiControl(c)) {
      found += testing::PrintToString(out.substr(at, 4)) + " at " + std::to_string(at) + "; ";
    }
  }
  if (sink == Sink::kTerminal) {
    for (const char* seq : {"\x1b[2J", "\x1b]52", "\x1b]8;", "\x1b[31m"}) {
      if (out.find(seq) != std::string::npos) {
        found += testing::PrintToString(seq) + "; ";
      }
    }
  }
  return found;
}

TEST_F(HostileText, NoCommandLetsTheServiceDriveTheTerminal) {
  struct Row {
    std::vector<std::string> args;
    int status = 0;
  };
  const Row rows[] = {
      {{"todos", "--plain"}},
      {{"todos", "--all", "--plain"}},
      {{"todos", "done", "5"}},
      {{"todos", "open", "5"}},
      {{"words", "--plain"}},
      {{"words", "show", "6"}},
      {{"words", "fav", "6"}},
      {{"words", "tag", "5", "4"}},
      {{"words", "backfill", "--dry-run"}},
      {{"words", "backfill"}},  // the lookup's failure names the service's message
      {{"grammar", "--plain"}},
      {{"grammar", "show", "8"}},
      {{"review", "--period", "week"}},
      {{"tags"}},
      {{"tags", "create", "fresh"}},
      {{"tags", "rename", "4", "new"}},
      {{"tags", "edit", "4", "--color", "#ffffff"}},
      {{"capture", "a note #n #fresh"}},  // the Saved line and the behavior block
      {{"kb", "--plain"}},
      {{"kb", "search", "q"}},
      {{"kb", "show", "7"}},
      {{"kb", "add", "Title", "--body", "text"}},
      {{"kb", "edit", "7", "--title", "T"}},
      {{"feeds", "--plain"}},
      {{"feeds", "saved", "--plain"}},
      {{"feeds", "sources", "--plain"}},
      {{"feeds", "add", "https://example.com/feed"}},
      {{"auth", "whoami"}},
      {{"auth", "login", "-u", "u", "-p", "p"}},
      // Errors that repeat the service's text: a JSON message and a raw body.
      {{"tags", "create", "evil"}, 1},
      {{"capture", "x #n #evil"}, 1},
      {{"todos", "done", "66"}, 1},
  };
  for (const auto& row : rows) {
    std::string name;
    for (const auto& a : row.args) {
      name += a + " ";
    }
    SCOPED_TRACE(name);

    const ProcResult piped = run(row.args, false);
    EXPECT_EQ(piped.status, row.status) << piped.err;
    EXPECT_EQ(obeyed(piped.out, Sink::kPipe), "") << piped.out;
    EXPECT_EQ(obeyed(piped.err, Sink::kPipe), "") << piped.err;
    // The text was shown, not dropped.
    EXPECT_NE((piped.out + piped.err).find("^["), std::string::npos) << piped.out << piped.err;

    // On a terminal: colour on, the static output through less. Only the program's and the
    // pager's own sequences reach it.
    const ProcResult tty = run(row.args, true);
    EXPECT_FALSE(tty.timed_out);
    EXPECT_EQ(tty.status, row.status) << tty.tty;
    EXPECT_EQ(obeyed(tty.tty, Sink::kTerminal), "") << testing::PrintToString(tty.tty);
    EXPECT_NE(tty.tty.find("^["), std::string::npos) << tty.tty;
  }
}

TEST_F(HostileText, JSONOutputKeepsTheTextAsEscapedData) {
  const ProcResult r = run({"--json", "words", "show", "6"}, false);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(obeyed(r.out, Sink::kPipe), "");
  auto v = base::Decode(r.out);
  ASSERT_TRUE(v) << r.out;
  const std::string title = (*v)["title"].get<std::string>();
  EXPECT_TRUE(title.starts_with("T\x1b[2J\x1b]52;c;aGk=\x07")) << title;  // the data is whole
  EXPECT_NE(title.find("\xe2\x80\xae"), std::string::npos);
}

}  // namespace
