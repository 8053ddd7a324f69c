// kivo feeds against a real kivod that fetches real feeds from a loopback web server: the
// whole road from subscribing to reading, saving and unsubscribing, conditional refreshes,
// a failing source, hostile text from a feed, and the guard against private addresses.
#include <sys/wait.h>

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "base/json.h"
#include "base/utf8.h"
#include "signed_in.h"
#include "support/proc.h"
#include "support/pty.h"
#include "support/tempdir.h"
#include "support/vterm.h"

namespace {

using testsupport::ProcOptions;
using testsupport::ProcResult;
using testsupport::PtyChild;
using Args = std::vector<std::string>;

// A web server on a free loopback port serving feed documents by path. Each document has an
// ETag; a request whose If-None-Match names it is answered 304. Every request is recorded.
class FeedHost {
 public:
  struct Asked {
    std::string path;
    std::string if_none_match;  // empty when not sent
    int status = 0;             // what it was answered
  };

  FeedHost() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mu_);
      Asked asked{req.path, req.get_header_value("If-None-Match"), 404};
      auto it = docs_.find(req.path);
      if (it != docs_.end()) {
        const Doc& doc = it->second;
        if (doc.status != 200) {
          asked.status = doc.status;
        } else if (!doc.etag.empty() && asked.if_none_match == doc.etag) {
          asked.status = 304;
          res.set_header("ETag", doc.etag);
        } else {
          asked.status = 200;
          res.set_header("ETag", doc.etag);
          res.set_content(doc.body, "application/xml; charset=utf-8");
        }
      }
      res.status = asked.status;
      asked_.push_back(asked);
    });
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~FeedHost() {
    server_.stop();
    thread_.join();
  }
  FeedHost(const FeedHost&) = delete;
  FeedHost& operator=(const FeedHost&) = delete;

  // Serves body at path; a new etag makes the next conditional request a 200.
  void Serve(const std::string& path, std::string body, std::string etag) {
    std::lock_guard<std::mutex> lock(mu_);
    docs_[path] = Doc{200, std::move(body), std::move(etag)};
  }
  // Answers every request for path with status.
  void Fail(const std::string& path, int status) {
    std::lock_guard<std::mutex> lock(mu_);
    docs_[path].status = status;
  }
  std::string URL(const std::string& path) const {
    return fmt::format("http://127.0.0.1:{}{}", port_, path);
  }
  std::vector<Asked> AskedFor(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Asked> out;
    for (const auto& a : asked_) {
      if (a.path == path) {
        out.push_back(a);
      }
    }
    return out;
  }

 private:
  struct Doc {
    int status = 200;
    std::string body;
    std::string etag;
  };

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::map<std::string, Doc> docs_;
  std::vector<Asked> asked_;
};

struct Story {
  std::string title;
  std::string link;
  std::string guid;
  std::string summary;
  std::string date;  // RFC 822
  std::string author = "";
};

std::string rss(const std::string& title, const std::vector<Story>& stories) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<rss version=\"2.0\"><channel><title>" +
      title + "</title><link>http://news.example/</link>\n";
  for (const auto& s : stories) {
    out += "<item><title>" + s.title + "</title><link>" + s.link + "</link><guid>" + s.guid +
           "</guid><description>" + s.summary + "</description><pubDate>" + s.date + "</pubDate>" +
           (s.author.empty() ? "" : "<author>" + s.author + "</author>") + "</item>\n";
  }
  return out + "</channel></rss>\n";
}

const Story kRivers{"Rivers rise in spring", "http://alpha.example/rivers", "alpha-1",
                    "The rivers of the valley rise every spring as the snow melts.",
                    "Mon, 02 Mar 2026 09:00:00 GMT"};
const Story kBridges{"Bridges reopen", "http://alpha.example/bridges", "alpha-2",
                     "Both bridges reopen on Monday after a winter of repairs.",
                     "Sun, 01 Mar 2026 08:00:00 GMT"};
