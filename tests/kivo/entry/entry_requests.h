/*
 * Test fixture for the entry commands. SetUp registers canned replies on the fake server and
 * writes a config that points at it, so it must run before any call to sent. sent then runs the
 * real kivo binary once against that config and returns only the requests made during that run,
 * because it counts the requests already recorded before starting the process.
 */
#pragma once

// A recording fake service that answers the entry commands' requests, and a signed-in
// configuration pointing at it: what a command sends is read back with sent().
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_server.h"
#include "support/proc.h"
#include "support/tempdir.h"

namespace kivotest {

class EntryRequests : public testing::Test {
 protected:
  void SetUp() override {
    // An empty list with a total of 0, so listing commands get a valid reply with no rows.
    server_.Answer("GET", "/v1/entries", testsupport::Reply{200, R"({"items":[],"total":0})"});
    server_.Answer(
        "GET", "/v1/tags",
        testsupport::Reply{200, R"([{"id":4,"parent_tag_id":null,"name":"Home","slug":"home",)"
                                R"("created_at":"2026-01-01T00:00:00Z"}])"});
    const std::string entry = R"({"id":5,"kind":"todo","title":"t","payload":null,)"
                              R"("created_at":"2026-01-01T00:00:00Z"})";
    // GET and PATCH on ids 3, 5 and -5 all return the same body, which always carries id 5
    // whatever path was asked.
    for (const char* path : {"/v1/entries/3", "/v1/entries/5", "/v1/entries/-5"}) {
      server_.Answer("GET", path, testsupport::Reply{200, entry});
      server_.Answer("PATCH", path, testsupport::Reply{200, entry});
    }
    server_.Answer("DELETE", "/v1/entries/8", testsupport::Reply{204, ""});
    server_.Answer("PUT", "/v1/entries/5/tags", testsupport::Reply{200, "[]"});
    testsupport::WriteSignedInConfig(dir_.Join("config.json"), server_.URL());
  }

  // The requests of one run, as "METHOD PATH [BODY]" joined by " | ".
  std::string sent(const std::vector<std::string>& args) {
    // Taken before the run: if 2 requests are already recorded, the loop below starts at index 2
    // and skips them.
    const size_t before = server_.Requests().size();
    testsupport::ProcOptions opts;
    opts.args = {testsupport::KivoBinary()};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    opts.env = {{"HOME", dir_.Path()},
                {"KIVO_CONFIG", dir_.Join("config.json")},
                {"XDG_CACHE_HOME", dir_.Join("cache")}};
    // Exit status and output are ignored; only what reached the server is compared.
    testsupport::Run(opts);
    std::string out;
    const auto all = server_.Requests();
    for (size_t i = before; i < all.size(); ++i) {
      // A PATCH with a body followed by a bodiless GET yields "PATCH /v1/entries/5 {…} | GET
      // /v1/tags"; an empty body adds no trailing space.
      out += (out.empty() ? "" : " | ") + all[i].method + " " + all[i].path +
             (all[i].body.empty() ? "" : " " + all[i].body);
    }
    return out;
  }

  testsupport::TempDir dir_;
  testsupport::FakeServer server_;
};

}  // namespace kivotest
