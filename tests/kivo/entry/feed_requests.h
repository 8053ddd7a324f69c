/*
 * Test fixture for the feeds command, with canned replies for the inbox, refresh, favorites, the
 * source list, and adding and deleting a source. run starts the real binary with env(), which
 * points it at the fixture's config and cache and fixes colour, paging and time zone so output can
 * be compared exactly. sent wraps run between a request-count snapshot and sentSince. A test that
 * also needs the run's output can take the snapshot itself, call run, then pass the snapshot to
 * sentSince.
 */
#pragma once

// A recording fake service that answers the feeds command's requests, and a signed-in
// configuration pointing at it: what a run sends is read back with sent().
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_server.h"
#include "support/proc.h"
#include "support/tempdir.h"

namespace kivotest {

class FeedRequests : public testing::Test {
 protected:
  void SetUp() override {
    // The inbox reply pairs the single article in kArticle with one source error, a total of 5
    // that exceeds the one item returned, and a next cursor.
    server_.Answer("GET", "/v1/feeds/items",
                   testsupport::Reply{200, R"({"items":[)" + std::string(kArticle) +
                                               R"(],"errors":[{"source_id":2,"title":"Broken",)"
                                               R"("error":"timeout"}],"total":5,)"
                                               R"("next_cursor":"n1"})"});
    // Refresh is answered 202 with a small status object rather than any items.
    server_.Answer("POST", "/v1/feeds/refresh", testsupport::Reply{202, R"({"status":"ok"})"});
    server_.Answer("GET", "/v1/feeds/favorites",
                   testsupport::Reply{200, R"([{"id":31,"source_id":9,"source_title":"Src",)"
                                           R"("tags":null,"guid":"g1","title":"Kept one",)"
                                           R"("url":"https://example.com/kept",)"
                                           R"("published_at":null,)"
                                           R"("created_at":"2026-01-01T00:00:00Z"}])"});
    server_.Answer("GET", "/v1/feeds",
                   testsupport::Reply{200, R"([{"id":4,"title":"Some Feed",)"
                                           R"("url":"https://example.com/feed.xml",)"
                                           R"("site_url":"https://example.com","tags":["news"],)"
                                           R"("created_at":"2026-01-01T00:00:00Z",)"
                                           R"("updated_at":"2026-01-01T00:00:00Z"}])"});
    // A handler rather than a fixed answer; it ignores the recorded request and always returns 201
    // with id 4, the same id that DELETE /v1/feeds/4 below accepts.
    server_.Handle("POST", "/v1/feeds", [](const testsupport::Recorded&) {
      return testsupport::Reply{201, R"({"id":4,"title":"Some Feed","url":"u","tags":null})"};
    });
    server_.Answer("DELETE", "/v1/feeds/4", testsupport::Reply{204, ""});
    testsupport::WriteSignedInConfig(dir_.Join("config.json"), server_.URL());
  }

  // The environment of a run: the fixture's configuration and cache, no colour, no pager,
  // local time UTC.
  std::map<std::string, std::string> env() const {
    // NO_COLOR and KIVO_NO_PAGER keep escape codes and a pager out of captured stdout; TZ=UTC
    // fixes how published_at timestamps are shown in local time.
    return {{"HOME", dir_.Path()},
            {"KIVO_CONFIG", dir_.Join("config.json")},
            {"XDG_CACHE_HOME", dir_.Join("cache")},
            {"NO_COLOR", "1"},
            {"KIVO_NO_PAGER", "1"},
            {"TZ", "UTC"}};
  }

  // One run of kivo with standard output a pipe.
  testsupport::ProcResult run(const std::vector<std::string>& args) const {
    testsupport::ProcOptions opts;
    opts.args = {testsupport::KivoBinary()};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    // Each pair is set into opts.env by key, so a test may start from env() and override single
    // entries.
    for (const auto& [k, v] : env()) {
      opts.env[k] = v;
    }
    // Status and both outputs go back to the caller, whereas sent discards them.
    return testsupport::Run(opts);
  }

  // The requests made since request number before, as "METHOD PATH [BODY]" joined by " | ".
  std::string sentSince(size_t before) const {
    std::string out;
    const auto all = server_.Requests();
    // If before is at or past the current count the loop does not run and the result is empty.
    for (size_t i = before; i < all.size(); ++i) {
      out += (out.empty() ? "" : " | ") + all[i].method + " " + all[i].path +
             (all[i].body.empty() ? "" : " " + all[i].body);
    }
    return out;
  }

  // The requests of one run.
  std::string sent(const std::vector<std::string>& args) {
    const size_t before = server_.Requests().size();
    run(args);
    return sentSince(before);
  }

  // Spliced raw into the inbox reply. The title and summary carry HTML markup and an entity, and
  // favorite_id 31 matches the id of the one article in the favorites reply.
  static constexpr const char* kArticle =
      R"({"guid":"g1","title":"First <b>story</b>","url":"https://example.com/1",)"
      R"("summary":"<p>What happened &amp; why</p>","content":"","author":"Ann",)"
      R"("image_url":"","tags":["news","tech"],"source_id":9,"source_title":"Src",)"
      R"("published_at":"2026-03-09T07:05:00Z","is_favorite":true,"favorite_id":31,)"
      R"("is_read":false})";

  testsupport::TempDir dir_;
  testsupport::FakeServer server_;
};

}  // namespace kivotest