const Story kFerry{"A new ferry line", "http://alpha.example/ferry", "alpha-3",
                   "The ferry across the lake runs every hour from April on.",
                   "Wed, 04 Mar 2026 07:30:00 GMT"};

constexpr const char* kBeta =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Beta Blog</title>"
    "<link href=\"http://beta.example/\"/><id>urn:beta</id>"
    "<updated>2026-03-03T10:00:00Z</updated>\n"
    "<entry><title>Notes on compilers</title><link href=\"http://beta.example/compilers\"/>"
    "<id>urn:beta:1</id><updated>2026-03-03T10:00:00Z</updated>"
    "<summary>How a compiler turns the text of a program into machine code.</summary>"
    "<author><name>Bea</name></author></entry>\n"
    "</feed>\n";

// Sequences a feed must not get to the terminal: a screen clear, a 256-colour CSI, an OSC 52
// clipboard write ended by BEL, and a C1 CSI (U+009B).
const std::string kClear = "\x1b[2J";
const std::string kColour = "\x1b[38;5;196m";
const std::string kClipboard = "\x1b]52;c;aGk=\x07";
const std::string kC1 =
    "\xc2\x9b"
    "31m";

// A feed whose texts carry terminal controls and whose only article links to javascript:.
std::string hostileFeed() {
  Story s;
  s.title = "Trap" + kClear + "one" + kColour + "two" + kClipboard + "three" + kC1 + "four";
  s.link = "javascript:alert(1)";
  s.guid = "trap-1";
  s.summary = "A summary long enough to be shown" + kClear + kClipboard + kC1 + " under the title";
  s.date = "Tue, 03 Mar 2026 12:00:00 GMT";
  s.author = "Mallory" + kColour + kClipboard;
  return rss("Hostile" + kClear + "Source", {s});
}

// The ESC and C1 controls in what a program wrote, once the SGR sequences it writes itself
// (reset, bold, faint and the colours of its palette) are taken out; empty when none is left.
// Invalid UTF-8 counts too: a stray 0x9b byte is a CSI to some terminals.
std::string foreignControls(std::string text) {
  for (const char* own :
       {"\x1b[0m", "\x1b[1m", "\x1b[2m", "\x1b[32m", "\x1b[33m", "\x1b[34m", "\x1b[36m"}) {
    for (size_t at = text.find(own); at != std::string::npos; at = text.find(own, at)) {
      text.erase(at, std::string_view(own).size());
    }
  }
  std::string found;
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const char32_t c = base::DecodeRune(text, pos);
    const bool invalid = c == 0xFFFD && pos - start == 1;
    if (c == 0x1b || (c >= 0x80 && c < 0xa0) || invalid) {
      found += fmt::format("{:#x} at {}; ", static_cast<uint32_t>(c), start);
    }
  }
  return found;
}

