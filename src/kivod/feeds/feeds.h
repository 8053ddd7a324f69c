#pragma once

// The feed reader's outside world: fetching feeds and article pages over HTTP and reading
// RSS 2.0, RSS 1.0 (RDF) and Atom 1.0. Knows nothing of the store or of HTTP serving; the
// refresh in http/ hands every source to a Fetcher and stores what comes back.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "kivod/net/fetch.h"

namespace kivod::feeds {

// One article as the feed describes it; texts are as the feed gave them (HTML kept), links
// made absolute against xml:base and the feed's own address.
struct Article {
  std::string guid;  // the feed's own id for it (guid, rdf:about, atom:id); may be empty
  std::string title;
  std::string url;
  std::string summary;
  std::string content;
  std::string author;
  std::string image_url;
  std::optional<base::Time> published_at;  // nullopt when absent or unreadable
};

struct Feed {
  std::string title;
  std::string site_url;  // the web site's address, absolute; may be empty
  std::vector<Article> items;
};

// Keeps the newest max articles of items: by publication time, newest first, those without a
// time after all dated ones in the feed's order; the kept ones stay in the feed's order.
void KeepNewest(std::vector<Article>& items, size_t max);

// Reads a feed document fetched from base_url, keeping its newest max_items articles (as
// KeepNewest) and never holding many more while it reads. Fails with a message naming what is
// wrong ("not a feed: an HTML page", "invalid XML: …") when the body is no RSS or Atom feed.
// Large documents are read one at a time: each takes several times its size while read.
base::Result<Feed> ParseFeed(std::string body, std::string_view base_url,
                             size_t max_items = SIZE_MAX);

// What makes a conditional GET: the validators of the last successful fetch.
struct Validators {
  std::string etag;
  std::string last_modified;

  friend bool operator==(const Validators&, const Validators&) = default;
};

struct Fetched {
  bool not_modified = false;  // a 304: feed is empty, validators are the ones sent
  Feed feed;
  Validators validators;  // to send next time
};

// The main text of an article page.
struct ArticleText {
  std::string content;  // the main content as HTML or text
  std::string summary;  // the page's description (meta description or first paragraph)
};

// The transfer limits of every fetch (net::FetchLimits; feeds never go through a proxy), and
// how many articles a fetch keeps.
struct FetchOptions : net::FetchLimits {
  FetchOptions() { user_agent = "kivod feed reader"; }
  size_t max_items = 1000;  // articles kept of one fetch (KeepNewest)
};

class Fetcher {
 public:
  virtual ~Fetcher() = default;
  // Fetches and parses one feed; a failure's message is what FeedFetchError shows.
  virtual base::Result<Fetched> FetchFeed(const base::Context& ctx, const std::string& url,
                                          const Validators& validators) = 0;
  // Fetches an article page and extracts its main text.
  virtual base::Result<ArticleText> FetchArticle(const base::Context& ctx,
                                                 const std::string& url) = 0;
};

// The real fetcher, over libcurl. Safe to call from several threads at once.
std::unique_ptr<Fetcher> NewFetcher(FetchOptions options);

}  // namespace kivod::feeds
