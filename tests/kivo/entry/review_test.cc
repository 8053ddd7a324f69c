// kivo review under a fixed clock: the requests it sends (against the recording fake server)
// and what it shows of a real kivod whose own clock is fixed too.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/json.h"
#include "support/env.h"
#include "support/fake_server.h"
#include "support/fakeclock.h"
#include "support/kivod.h"
#include "support/proc.h"
#include "support/tempdir.h"

namespace {

using testsupport::FakeServer;
using testsupport::ProcOptions;
using testsupport::ProcResult;
using testsupport::Recorded;
using testsupport::Reply;

using testsupport::FakeClockASanOptions;
using testsupport::FakeClockEnv;
using testsupport::kNoFaketime;
using testsupport::LibFaketime;

// Both fixtures run kivo in this zone, so a week's bounds carry +02:00 in summer and +01:00 in
// winter, as the cases below show.
const char* kTZ = "Europe/Berlin";

// The requests, against a fake service whose entry list answers by kind.
class ReviewRequests : public testing::Test {
 protected:
  // Each test gets its own directory and server; the tag list always holds one tag (id 7, slug
  // work), so --tag work resolves to tag_id=7 and any other slug is not found.
  void SetUp() override {
    lib_ = LibFaketime();
    // An empty path from LibFaketime stops the test here with kNoFaketime's message, since every
    // run needs the fixed clock.
    ASSERT_FALSE(lib_.empty()) << kNoFaketime;
    // A signed-in configuration for this server lets review get as far as its requests instead of
    // stopping at sign-in.
    testsupport::WriteSignedInConfig(dir_.Join("config.json"), server_.URL(), "me");
    server_.Answer("GET", "/v1/tags",
                   {200, R"([{"id":7,"name":"Work","slug":"work","parent_tag_id":null}])"});
    // The entry list answers from answers_ by the kind in the query; a request without kind looks
    // up "", and a kind with no answer gets an empty page with total 0.
    server_.Handle("GET", "/v1/entries", [this](const Recorded& r) {
      std::smatch m;
      const std::string kind =
          std::regex_search(r.path, m, std::regex("[?&]kind=([^&]*)")) ? m[1].str() : "";
      auto it = answers_.find(kind);
      return Reply{200, it != answers_.end() ? it->second : R"({"items":[],"total":0})"};
    });
  }

  // kivo review ARGS at the local time now in Berlin.
  ProcResult review(const std::string& now, std::vector<std::string> args,
                    const std::map<std::string, std::optional<std::string>>& env = {},
                    bool tty = false) const {
    ProcOptions opts;
    opts.args = {testsupport::KivoBinary(), "review"};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    // FAKETIME "@" plus the given time starts kivo's clock there; HOME, KIVO_CONFIG and
    // XDG_CACHE_HOME all point into the test's directory.
    opts.env = FakeClockEnv(lib_);
    opts.env.insert({{"FAKETIME", "@" + now},
                     {"TZ", kTZ},
                     {"HOME", dir_.Path()},
                     {"KIVO_CONFIG", dir_.Join("config.json")},
                     {"XDG_CACHE_HOME", dir_.Join("cache")},
                     {"NO_COLOR", std::nullopt},
                     {"KIVO_NO_PAGER", "1"}});
    // Assignment rather than insert lets a caller's entry replace a default above, as
    // PagedOnATerminal does for KIVO_NO_PAGER and NO_COLOR.
    for (const auto& [k, v] : env) {
      opts.env[k] = v;
    }
    // Only PagedOnATerminal asks for a terminal; that run's output is read from tty rather than
    // out.
    opts.stdout_tty = tty;
    return testsupport::Run(opts);
  }

  // The paths, queries included, of every GET /v1/entries recorded so far in the test, oldest
  // first; they pile up across runs, so callers cut off what came before.
  std::vector<std::string> entryPaths() const {
    std::vector<std::string> out;
    for (const auto& r : server_.RequestsTo("GET", "/v1/entries")) {
      out.push_back(r.path);
    }
    return out;
  }