class FeedsE2E : public kivotest::SignedInE2E {
 protected:
  // A kivod that may fetch from loopback, with no periodic refresh to race the tests'.
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir();
    server_ =
        new testsupport::Kivod(dir_->Path(), {"--allow-private-feeds", "--feed-refresh", "0"});
  }

  std::map<std::string, std::string> env() const {
    return {{"HOME", dir_->Path()},          {"KIVO_CONFIG", config()},
            {"KIVO_SERVER", server_->URL()}, {"XDG_CACHE_HOME", dir_->Join("cache-" + user_)},
            {"KIVO_NO_PAGER", "1"},          {"TZ", "UTC"}};
  }

  // One run of kivo with standard output a pipe and colour off.
  ProcResult kivo(const Args& args) const {
    ProcOptions opts;
    opts.args = {testsupport::KivoBinary()};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    for (const auto& [k, v] : env()) {
      opts.env[k] = v;
    }
    opts.env["NO_COLOR"] = "1";
    return testsupport::Run(opts);
  }

  // A run that must succeed; its standard output.
  std::string ok(const Args& args) const {
    const ProcResult r = kivo(args);
    EXPECT_EQ(r.status, 0) << testing::PrintToString(args) << ": " << r.err;
    return r.out;
  }

  base::Json okJSON(Args args) const {
    args.push_back("--json");
    auto decoded = base::Decode(ok(args));
    EXPECT_TRUE(decoded) << testing::PrintToString(args);
    return decoded ? *decoded : base::Json();
  }

  // Subscribes to the feed at path; the new source's id.
  int64_t subscribe(const std::string& path, const Args& flags = {}) const {
    Args args = {"feeds", "add", host_.URL(path)};
    args.insert(args.end(), flags.begin(), flags.end());
    const base::Json added = okJSON(args);
    return added.value("id", int64_t{0});
  }

  // The titles of the inbox's articles, in order.
  std::vector<std::string> inboxTitles() const {
    std::vector<std::string> titles;
    const base::Json stream = okJSON({"feeds"});
    for (const auto& item : stream["items"]) {
      titles.push_back(item["title"].get<std::string>());
    }
    return titles;
  }

  FeedHost host_;
};

