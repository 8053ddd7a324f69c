#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "domain/feed.h"
#include "kivod/app/fetch_slots.h"
#include "kivod/engine/llm.h"
#include "kivod/feeds/feeds.h"
#include "kivod/store/clock.h"
#include "kivod/store/store.h"

namespace kivod {

// How many remote fetches requests may run at once: of one user's, and in all.
struct JobLimits {
  size_t fetches_per_user = 3;
  size_t fetches_total = 12;
};

// The remote work that requests start: fetching a feed to subscribe to, refreshing a user's
// feeds, reading an article page, and exchanges with the language-model server. A job runs on
// the thread of the request that waits for it, within the fetch's own deadline, and only once
// its user and the server have room for it (JobLimits; a model call past its user's share is
// answered by the local model). So one user's slow feeds or model calls hold a few request
// threads at most, and other users' requests never wait behind them. Cancel ends every job
// under way, so that stopping waits for none.
class Jobs {
 public:
  Jobs(Store& store, Clock clock, std::shared_ptr<LanguageModel> model,
       std::shared_ptr<feeds::Fetcher> fetcher, JobLimits limits);

  // The feed at url, fetched for user before subscribing to it.
  base::Result<feeds::Fetched> FetchFeed(int64_t user, const std::string& url);

  // Fetches every source of user's now and stores what came (see RefreshFeeds in
  // feed_refresh.h); the failures by source.
  base::Result<std::vector<domain::FeedFetchError>> RefreshFeeds(int64_t user);

  // The main text of the article page at url, for user.
  base::Result<feeds::ArticleText> FetchArticle(int64_t user, const std::string& url);

  // The model for one call of user's, kept while the call runs: the configured model while
  // the user has fewer than kModelCallsPerUser calls under way, else its local one, so that
  // one user's many calls never take every exchange a remote model allows at once.
  struct ModelCall {
    LanguageModel& model;
    std::optional<FetchSlots::Slot> slot;
  };
  ModelCall ModelFor(int64_t user);
  static constexpr size_t kModelCallsPerUser = 2;

  // Ends the fetches under way and refuses new ones.
  void Cancel() { stop_.request_stop(); }

 private:
  base::Context context() const { return base::Context(stop_.get_token()); }

  Store& store_;
  Clock clock_;
  std::shared_ptr<LanguageModel> model_;
  std::shared_ptr<feeds::Fetcher> fetcher_;
  FetchSlots fetches_;
  FetchSlots model_calls_{kModelCallsPerUser, SIZE_MAX};
  std::stop_source stop_;
};

}  // namespace kivod
