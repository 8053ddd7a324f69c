#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "domain/feed.h"
#include "kivod/app/log.h"
#include "kivod/feeds/feeds.h"
#include "kivod/store/clock.h"
#include "kivod/store/feeds.h"
#include "kivod/store/store.h"

// Fetching the users' feeds into the store. No database lock is held while a fetch runs: the
// sources are read in one call, fetched, and each result stored in a short transaction of
// its own.
namespace kivod {

// Sources one refresh fetches at the same time.
inline constexpr size_t kParallelFetches = 4;
// Sources of one user that the refresh of all users fetches at the same time.
inline constexpr size_t kFetchesPerUser = 2;

// A fetcher that fails every call, for a server given none.
std::shared_ptr<feeds::Fetcher> NoFetcher();

// What the store keeps of a fetch: the feed's articles as stream items, its site and the
// validators for the next conditional GET.
FeedFetch ToFeedFetch(const feeds::Fetched& fetched);

// Fetches every source of the user now, sending each its stored validators, and stores what
// came; a failed fetch is recorded on its source (the stream's errors) without stopping the
// others. Returns the failures by source id. Fetches cut short by ctx are not recorded as
// failures. Fails only with a database error.
base::Result<std::vector<domain::FeedFetchError>> RefreshFeeds(const base::Context& ctx,
                                                               Store& store,
                                                               feeds::Fetcher& fetcher,
                                                               int64_t user_id, const Clock& clock);

// Fetches every user's sources, as RefreshFeeds does, taking the users in turns and at most
// kFetchesPerUser of one user's at once, until done or ctx is cancelled. Database errors are
// logged and end the round.
void RefreshAllFeeds(const base::Context& ctx, Store& store, feeds::Fetcher& fetcher,
                     const Clock& clock, const LogSink& log);

// Runs RefreshAllFeeds on its own thread every period, the first time one period after the
// start. Stop (or destruction) cancels a running round and waits for the thread.
class FeedRefresher {
 public:
  FeedRefresher(Store& store, std::shared_ptr<feeds::Fetcher> fetcher,
                std::chrono::milliseconds period, Clock clock, LogSink log);
  ~FeedRefresher();
  FeedRefresher(const FeedRefresher&) = delete;
  FeedRefresher& operator=(const FeedRefresher&) = delete;

  void Stop();

 private:
  void run(std::stop_token stop);

  Store& store_;
  std::shared_ptr<feeds::Fetcher> fetcher_;
  std::chrono::milliseconds period_;
  Clock clock_;
  LogSink log_;
  std::mutex mu_;
  std::condition_variable_any wake_;
  std::stop_source stop_;
  std::thread thread_;
};

}  // namespace kivod