TEST_F(FeedsE2E, SubscribeRefreshReadSaveAndUnsubscribe) {
  host_.Serve("/alpha.xml", rss("Alpha News", {kRivers, kBridges}), "\"a1\"");
  host_.Serve("/beta.xml", kBeta, "\"b1\"");

  // The title comes from the feed itself.
  const ProcResult added = kivo({"feeds", "add", host_.URL("/alpha.xml")});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out.rfind("Added Alpha News (id ", 0), 0u) << added.out;
  const int64_t beta = subscribe("/beta.xml", {"--tag", "tech, code"});
  ASSERT_GT(beta, 0);
  const base::Json sources = okJSON({"feeds", "sources"});
  ASSERT_EQ(sources.size(), 2u) << sources.dump();
  const int64_t alpha = sources[0]["id"];
  EXPECT_EQ(sources[0]["title"], "Alpha News");
  EXPECT_EQ(sources[1]["title"], "Beta Blog");
  EXPECT_EQ(ok({"feeds", "sources"}),
            fmt::format("#{}  Alpha News\n     {}\n#{}  Beta Blog  #tech #code\n     {}\n", alpha,
                        host_.URL("/alpha.xml"), beta, host_.URL("/beta.xml")));

  const ProcResult again = kivo({"feeds", "add", host_.URL("/alpha.xml")});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("already subscribed to this feed"), std::string::npos) << again.err;

  EXPECT_EQ(ok({"feeds", "refresh"}), "");

  // Newest first, whatever source each article came from.
  EXPECT_EQ(inboxTitles(), (std::vector<std::string>{"Notes on compilers", "Rivers rise in spring",
                                                     "Bridges reopen"}));
  const std::string inbox = ok({"feeds"});
  EXPECT_EQ(inbox.substr(0, inbox.find("\n\n") + 2),
            "   Notes on compilers\n"
            "     Beta Blog  ·  3 Mar 10:00  ·  #tech #code\n"
            "     How a compiler turns the text of a program into machine code.\n"
            "     http://beta.example/compilers\n\n");
  EXPECT_NE(inbox.find("   Bridges reopen\n     Alpha News  ·  1 Mar 08:00\n"), std::string::npos)
      << inbox;
  EXPECT_EQ(ok({"feeds", "--tag", "tech"}).find("Rivers"), std::string::npos);

  // The refreshes send the ETag of the subscription's own fetch back; the 304s leave the
  // inbox as it was.
  const base::Json before = okJSON({"feeds"});
  EXPECT_EQ(before["errors"], base::Json::array()) << before.dump();
  EXPECT_EQ(ok({"feeds", "refresh"}), "");
  for (const auto& [path, etag] : {std::pair{"/alpha.xml", "\"a1\""}, {"/beta.xml", "\"b1\""}}) {
    SCOPED_TRACE(path);
    const auto asked = host_.AskedFor(path);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].if_none_match, "");
    EXPECT_EQ(asked[0].status, 200);
    for (size_t i = 1; i < asked.size(); ++i) {
      EXPECT_EQ(asked[i].if_none_match, etag);
      EXPECT_EQ(asked[i].status, 304);
    }
  }
  EXPECT_EQ(okJSON({"feeds"}), before);

  // On a terminal: f saves the article under the cursor, space marks it read.
  {
    PtyChild child({testsupport::KivoBinary(), "feeds"}, env());
    ASSERT_TRUE(child.WaitFor("Notes on compilers")) << testing::PrintToString(child.Out());
    child.Type("j");  // to "Rivers rise in spring"
    child.Type("f");
    ASSERT_TRUE(child.WaitFor("★")) << testing::PrintToString(child.Out());
    child.Type(" ");
    ASSERT_TRUE(child.WaitFor("✓")) << testing::PrintToString(child.Out());
    child.Type("q");
    const int status = child.WaitExit();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const base::Json marked = okJSON({"feeds"});
  ASSERT_EQ(marked["items"].size(), 3u);
  for (const auto& item : marked["items"]) {
    const bool rivers = item["title"] == "Rivers rise in spring";
    EXPECT_EQ(item["is_favorite"], rivers) << item.dump();
    EXPECT_EQ(item["is_read"], rivers) << item.dump();
  }
  const base::Json saved = okJSON({"feeds", "saved"});
  ASSERT_EQ(saved.size(), 1u) << saved.dump();
  const int64_t kept = saved[0]["id"];
  EXPECT_EQ(ok({"feeds", "saved"}), fmt::format("★  #{}  Rivers rise in spring\n"
                                                "     Alpha News  ·  2 Mar 09:00\n"
                                                "     http://alpha.example/rivers\n\n",
                                                kept));

  // Unsubscribing takes the source's articles out of the inbox; the saved copy stays.
  EXPECT_EQ(ok({"feeds", "rm", std::to_string(alpha)}), fmt::format("removed source #{}\n", alpha));
  const ProcResult twice = kivo({"feeds", "rm", std::to_string(alpha)});
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("feed source not found"), std::string::npos) << twice.err;
  const base::Json left = okJSON({"feeds", "sources"});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["id"], beta);
  EXPECT_EQ(inboxTitles(), std::vector<std::string>{"Notes on compilers"});
  const base::Json still = okJSON({"feeds", "saved"});
  ASSERT_EQ(still.size(), 1u) << still.dump();
  EXPECT_EQ(still[0]["id"], kept);
  EXPECT_EQ(still[0]["title"], "Rivers rise in spring");
  EXPECT_EQ(ok({"feeds", "refresh"}), "");
  EXPECT_EQ(host_.AskedFor("/alpha.xml").size(), 3u) << "an unsubscribed feed is fetched no more";
}

