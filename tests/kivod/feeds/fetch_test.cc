#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "kivod/feeds/feeds.h"

namespace kivod::feeds {
namespace {

constexpr const char* kFeed = R"(<?xml version="1.0"?>
<rss version="2.0"><channel><title>Loopback News</title><link>/</link>
<item><title>One</title><link>/one</link><guid>1</guid></item>
</channel></rss>)";

// An HTTP server on a free loopback port, for the handlers a test sets up.
class Server {
 public:
  // Binding in the constructor picks a free port at once, so URL works before Start and handlers
  // can build addresses from it.
  Server() { port_ = server_.bind_to_any_port("127.0.0.1"); }
  // Stopping first makes listen_after_bind return so the join cannot hang; the join is skipped
  // when Start was never called.
  ~Server() {
    server_.stop();
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  httplib::Server& operator*() { return server_; }
  httplib::Server* operator->() { return &server_; }
  void Start() {
    // The socket listens from the bind on, so requests queue until the loop starts.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

FetchOptions loopback() {
  FetchOptions o;
  o.allow_private = true;
  return o;
}

// Compresses text into a gzip stream in one deflate call. Window bits of 15 plus 16 ask zlib for a
// gzip header and trailer instead of the zlib wrapper. The buffer is compressBound plus 32 bytes
// of room for them, so Z_FINISH can complete in a single call.
std::string gzip(const std::string& text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string out(compressBound(text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(FeedsFetch, ConditionalGetAnswersNotModifiedWithTheSameValidators) {
  Server server;
  server->Get("/etag", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("ETag", "\"v1\"");
    if (req.get_header_value("If-None-Match") == "\"v1\"") {
      res.status = 304;
      return;
    }
    res.set_content(kFeed, "application/rss+xml");
  });
  server->Get("/modified", [](const httplib::Request& req, httplib::Response& res) {
    const std::string stamp = "Tue, 03 Jun 2025 09:39:21 GMT";
    res.set_header("Last-Modified", stamp);
    if (req.get_header_value("If-Modified-Since") == stamp) {
      res.status = 304;
      return;
    }
    res.set_content(kFeed, "application/rss+xml");
  });
  server.Start();
  auto fetcher = NewFetcher(loopback());

  struct Case {
    std::string path;
    Validators want;
  };
  // Validators hold the ETag first and the Last-Modified second; each endpoint sends only one, so
  // the other stays empty.
  const Case cases[] = {
      {"/etag", {"\"v1\"", ""}},
      {"/modified", {"", "Tue, 03 Jun 2025 09:39:21 GMT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto first = fetcher->FetchFeed(base::Context(), server.URL(c.path), Validators{});
    ASSERT_TRUE(first) << first.error().Message();
    EXPECT_FALSE(first->not_modified);
    EXPECT_EQ(first->feed.title, "Loopback News");
    ASSERT_EQ(first->feed.items.size(), 1u);
    EXPECT_EQ(first->feed.items[0].url, server.URL("/one"));  // against the fetched address
    EXPECT_EQ(first->validators, c.want);

    // Sending back the stored validators makes the handler answer 304, which the fetcher reports
    // as not_modified with no items while keeping the validators.
    auto second = fetcher->FetchFeed(base::Context(), server.URL(c.path), first->validators);
    ASSERT_TRUE(second) << second.error().Message();
    EXPECT_TRUE(second->not_modified);
    EXPECT_TRUE(second->feed.items.empty());
    EXPECT_EQ(second->validators, c.want);
  }
}

TEST(FeedsFetch, AcceptsACompressedBody) {
  Server server;
  std::string accept_encoding;
  // Records the request header so the test can check that the fetcher asked for gzip.
  server->Get("/gz", [&](const httplib::Request& req, httplib::Response& res) {
    accept_encoding = req.get_header_value("Accept-Encoding");
    res.set_header("Content-Encoding", "gzip");
    // A type the server would not compress again on its own.
    res.set_content(gzip(kFeed), "application/octet-stream");
  });
  server.Start();
  auto got = NewFetcher(loopback())->FetchFeed(base::Context(), server.URL("/gz"), {});
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->feed.title, "Loopback News");
  EXPECT_NE(accept_encoding.find("gzip"), std::string::npos);
}

TEST(FeedsFetch, FailuresSayWhatWentWrong) {
  Server server;
  server->Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("gone", "text/plain");
  });
  server->Get("/page", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><html><body>hi</body></html>", "text/html");
  });
  server->Get("/loop", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server.URL("/loop"));
  });
  server->Get("/moved", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server.URL("/page"));
  });
  server->Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/passwd");
  });
  server.Start();
  FetchOptions options = loopback();
  // With a cap of 3, /moved needs one hop and succeeds as far as the HTML check, while /loop
  // redirects to itself until the cap is passed.
  options.max_redirects = 3;
  auto fetcher = NewFetcher(options);

  struct Case {
    std::string url;
    std::string error;
  };
  // The scheme check applies both to the first address and to a redirect target.
  const Case cases[] = {
      {server.URL("/missing"), "HTTP 404"},
      {server.URL("/page"), "not a feed: an HTML page"},
      {server.URL("/moved"), "not a feed: an HTML page"},  // a redirect within the cap
      {server.URL("/loop"), "too many redirects (more than 3)"},
      {server.URL("/to-file"), "only http and https addresses can be fetched"},
      {"file:///etc/passwd", "only http and https addresses can be fetched"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = fetcher->FetchFeed(base::Context(), c.url, {});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.error);
  }
}

