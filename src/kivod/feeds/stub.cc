/*
 * Supplies the feed entry points without any feed support: ParseFeed always fails, and NewFetcher
 * returns a fetcher whose feed and article calls both fail with an error.
 */
#include "kivod/feeds/feeds.h"

namespace kivod::feeds {
namespace {

class failingFetcher : public Fetcher {
 public:
  base::Result<Fetched> FetchFeed(const base::Context&, const std::string&,
                                  const Validators&) override {
    return base::Error("feed fetching is not built in");
  }
  base::Result<ArticleText> FetchArticle(const base::Context&, const std::string&) override {
    return base::Error("feed fetching is not built in");
  }
};

}  // namespace

base::Result<Feed> ParseFeed(std::string_view, std::string_view) {
  return base::Error("feed parsing is not built in");
}

// The options are ignored, and the fetcher returned is never null, so callers see the failure only
// when they fetch.
std::unique_ptr<Fetcher> NewFetcher(FetchOptions) {
  return std::make_unique<failingFetcher>();
}

}  // namespace kivod::feeds
