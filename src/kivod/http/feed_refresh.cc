/*
 * Refreshes users' feeds in the background. A FeedRefresher thread sleeps one period, then
 * RefreshAllFeeds walks every user that FeedUsers returns. For each user, RefreshFeeds fetches
 * that user's feed targets on up to kParallelFetches threads and saves each result or error
 * through the store's database. Fetch failures are collected and returned, while the first
 * database error aborts the user's refresh and the whole round. NoFetcher supplies a fetcher that
 * fails every call.
 */
#include "kivod/http/feed_refresh.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/memory.h"

namespace kivod {
namespace {

// Every fetch fails with a fixed message, so a refresh with this fetcher records an error for each
// target and stores no items.
class noFetcher : public feeds::Fetcher {
 public:
  base::Result<feeds::Fetched> FetchFeed(const base::Context&, const std::string&,
                                         const feeds::Validators&) override {
    return base::Error("this server fetches no feeds");
  }
  base::Result<feeds::ArticleText> FetchArticle(const base::Context&, const std::string&) override {
    return base::Error("this server fetches no articles");
  }
};

domain::FeedItem toItem(const feeds::Article& a) {
  domain::FeedItem item;
  item.guid = a.guid;
  item.title = a.title;
  item.url = a.url;
  item.summary = a.summary;
  item.content = a.content;
  item.author = a.author;
  item.image_url = a.image_url;
  item.published_at = a.published_at;
  return item;
}

}  // namespace

std::shared_ptr<feeds::Fetcher> NoFetcher() {
  return std::make_shared<noFetcher>();
}

// The answer's etag and last-modified travel with its items, and not_modified is passed through
// unchanged.
FeedFetch ToFeedFetch(const feeds::Fetched& fetched) {
  FeedFetch out;
  out.not_modified = fetched.not_modified;
  out.site_url = fetched.feed.site_url;
  out.etag = fetched.validators.etag;
  out.last_modified = fetched.validators.last_modified;
  out.items.reserve(fetched.feed.items.size());
  for (const auto& a : fetched.feed.items) {
    out.items.push_back(toItem(a));
  }
  return out;
}

base::Result<std::vector<domain::FeedFetchError>> RefreshFeeds(const base::Context& ctx,
                                                               Store& store,
                                                               feeds::Fetcher& fetcher,
                                                               int64_t user_id,
                                                               const Clock& clock) {
  auto targets = store.WithDatabase([&](Database& db) { return FeedTargets(db, user_id); });
  if (!targets) {
    return targets.error();
  }
  std::mutex mu;  // guards errors and failure
  std::vector<domain::FeedFetchError> errors;
  std::optional<base::Error> failure;  // the first database error
  // This is the index of the next target to take. Each worker claims one with next++, so each
  // target is fetched by exactly one worker.
  std::atomic<size_t> next{0};

  auto work = [&] {
    // With 3 targets and 2 workers, the workers claim 0 and 1, then one claims 2, and the next
    // claims of 3 and 4 end both loops.
    for (size_t i = next++; i < targets->size(); i = next++) {
      // Cancellation is checked before each fetch, so the remaining targets stay unfetched and
      // unrecorded.
      if (ctx.Cancelled()) {
        return;
      }
      const FeedTarget& t = (*targets)[i];
      auto fetched = fetcher.FetchFeed(ctx, t.url, feeds::Validators{t.etag, t.last_modified});
      // Saving goes through the store's database lock, outside mu, so it does not block other
      // workers from recording errors.
      base::Status st;
      if (fetched) {
        FeedFetch fetch = ToFeedFetch(*fetched);
        st = store.WithDatabase(
            [&](Database& db) { return SaveFeedFetch(db, user_id, t.id, fetch, clock()); });
      } else if (!ctx.Cancelled()) {
        std::string message = fetched.error().Message();
        st = store.WithDatabase(
            [&](Database& db) { return SaveFeedError(db, user_id, t.id, message); });
        std::lock_guard lock(mu);
        errors.push_back(domain::FeedFetchError{t.id, t.title, message});
      }
      // Only the first database failure is kept, and the other workers carry on with their
      // targets.
      if (!st) {
        std::lock_guard lock(mu);
        if (!failure) {
          failure = st.error();
        }
      }
    }
  };

  // No targets means no workers and no threads, and the result is an empty error list.
  const size_t workers = std::min(kParallelFetches, targets->size());
  std::vector<std::thread> threads;
  // The calling thread is one of the workers, so only workers - 1 threads are started.
  threads.reserve(workers > 0 ? workers - 1 : 0);
  for (size_t i = 1; i < workers; ++i) {
    threads.emplace_back(work);
  }
  if (workers > 0) {
    work();  // this thread is one of the workers
  }
  // Every thread is joined before errors and failure are read, because the workers refer to these
  // locals.
  for (auto& t : threads) {
    t.join();
  }
  if (failure) {
    return *failure;
  }
  // Workers finish in any order, so the errors are sorted by source id for a stable result.
  std::sort(errors.begin(), errors.end(),
            [](const auto& a, const auto& b) { return a.source_id < b.source_id; });
  return errors;
}

void RefreshAllFeeds(const base::Context& ctx, Store& store, feeds::Fetcher& fetcher,
                     const Clock& clock, const LogSink& log) {
  auto users = store.WithDatabase([](Database& db) { return FeedUsers(db); });
  if (!users) {
    log("kivod: feed refresh: " + users.error().Message());
    return;
  }
  for (int64_t user_id : *users) {
    if (ctx.Cancelled()) {
      return;
    }
    auto r = RefreshFeeds(ctx, store, fetcher, user_id, clock);
    // The first user whose refresh fails with a database error ends the round, and the remaining
    // users wait for the next period.
    if (!r) {
      log(fmt::format("kivod: feed refresh of user {}: {}", user_id, r.error().Message()));
      return;
    }
    // What the feeds were read into is free now; glibc keeps it until asked to give it back.
    base::ReturnFreedMemory();
  }
}

FeedRefresher::FeedRefresher(Store& store, std::shared_ptr<feeds::Fetcher> fetcher,
                             std::chrono::milliseconds period, Clock clock, LogSink log)
    : store_(store),
      fetcher_(std::move(fetcher)),
      period_(period),
      clock_(std::move(clock)),
      log_(std::move(log)) {
  // The thread is started last, once every member it reads has been set.
  thread_ = std::thread([this, token = stop_.get_token()] { run(token); });
}

FeedRefresher::~FeedRefresher() {
  Stop();
}

// Requesting a stop wakes the wait in run and cancels its context, so a refresh under way ends
// early. A second call finds the thread no longer joinable.
void FeedRefresher::Stop() {
  stop_.request_stop();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void FeedRefresher::run(std::stop_token stop) {
  const base::Context ctx(stop);
  while (true) {
    {
      // Sleeps one period, or less when a stop is requested meanwhile.
      std::unique_lock lock(mu_);
      // The predicate is never true, so only the period's end or a stop request ends the wait, and
      // spurious wakeups sleep again.
      wake_.wait_for(lock, stop, period_, [] { return false; });
    }
    // The first refresh comes one full period after construction, not at once.
    if (stop.stop_requested()) {
      return;
    }
    RefreshAllFeeds(ctx, store_, *fetcher_, clock_, log_);
  }
}

}  // namespace kivod