TEST_F(FeedsE2E, AFailingSourceShowsInTheErrorsWhileTheOthersRefresh) {
  host_.Serve("/alpha.xml", rss("Alpha News", {kRivers}), "\"a1\"");
  host_.Serve("/gone.xml", rss("Soon Gone", {kBridges}), "\"g1\"");
  subscribe("/alpha.xml");
  const int64_t gone = subscribe("/gone.xml");
  ASSERT_GT(gone, 0);

  host_.Serve("/alpha.xml", rss("Alpha News", {kFerry, kRivers}), "\"a2\"");
  host_.Fail("/gone.xml", 500);
  const ProcResult refreshed = kivo({"feeds", "refresh"});
  EXPECT_EQ(refreshed.status, 0) << refreshed.err;

  const base::Json stream = okJSON({"feeds"});
  ASSERT_EQ(stream["errors"].size(), 1u) << stream.dump();
  EXPECT_EQ(stream["errors"][0]["source_id"], gone);
  EXPECT_EQ(stream["errors"][0]["title"], "Soon Gone");
  EXPECT_NE(stream["errors"][0]["error"].get<std::string>().find("500"), std::string::npos)
      << stream.dump();
  // The other source's new article came in; the failed one keeps what it had.
  EXPECT_EQ(inboxTitles(), (std::vector<std::string>{"A new ferry line", "Rivers rise in spring",
                                                     "Bridges reopen"}));
  // Static output hides the failure.
  const std::string text = ok({"feeds"});
  EXPECT_EQ(text.find("500"), std::string::npos) << text;
  EXPECT_NE(text.find("A new ferry line"), std::string::npos) << text;

  // Once the source answers again, its error goes.
  host_.Serve("/gone.xml", rss("Soon Gone", {kBridges}), "\"g2\"");
  EXPECT_EQ(ok({"feeds", "refresh"}), "");
  EXPECT_EQ(okJSON({"feeds"})["errors"], base::Json::array());
}