  std::string lib_;
  testsupport::TempDir dir_;
  FakeServer server_;
  // Tests fill this before calling review; a kind missing here gets the handler's empty page.
  std::map<std::string, std::string> answers_;  // list answer by kind ("" for none)
};

TEST_F(ReviewRequests, WindowAndFiltersGoIntoTheQuery) {
  struct Case {
    std::string now;
    std::vector<std::string> args;
    std::vector<std::string> paths;
  };
  // Wednesday 5 June 2024 lies in the week from Monday 3 June to Monday 10 June, both at midnight
  // Berlin summer time (+02:00); ':' and '+' are sent as %3A and %2B.
  const std::string week =
      "created_after=2024-06-03T00%3A00%3A00%2B02%3A00&created_before=2024-06-10T00%3A00%3A00%"
      "2B02%3A00";
  // Parameters appear in name order in every expected path; without flags limit is 100 and offset
  // 0. Traced: Thursday 2 May is in the week from 29 April, so --offset -1 gives 22 to 29 April;
  // 15 January with --period month and --offset -1 gives December 2023, both bounds at +01:00.
  const Case cases[] = {
      {"2024-06-05 10:00:00",
       {},
       {"/v1/entries?" + week + "&limit=100&offset=0&order_by=created_at"}},
      // Sunday belongs to the week that began six days before.
      {"2024-06-09 23:59:00",
       {},
       {"/v1/entries?" + week + "&limit=100&offset=0&order_by=created_at"}},
      {"2024-06-05 10:00:00",
       {"--kind", "note", "--favorite", "--tag", "7", "--limit", "5", "--page-offset", "2"},
       {"/v1/entries?" + week +
        "&favorite=1&kind=note&limit=5&offset=2&order_by=created_at&tag_id=7"}},
      // One request per kind, in the order given; the limit applies to each.
      {"2024-06-05 10:00:00",
       {"--kind", "todo, note", "--limit", "3"},
       {"/v1/entries?" + week + "&kind=todo&limit=3&offset=0&order_by=created_at",
        "/v1/entries?" + week + "&kind=note&limit=3&offset=0&order_by=created_at"}},
      {"2024-06-05 10:00:00",
       {"--kind", ", ,"},
       {"/v1/entries?" + week + "&limit=100&offset=0&order_by=created_at"}},
      {"2024-06-05 10:00:00",
       {"--kind", "Note"},
       {"/v1/entries?" + week + "&kind=Note&limit=100&offset=0&order_by=created_at"}},
      // A slug is looked up; the flags after the first other word are not read.
      {"2024-06-05 10:00:00",
       {"--tag", "work", "extra", "--favorite"},
       {"/v1/entries?" + week + "&limit=100&offset=0&order_by=created_at&tag_id=7"}},
      // Daylight saving ends inside the week: the bounds carry different offsets.
      {"2024-10-23 12:00:00",
       {},
       {"/v1/entries?created_after=2024-10-21T00%3A00%3A00%2B02%3A00&created_before=2024-10-28T00%"
        "3A00%3A00%2B01%3A00&limit=100&offset=0&order_by=created_at"}},
      {"2024-05-02 09:00:00",
       {"--offset", "-1"},
       {"/v1/entries?created_after=2024-04-22T00%3A00%3A00%2B02%3A00&created_before=2024-04-29T00%"
        "3A00%3A00%2B02%3A00&limit=100&offset=0&order_by=created_at"}},
      {"2024-01-15 09:00:00",
       {"--period", "month", "--offset", "-1"},
       {"/v1/entries?created_after=2023-12-01T00%3A00%3A00%2B01%3A00&created_before=2024-01-01T00%"
        "3A00%3A00%2B01%3A00&limit=100&offset=0&order_by=created_at"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now + " " + ::testing::PrintToString(c.args));
    // One server serves every case, so the paths recorded before this run are counted and dropped
    // below, leaving only this run's.
    const size_t before = entryPaths().size();
    const ProcResult r = review(c.now, c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto paths = entryPaths();
    // The cast gives the iterator arithmetic a signed distance.
    paths.erase(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(paths, c.paths);
  }
  // Only the slug needed the tag list.
  EXPECT_EQ(server_.RequestsTo("GET", "/v1/tags").size(), 1u);
}

TEST_F(ReviewRequests, FailuresSendNothingOrStopAtTheFirst) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The period is checked before any tag lookup: "day" with --tag work fails without fetching
  // tags, and "Week" shows the check is case-sensitive.
  const Case cases[] = {
      {{"--period", "Week"}, "error: --period must be week or month\n"},
      {{"--period", "day", "--tag", "work"}, "error: --period must be week or month\n"},
      {{"--tag", "nosuch"}, "error: tag \"nosuch\" not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcResult r = review("2024-06-05 10:00:00", c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // No case gets as far as the entry list; the one tag request comes from the "nosuch" lookup.
  EXPECT_TRUE(entryPaths().empty());
  EXPECT_EQ(server_.RequestsTo("GET", "/v1/tags").size(), 1u);  // only for "nosuch"

  // An unknown flag fails too; only its name in the message is pinned, not the wording.
  const ProcResult bad = review("2024-06-05 10:00:00", {"--bogus"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bogus"), std::string::npos) << bad.err;

  // The second kind's failure ends the command with nothing printed.
  server_.Handle("GET", "/v1/entries", [](const Recorded& r) {
    return r.path.find("kind=todo") != std::string::npos ? Reply{500, R"({"error":"boom"})"}
                                                         : Reply{200, R"({"items":[],"total":0})"};
  });
  const ProcResult failed = review("2024-06-05 10:00:00", {"--kind", "note,todo"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_NE(failed.err.find("boom"), std::string::npos) << failed.err;
}

TEST_F(ReviewRequests, SignInAndConfigurationComeAfterTheWindow) {
  // A configuration with a server but no tokens counts as not signed in.
  testsupport::WriteFile(dir_.Join("config.json"), R"({"server":")" + server_.URL() + R"("})");
  ProcResult r = review("2024-06-05 10:00:00", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "not logged in — run `kivo auth login`\n");
  EXPECT_EQ(r.out, "");

  testsupport::WriteFile(dir_.Join("config.json"), "{not json");
  // Even with the configuration unreadable, the bad period is reported first, so flags are checked
  // before the file is read.
  r = review("2024-06-05 10:00:00", {"--period", "Week"});
  EXPECT_EQ(r.err, "error: --period must be week or month\n");
  r = review("2024-06-05 10:00:00", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("config.json"), std::string::npos) << r.err;
  // None of these runs sent a request, not even for tags.
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(ReviewRequests, KindsAreMergedOldestFirst) {
  answers_["note"] =
      R"({"items":[{"id":1,"kind":"note","title":"standup","created_at":"2024-06-03T07:30:00Z",)"
      R"("tags":[{"id":7,"slug":"work","name":"Work"}]},)"
      R"({"id":3,"kind":"note","title":"retro","created_at":"2024-06-07T14:00:00Z"}],"total":5})";
  answers_["todo"] =
      R"({"items":[{"id":2,"kind":"todo","title":"call Anna","created_at":"2024-06-03T07:30:00Z"},)"
      R"({"id":4,"kind":"todo","title":"late","created_at":"2024-06-09T22:30:00Z"}],"total":2})";
  const ProcResult r = review("2024-06-05 10:00:00", {"--kind", "note,todo"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Equal times keep the order of the kinds; 22:30 UTC on Sunday is Monday in Berlin.
  EXPECT_EQ(r.out,
            "2024-06-03 — 2024-06-10\n"
            "2024-06-03 Mon\n"
            "  09:30  note   #1  standup  #work\n"
            "  09:30  todo   #2  call Anna\n"
            "\n"
            "2024-06-07 Fri\n"
            "  16:00  note   #3  retro\n"
            "\n"
            "2024-06-10 Mon\n"
            "  00:30  todo   #4  late\n"
            "\n"
            "showing 4 of 7 (--page-offset/--limit to page)\n");

  const ProcResult j = review("2024-06-05 10:00:00", {"--kind", "todo,note", "--json"});
  ASSERT_EQ(j.status, 0) << j.err;
  auto doc = base::Decode(j.out);
  ASSERT_TRUE(doc.ok()) << j.out;
  // The first quote in the output opens "from", so it is the first member; with the two checks
  // below the order is from, items, to, total.
  EXPECT_EQ(j.out.find("\"from\""), j.out.find('"'));  // members in the order from, items, to
  EXPECT_EQ((*doc)["from"], "2024-06-03T00:00:00+02:00");
  EXPECT_EQ((*doc)["to"], "2024-06-10T00:00:00+02:00");
  EXPECT_EQ((*doc)["total"], 7);
  std::vector<int64_t> ids;
  for (const auto& e : (*doc)["items"]) {
    ids.push_back(e["id"].get<int64_t>());
  }
  EXPECT_EQ(ids, (std::vector<int64_t>{2, 1, 3, 4}));
  EXPECT_LT(j.out.find("\"items\""), j.out.find("\"to\""));
  EXPECT_LT(j.out.find("\"to\""), j.out.find("\"total\""));
}

TEST_F(ReviewRequests, PagedOnATerminal) {
  // KIVO_NO_PAGER is removed and PAGER is a sed command that prefixes each line, so the "paged:"
  // prefix proves the output went through the pager.
  const ProcResult r = review(
      "2024-06-05 10:00:00", {},
      {{"KIVO_NO_PAGER", std::nullopt}, {"PAGER", "sed s/^/paged:/"}, {"NO_COLOR", "1"}}, true);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.tty.find("paged:2024-06-03 — 2024-06-10"), std::string::npos) << r.tty;
  EXPECT_NE(r.tty.find("paged:(no entries)"), std::string::npos) << r.tty;
}

TEST_F(ReviewRequests, EmptyWindows) {
  const ProcResult r = review("2024-06-05 10:00:00", {});
  ASSERT_EQ(r.status, 0) << r.err;
  // With no answers_ set, the week header is followed by "(no entries)".
  EXPECT_EQ(r.out, "2024-06-03 — 2024-06-10\n(no entries)\n");

  // Several kinds with no entry at all give null items; one kind gives the list as sent.
  auto merged = base::Decode(review("2024-06-05 10:00:00", {"--kind", "note,word", "--json"}).out);
  // With two kinds and nothing in either, items is null rather than an empty array, while the
  // single kind below passes on the server's [] as it came.
  ASSERT_TRUE(merged.ok());
  EXPECT_TRUE((*merged)["items"].is_null());
  EXPECT_EQ((*merged)["total"], 0);
  auto single = base::Decode(review("2024-06-05 10:00:00", {"--kind", "note", "--json"}).out);
  ASSERT_TRUE(single.ok());
  EXPECT_EQ((*single)["items"], base::Json::array());
}

}  // namespace

namespace {

// A real kivod whose wall clock is read from a file, so that every entry gets the creation
// time the test chooses; kivo runs with a fixed clock of its own.
class ReviewE2E : public testing::Test {
 protected:
  // One kivod serves the whole suite: it is built here on the heap and freed in TearDownTestSuite.
  static void SetUpTestSuite() {
    lib_ = new std::string(LibFaketime());
    if (lib_->empty()) {
      // Without libfaketime nothing else is built, and SetUp fails each test before dir_ or
      // server_ is touched.
      return;
    }
    dir_ = new testsupport::TempDir();
    // The clock file exists before kivod starts, so its first read already finds a time.
    setClock("2024-05-31 10:00:00");
    {
      // Only kivod serve is started with these.
      testsupport::EnvGuard preload("LD_PRELOAD", lib_->c_str());
      // kivod takes its wall time from the clock file; FAKETIME_NO_CACHE makes each read check the
      // file again, so every setClock below applies to the next request, while monotonic time
      // stays real.
      testsupport::EnvGuard file("FAKETIME_TIMESTAMP_FILE", dir_->Join("clock").c_str());
      testsupport::EnvGuard reread("FAKETIME_NO_CACHE", "1");
      testsupport::EnvGuard monotonic("FAKETIME_DONT_FAKE_MONOTONIC", "1");
      testsupport::EnvGuard asan("ASAN_OPTIONS", FakeClockASanOptions().c_str());
      // kivod keeps UTC, so the times written to the clock file are UTC.
      testsupport::EnvGuard tz("TZ", "UTC");
      // Both token lifetimes are 8760 hours, a year, so the login below stays valid while the
      // server clock moves from 31 May to 2 July.
      server_ =
          new testsupport::Kivod(dir_->Path(), {"--access-ttl", "8760h", "--refresh-ttl", "8760h"});
    }
    server_->AddUser("alice", "correct horse");
    // Run without a time, so kivo uses the real clock; only the server's clock is fixed here.
    ASSERT_EQ(run({"auth", "login", "-u", "alice", "-p", "correct horse"}).status, 0);

    // Creation times in UTC; Berlin is two hours ahead in summer.
    friday_ = capture("2024-05-31 10:00:00", {"friday", "review", "#n", "#work"});
    // 07:30Z on Monday 3 June is 09:30 in Berlin.
    standup_ = capture("2024-06-03 07:30:00", {"standup", "notes", "#n", "#work"});
    call_ = capture("2024-06-05 16:00:00", {"call", "Anna", "#t"});
    // 21:30Z on Sunday 9 June is 23:30 Sunday in Berlin, still inside the week.
    sunday_ = capture("2024-06-09 21:30:00", {"late", "sunday", "#n"});
    // 22:30Z on Sunday is 00:30 on Monday 10 June in Berlin: outside the week but inside June.
    monday_ = capture("2024-06-09 22:30:00", {"after", "midnight", "#n"});
    // Its id is not kept: this July entry must never appear, not even in the month view.
    capture("2024-07-01 08:00:00", {"july", "#n"});
    // The clock moves past every creation time before the favourite is set.
    setClock("2024-07-02 08:00:00");
    patch(standup_, R"({"is_favorite":true})");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete dir_;
    delete lib_;
  }

  void SetUp() override { ASSERT_FALSE(lib_->empty()) << kNoFaketime; }

  // kivod reads the time as "YYYY-MM-DD HH:MM:SS" in UTC, one line.
  static void setClock(const std::string& utc) {
    testsupport::WriteFile(dir_->Join("clock"), utc + "\n");
  }

  static ProcResult run(std::vector<std::string> args, const std::string& now = "") {
    ProcOptions opts;
    opts.args = {testsupport::KivoBinary()};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    // Without a time, kivo gets no preload and runs on the real clock, as login and capture do.
    if (!now.empty()) {
      opts.env = FakeClockEnv(*lib_);
      opts.env["FAKETIME"] = "@" + now;
    }
    opts.env.insert({{"TZ", kTZ},
                     {"HOME", dir_->Path()},
                     {"KIVO_CONFIG", dir_->Join("config.json")},
                     {"KIVO_SERVER", server_->URL()},
                     {"XDG_CACHE_HOME", dir_->Join("cache")},
                     {"NO_COLOR", std::nullopt},
                     {"KIVO_NO_PAGER", "1"}});
    return testsupport::Run(opts);
  }

  // The id of the entry a capture at the UTC time at saved.
  static std::string capture(const std::string& at, std::vector<std::string> words) {
    // The server stamps the new entry with this clock time; the id is read from "Saved <kind>
    // #<id>: ".
    setClock(at);
    words.insert(words.begin(), "capture");
    const ProcResult r = run(words);
    std::smatch m;
    if (r.status != 0 || !std::regex_search(r.out, m, std::regex(R"(Saved \w+ #(\d+): )"))) {
      ADD_FAILURE() << "capture failed: " << r.err << r.out;
      // "?" records a failure without stopping the suite set-up; the tests that use the id then
      // mismatch.
      return "?";
    }
    return m[1];
  }

  static void patch(const std::string& id, const std::string& body) {
    // The access token saved by the login authorises a PATCH sent straight to kivod, not through
    // kivo.
    auto cfg = *base::Decode(testsupport::ReadFile(dir_->Join("config.json")));
    httplib::Client http(server_->URL());
    auto res = http.Patch(("/v1/entries/" + id).c_str(),
                          {{"Authorization", "Bearer " + cfg["access_token"].get<std::string>()}},
                          body, "application/json");
    ASSERT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
  }

  // kivo review ARGS on Wednesday 5 June 2024 at noon in Berlin.
  static ProcResult review(std::vector<std::string> args) {
    args.insert(args.begin(), "review");
    // Noon on Wednesday 5 June in Berlin, so the current week runs from 3 to 10 June.
    return run(args, "2024-06-05 12:00:00");
  }

  static std::string* lib_;
  static testsupport::TempDir* dir_;
  static testsupport::Kivod* server_;
  static std::string friday_, standup_, call_, sunday_, monday_;
};

// These stay null when libfaketime is missing; delete on null does nothing in TearDownTestSuite.
std::string* ReviewE2E::lib_ = nullptr;
testsupport::TempDir* ReviewE2E::dir_ = nullptr;
testsupport::Kivod* ReviewE2E::server_ = nullptr;
std::string ReviewE2E::friday_, ReviewE2E::standup_, ReviewE2E::call_, ReviewE2E::sunday_,
    ReviewE2E::monday_;

TEST_F(ReviewE2E, ShowsTheWeekByLocalDay) {
  // The three entries of the week in Berlin local time: 09:30 Monday, 18:00 Wednesday (16:00Z),
  // 23:30 Sunday.
  const std::string week = "2024-06-03 Mon\n  09:30  note   #" + standup_ +
                           "  standup notes  #work\n\n2024-06-05 Wed\n  18:00  todo   #" + call_ +
                           "  call Anna\n\n2024-06-09 Sun\n  23:30  note   #" + sunday_ +
                           "  late sunday\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The previous week holds only Friday's 10:00Z entry (12:00 local); the month adds the 00:30
  // Monday entry and leaves out May and July; --limit 1 --page-offset 1 gives the second of the
  // three, the call; two weeks on is empty.
  const Case cases[] = {
      {{}, "2024-06-03 — 2024-06-10\n" + week},
      {{"--kind", "todo,note"}, "2024-06-03 — 2024-06-10\n" + week},
      {{"--offset", "-1"},
       "2024-05-27 — 2024-06-03\n2024-05-31 Fri\n  12:00  note   #" + friday_ +
           "  friday review  #work\n"},
      {{"--period", "month"},
       "2024-06-01 — 2024-07-01\n" + week + "\n2024-06-10 Mon\n  00:30  note   #" + monday_ +
           "  after midnight\n"},
      {{"--kind", "todo"},
       "2024-06-03 — 2024-06-10\n2024-06-05 Wed\n  18:00  todo   #" + call_ + "  call Anna\n"},
      {{"--tag", "work"},
       "2024-06-03 — 2024-06-10\n2024-06-03 Mon\n  09:30  note   #" + standup_ +
           "  standup notes  #work\n"},
      {{"--favorite"},
       "2024-06-03 — 2024-06-10\n2024-06-03 Mon\n  09:30  note   #" + standup_ +
           "  standup notes  #work\n"},
      {{"--limit", "1", "--page-offset", "1"},
       "2024-06-03 — 2024-06-10\n2024-06-05 Wed\n  18:00  todo   #" + call_ +
           "  call Anna\n\nshowing 1 of 3 (--page-offset/--limit to page)\n"},
      {{"--offset", "2"}, "2024-06-17 — 2024-06-24\n(no entries)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcResult r = review(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    // A successful review writes nothing to stderr.
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(ReviewE2E, JSONHoldsTheWindowAndTheEntries) {
  const ProcResult r = review({"--json", "--period", "month"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = base::Decode(r.out);
  ASSERT_TRUE(doc.ok()) << r.out;
  EXPECT_EQ((*doc)["from"], "2024-06-01T00:00:00+02:00");
  EXPECT_EQ((*doc)["to"], "2024-07-01T00:00:00+02:00");
  // June in Berlin holds four entries: standup, call, sunday and monday; Friday is in May and the
  // July entry is outside.
  EXPECT_EQ((*doc)["total"], 4);
  std::vector<std::string> ids;
  for (const auto& e : (*doc)["items"]) {
    ids.push_back(std::to_string(e["id"].get<int64_t>()));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{standup_, call_, sunday_, monday_}));
}

// The same messages as against the recording server come back from a real kivod.
TEST_F(ReviewE2E, ErrorsReachTheUser) {
  EXPECT_EQ(review({"--tag", "nosuch"}).err, "error: tag \"nosuch\" not found\n");
  EXPECT_EQ(review({"--period", "Week"}).err, "error: --period must be week or month\n");
}

}  // namespace