TEST(FeedsFetch, AnEndlessBodyStopsAtTheLimit) {
  Server server;
  server->Get("/endless", [](const httplib::Request&, httplib::Response& res) {
    // The provider writes 16 KiB of spaces on each call and never ends the stream, so only the
    // byte limit can stop the read.
    res.set_chunked_content_provider("application/rss+xml", [](size_t, httplib::DataSink& sink) {
      static const std::string chunk(16 * 1024, ' ');
      return sink.write(chunk.data(), chunk.size());
    });
  });
  server.Start();
  FetchOptions options = loopback();
  // 256 * 1024 is 262144 bytes, sixteen chunks, the number in the expected message.
  options.max_bytes = 256 * 1024;
  auto got = NewFetcher(options)->FetchFeed(base::Context(), server.URL("/endless"), {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "the response is larger than the limit of 262144 bytes");
}

TEST(FeedsFetch, RefusesPrivateAddressesUnlessAllowed) {
  Server server;
  std::atomic<int> requests{0};
  server->Get("/feed", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.set_content(kFeed, "application/rss+xml");
  });
  server.Start();
  auto guarded = NewFetcher(FetchOptions{});
  for (const std::string& url :
       {server.URL("/feed"), "http://localhost:" + server.URL("").substr(17) + "/feed"}) {
    SCOPED_TRACE(url);
    auto got = guarded->FetchFeed(base::Context(), url, {});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message().rfind("refusing to fetch a private address (", 0), 0u)
        << got.error().Message();
  }
  // Neither refused fetch may reach the handler, so the count stays zero until the allowed fetch.
  EXPECT_EQ(requests, 0);
  auto open = NewFetcher(loopback())->FetchFeed(base::Context(), server.URL("/feed"), {});
  ASSERT_TRUE(open) << open.error().Message();
  EXPECT_EQ(requests, 1);
}

TEST(FeedsFetch, CancellingTheContextEndsAWaitingFetch) {
  Server server;
  std::mutex mu;
  std::condition_variable cv;
  bool arrived = false;
  bool release = false;
  // The handler reports its arrival and then holds the answer until release is set.
  server->Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock<std::mutex> lock(mu);
    arrived = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    res.set_content(kFeed, "application/rss+xml");
  });
  server.Start();

  std::stop_source stop;
  auto fetcher = NewFetcher(loopback());
  base::Result<Fetched> got = base::Error("not run");
  // The fetch runs on its own thread with a stoppable token, so the main thread can cancel it
  // mid-request.
  std::thread fetch(
      [&] { got = fetcher->FetchFeed(base::Context(stop.get_token()), server.URL("/slow"), {}); });
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return arrived; });
  }
  // Stopping only after the handler has the request shows that cancellation ends a fetch already
  // waiting on the server.
  stop.request_stop();
  fetch.join();  // returns while the server still holds the answer back
  {
    std::lock_guard<std::mutex> lock(mu);
    // Release comes after the join; the handler must then finish so the Server destructor's stop
    // and join can complete.
    release = true;
  }
  cv.notify_all();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::ErrCanceled)) << got.error().Message();

  // The token is still stopped, so a new fetch with it must fail as canceled too.
  auto before = fetcher->FetchFeed(base::Context(stop.get_token()), server.URL("/slow"), {});
  ASSERT_FALSE(before);
  EXPECT_TRUE(before.error().Is(base::ErrCanceled));
}

TEST(FeedsFetch, FetchArticleExtractsThePage) {
  Server server;
  server->Get("/post", [](const httplib::Request&, httplib::Response& res) {
    // Serves the same fixture as the article test, so the summary matches it and links are
    // resolved against this server's address.
    std::ifstream in(std::string(FEEDS_FIXTURES) + "/article.html");
    std::ostringstream body;
    body << in.rdbuf();
    res.set_content(body.str(), "text/html; charset=utf-8");
  });
  server->Get("/pdf", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("%PDF-1.4", "application/pdf");
  });
  server->Get("/latin", [](const httplib::Request&, httplib::Response& res) {
    // The page declares iso-8859-1 in a meta tag and the header gives no charset, so the fetcher
    // must take the charset from the page and re-encode the byte as in the expected content.
    res.set_content("<html><head><meta charset=\"iso-8859-1\"></head><body><p>Caf\xE9</p>",
                    "text/html");
  });
  server.Start();
  auto fetcher = NewFetcher(loopback());

  auto got = fetcher->FetchArticle(base::Context(), server.URL("/post"));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_NE(got->content.find("href=\"" + server.URL("/guides/footing") + "\""), std::string::npos)
      << got->content;
  EXPECT_EQ(got->summary, "How to build a wall that lasts.");

  auto latin = fetcher->FetchArticle(base::Context(), server.URL("/latin"));
  ASSERT_TRUE(latin) << latin.error().Message();
  EXPECT_EQ(latin->content, "<p>Café</p>");

  auto pdf = fetcher->FetchArticle(base::Context(), server.URL("/pdf"));
  ASSERT_FALSE(pdf);
  // A non-HTML content type is refused with the type in the message.
  EXPECT_EQ(pdf.error().Message(), "not an HTML page (application/pdf)");
}

TEST(FeedsFetch, ServesSeveralThreadsAtOnce) {
  Server server;
  server->Get("/feed", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kFeed, "application/rss+xml");
  });
  server.Start();
  auto fetcher = NewFetcher(loopback());
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  // Four threads each fetch five times through one shared fetcher, so all 20 must succeed.
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 5; ++j) {
        if (fetcher->FetchFeed(base::Context(), server.URL("/feed"), {})) {
          ++ok;
        }
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(ok, 20);
}

}  // namespace
}  // namespace kivod::feeds