TEST_F(FeedsE2E, TerminalControlsFromAFeedNeverReachTheTerminal) {
  host_.Serve("/trap.xml", hostileFeed(), "\"t1\"");
  host_.Serve("/alpha.xml", rss("Alpha News", {kBridges}), "\"a1\"");
  const ProcResult added = kivo({"feeds", "add", host_.URL("/trap.xml")});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(foreignControls(added.out), "") << testing::PrintToString(added.out);
  EXPECT_NE(added.out.find("Hostile^[[2JSource"), std::string::npos) << added.out;
  subscribe("/alpha.xml");

  // Saved through the API, as the browser would save it.
  const base::Json stream = okJSON({"feeds"});
  ASSERT_EQ(stream["items"].size(), 2u) << stream.dump();
  const base::Json trap = stream["items"][0];
  ASSERT_EQ(trap["guid"], "trap-1") << trap.dump();
  {
    httplib::Client http(server_->URL());
    auto res = http.Post("/v1/feeds/favorites", {{"Authorization", "Bearer " + token_}},
                         base::EncodeCompact(trap), "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 201) << res->body;
  }

  // Static output, without colour and with it (a terminal, --plain): no control but the
  // program's own SGR sequences, and with NO_COLOR no ESC at all.
  for (const Args& args : {Args{"feeds"}, Args{"feeds", "saved"}, Args{"feeds", "sources"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const std::string plain = ok(args);
    EXPECT_EQ(plain.find('\x1b'), std::string::npos) << testing::PrintToString(plain);
    EXPECT_EQ(foreignControls(plain), "") << testing::PrintToString(plain);
    EXPECT_NE(
        plain.find(args.back() == "sources" ? "Hostile^[[2JSource"
                                            : "Trap^[[2Jone^[[38;5;196mtwo^[]52;c;aGk=^Gthree"),
        std::string::npos)
        << plain;

    ProcOptions opts;
    opts.args = {testsupport::KivoBinary(), "--plain"};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    for (const auto& [k, v] : env()) {
      opts.env[k] = v;
    }
    opts.stdout_tty = true;
    const ProcResult coloured = testsupport::Run(opts);
    ASSERT_EQ(coloured.status, 0) << coloured.tty;
    EXPECT_NE(coloured.tty.find("\x1b[1m"), std::string::npos) << "colour is on";
    EXPECT_EQ(foreignControls(coloured.tty), "") << testing::PrintToString(coloured.tty);
  }
  // --json escapes what JSON must; no C1 control goes out raw either.
  for (const Args& args : {Args{"feeds"}, Args{"feeds", "saved"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Args json = args;
    json.push_back("--json");
    EXPECT_EQ(foreignControls(ok(json)), "");
  }

  // The browser shows the text in caret form, keeps its screen, and o does not hand the
  // javascript: link to the desktop opener.
  testsupport::TempDir bin;
  testsupport::WriteFile(bin.Join("xdg-open"),
                         "#!/bin/sh\necho \"$1\" >> " + bin.Join("opened") + "\n", 0755);
  std::map<std::string, std::string> vars = env();
  vars["PATH"] = bin.Path() + ":" + std::getenv("PATH");
  PtyChild child({testsupport::KivoBinary(), "feeds"}, vars, 120, 30);
  ASSERT_TRUE(child.WaitFor("Bridges reopen")) << testing::PrintToString(child.Out());
  EXPECT_EQ(child.Out().find(kClipboard), std::string::npos);
  EXPECT_EQ(child.Out().find("\xc2\x9b"), std::string::npos);
  testsupport::ScreenShot shot = testsupport::ReadScreen(child.Out(), 120, 30);
  EXPECT_TRUE(shot.Shows("Feed  2")) << shot.Text();
  EXPECT_TRUE(shot.Shows("Trap^[[2Jone^[[38;5;196mtwo^[]52;c;aGk=^Gthree")) << shot.Text();
  EXPECT_TRUE(shot.Shows("Bridges reopen")) << shot.Text();

  child.Type("o");  // the cursor stands on the trap, the newest article
  ASSERT_TRUE(child.WaitFor("javascript:alert(1)")) << testing::PrintToString(child.Out());
  shot = testsupport::ReadScreen(child.Out(), 120, 30);
  EXPECT_TRUE(shot.Shows("javascript:alert(1)")) << shot.Text();
  EXPECT_FALSE(shot.Shows("opened in your browser")) << shot.Text();

  // The detail view shows the author and the summary in caret form too.
  child.Type("\r");
  ASSERT_TRUE(child.WaitFor("Mallory")) << testing::PrintToString(child.Out());
  shot = testsupport::ReadScreen(child.Out(), 120, 30);
  EXPECT_TRUE(shot.Shows("Mallory^[[38;5;196m^[]52;c;aGk=^G")) << shot.Text();
  EXPECT_TRUE(shot.Shows("shown^[[2J^[]52;c;aGk=^GM-^[31m under")) << shot.Text();
  EXPECT_EQ(child.Out().find(kClipboard), std::string::npos);
  EXPECT_EQ(child.Out().find("\xc2\x9b"), std::string::npos);

  // A web link does reach the opener, so the fake opener above was found.
  child.Type("q");
  child.Type("j");
  child.Type("o");
  ASSERT_TRUE(child.WaitFor("opened in your browser")) << testing::PrintToString(child.Out());
  // The opener runs detached; it is waited for before kivo ends, as the end of kivo, the
  // terminal's session leader here, would hang it up.
  std::string opened;
  for (int i = 0; i < 500 && opened.empty(); ++i) {
    opened = testsupport::ReadFile(bin.Join("opened"));
    if (opened.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  child.Type("q");
  const int status = child.WaitExit();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(opened, "http://alpha.example/bridges\n");
}

// A kivod left with its default guard.
class GuardedFeedsE2E : public kivotest::SignedInE2E {};

TEST_F(GuardedFeedsE2E, ALoopbackFeedIsRefusedByDefault) {
  FeedHost host;
  host.Serve("/feed.xml", rss("Alpha News", {kRivers}), "\"a1\"");
  ProcOptions opts;
  opts.args = {testsupport::KivoBinary(), "feeds", "add", host.URL("/feed.xml")};
  opts.env = {{"HOME", dir_->Path()},
              {"KIVO_CONFIG", config()},
              {"KIVO_SERVER", server_->URL()},
              {"XDG_CACHE_HOME", dir_->Join("cache-" + user_)},
              {"NO_COLOR", "1"}};
  const ProcResult r = testsupport::Run(opts);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("refusing to fetch a private address (127.0.0.1)"), std::string::npos)
      << r.err;
  EXPECT_TRUE(host.AskedFor("/feed.xml").empty()) << "the guard stops it before connecting";
}

}  // namespace
