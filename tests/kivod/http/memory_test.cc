/*
 * Starts kivod, drives it with concurrent HTTP work on large data, and then reads its resident
 * memory from /proc to check a peak bound and an idle bound. Each test signs in fresh accounts
 * with signIn and fires parallel requests with together. It ends with expectWithinGoal, which
 * waits a second and then checks the kivod process's VmHWM and VmRSS. In one test, eight users
 * subscribe at once to a large RSS document served by a local httplib server. In the other, 100
 * large notes are stored and then read back in big pages in parallel. Builds made with
 * AddressSanitizer skip both tests.
 */
#include <sys/types.h>

#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/kivod.h"
#include "support/tempdir.h"

namespace kivodtest {
namespace {

using nlohmann::json;

// Every account that signIn creates shares this password.
constexpr const char* kPassword = "s3cret-passw0rd";

// What a sanitizer adds to every allocation would be measured with kivod's own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
// __SANITIZE_ADDRESS__ is defined when compiling with AddressSanitizer, and SetUp then skips each
// test.
constexpr bool kSanitized = false;
#endif

// A process's resident memory in MiB, at its peak (VmHWM) and now (VmRSS).
struct Memory {
  // Both fields stay 0 when their line is absent or when /proc cannot be read.
  double peak = 0;
  double now = 0;
};

Memory memoryOf(pid_t pid) {
  // /proc/<pid>/status holds lines such as "VmHWM:   153600 kB", where the name is the first field
  // and the size in kB is the second.
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  Memory m;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string name;
    double kb = 0;
    // A line whose second field is not a number leaves kb at 0; only the two names below are kept.
    fields >> name >> kb;
    if (name == "VmHWM:") {
      // kB to MiB: 153600 / 1024 = 150.
      m.peak = kb / 1024;
    } else if (name == "VmRSS:") {
      m.now = kb / 1024;
    }
  }
  return m;
}

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kSanitized) {
      GTEST_SKIP() << "memory is not kivod's own under a sanitizer";
    }
  }

  // A token of a new account.
  std::string signIn(testsupport::Kivod& kivod, const std::string& name) {
    // The account is made through the test support, not over HTTP, before logging in; the token
    // comes from the login answer's access_token.
    kivod.AddUser(name, kPassword);
    httplib::Client client(kivod.URL());
    auto res =
        client.Post("/v1/auth/login", json{{"username", name}, {"password", kPassword}}.dump(),
                    "application/json");
    EXPECT_TRUE(res && res->status == 200);
    // With no response at all, the caller gets an empty token rather than an exception here.
    return res ? json::parse(res->body)["access_token"].get<std::string>() : "";
  }

  // Runs count calls of call at once and waits for them all.
  static void together(int count, const std::function<void(int)>& call) {
    std::vector<std::future<void>> calls;
    for (int i = 0; i < count; ++i) {
      // std::launch::async starts each call on its own thread, so all count calls reach kivod at
      // the same time.
      calls.push_back(std::async(std::launch::async, call, i));
    }
    for (auto& c : calls) {
      // get() waits for each call and rethrows any exception it raised; a failing ASSERT inside
      // call ends only that one call.
      c.get();
    }
  }

  // kivod's peak below 200 MiB, and below 80 MiB a moment after the work.
  void expectWithinGoal(pid_t pid) {
    // The pause gives kivod time to give back memory after the last answer before VmRSS is read.
    // VmHWM covers the whole run since the process started, setup included.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Memory m = memoryOf(pid);
    // Both sizes go into the test report truncated to whole MiB, so 153.9 becomes 153.
    RecordProperty("peak_mib", static_cast<int>(m.peak));
    RecordProperty("idle_mib", static_cast<int>(m.now));
    EXPECT_LT(m.peak, 200) << "MiB at the peak";
    EXPECT_LT(m.now, 80) << "MiB once idle";
  }

  testsupport::TempDir dir_;
};

// A feed of 50,000 items, some 4 MB, as large feeds in the wild come.
std::string bigFeed() {
  // Every item gets its own title, link and guid built from its index, so no two items are the
  // same.
  std::string xml = R"(<?xml version="1.0"?><rss version="2.0"><channel><title>Big</title>)"
                    "<link>http://example.org/</link><description>d</description>";
  for (int i = 0; i < 50000; ++i) {
    xml += fmt::format(
        "<item><title>Item {0}</title><link>http://example.org/{0}</link>"
        "<guid>g{0}</guid></item>",
        i);
  }
  return xml + "</channel></rss>";
}

TEST_F(MemoryTest, BigFeedsAreBoundedAndTheirMemoryGivenBack) {
  testsupport::Kivod kivod(dir_.Path(), {"--allow-private-feeds", "--feed-refresh", "0"});
  const std::string feed = bigFeed();
  httplib::Server site;
  // Any /feed/<digits> path answers with the same document, so each user subscribes to a different
  // URL of the same large feed.
  site.Get(R"(/feed/\d+)", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(feed, "application/rss+xml");
  });
  // The system picks the port, and listening runs on its own thread until stop.
  const int site_port = site.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { site.listen_after_bind(); });

  std::vector<std::string> tokens;
  for (int u = 0; u < 8; ++u) {
    tokens.push_back(signIn(kivod, fmt::format("reader{}", u)));
  }
  // Eight users subscribe at once.
  together(8, [&](int u) {
    httplib::Client client(kivod.URL());
    // A long read timeout allows for slow answers while eight large feeds are handled at once.
    client.set_read_timeout(std::chrono::seconds(60));
    const std::string url = fmt::format("http://127.0.0.1:{}/feed/{}", site_port, u);
    auto res = client.Post("/v1/feeds", {{"Authorization", "Bearer " + tokens[u]}},
                           json{{"url", url}}.dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 201) << res->body;
  });
  // stop makes listen_after_bind return, so join must come after it.
  site.stop();
  serving.join();

  expectWithinGoal(kivod.Pid());
}

TEST_F(MemoryTest, PagesOfBigEntriesAreBounded) {
  testsupport::Kivod kivod(dir_.Path());
  const std::string token = signIn(kivod, "writer");
  const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  // 100 entries of 370 kB: 37 MB in all.
  std::string text;
  // The phrase is 44 bytes long, so the loop ends after 8410 copies at 370040 bytes.
  while (text.size() < 370000) {
    text += "the quick brown fox jumps over the lazy dog ";
  }
  // Four clients post 25 entries each, 100 in all; a fatal assertion stops only that client's
  // loop.
  together(4, [&](int part) {
    httplib::Client client(kivod.URL());
    for (int i = 0; i < 25; ++i) {
      auto res = client.Post(
          "/v1/entries", auth,
          json{{"kind", "note"}, {"title", fmt::format("big {}-{}", part, i)}, {"plain_text", text}}
              .dump(),
          "application/json");
      ASSERT_TRUE(res);
      ASSERT_EQ(res->status, 201) << res->body;
    }
  });
  // Six pages of as many entries as a page may hold, at once.
  together(6, [&](int) {
    httplib::Client client(kivod.URL());
    client.set_read_timeout(std::chrono::seconds(60));
    // limit=200 asks for more entries than exist.
    auto res = client.Get("/v1/entries?limit=200", auth);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    const json page = json::parse(res->body);
    // The page must hold fewer than the 100 stored entries even though total counts all of them,
    // so kivod cuts the page short instead of answering with all 37 MB.
    EXPECT_LT(page["items"].size(), 100u);
    EXPECT_EQ(page["total"], 100);
  });
  expectWithinGoal(kivod.Pid());
}

}  // namespace
}  // namespace kivodtest
