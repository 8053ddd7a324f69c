#include "kivod/app/feed_refresh.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/memory.h"

namespace kivod {
namespace {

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

namespace {

// Runs work on n threads at once, this one among them, and waits for all.
void runOn(size_t n, const std::function<void()>& work) {
  std::vector<std::thread> threads;
  for (size_t i = 1; i < n; ++i) {
    threads.emplace_back(work);
  }
  if (n > 0) {
    work();
  }
  for (auto& t : threads) {
    t.join();
  }
}

// Fetches one source of the user's and stores what came, or the failure on the source; the
// failure's message, nothing when the fetch succeeded or was cut short by ctx. Fails only with
// a database error.
base::Result<std::optional<std::string>> refreshSource(const base::Context& ctx, Store& store,
                                                       feeds::Fetcher& fetcher, int64_t user_id,
                                                       const FeedTarget& t, const Clock& clock) {
  auto fetched = fetcher.FetchFeed(ctx, t.url, feeds::Validators{t.etag, t.last_modified});
  if (fetched) {
    FeedFetch fetch = ToFeedFetch(*fetched);
    KIVO_TRY(store.WithDatabase(
        [&](Database& db) { return SaveFeedFetch(db, user_id, t.id, fetch, clock()); }));
    return std::optional<std::string>();
  }
  if (ctx.Cancelled()) {
    return std::optional<std::string>();
  }
  std::string message = fetched.error().Message();
  KIVO_TRY(
      store.WithDatabase([&](Database& db) { return SaveFeedError(db, user_id, t.id, message); }));
  return std::optional<std::string>(std::move(message));
}

}  // namespace

base::Result<std::vector<domain::FeedFetchError>> RefreshFeeds(const base::Context& ctx,
                                                               Store& store,
                                                               feeds::Fetcher& fetcher,
                                                               int64_t user_id,
                                                               const Clock& clock) {
  KIVO_ASSIGN_OR_RETURN(auto targets,
                        store.WithDatabase([&](Database& db) { return FeedTargets(db, user_id); }));
  std::mutex mu;  // guards errors and failure
  std::vector<domain::FeedFetchError> errors;
  std::optional<base::Error> failure;  // the first database error
  std::atomic<size_t> next{0};

  auto work = [&] {
    for (size_t i = next++; i < targets.size(); i = next++) {
      if (ctx.Cancelled()) {
        return;
      }
      const FeedTarget& t = targets[i];
      auto failed = refreshSource(ctx, store, fetcher, user_id, t, clock);
      std::lock_guard lock(mu);
      if (!failed) {
        if (!failure) {
          failure = failed.error();
        }
      } else if (*failed) {
        errors.push_back(domain::FeedFetchError{t.id, t.title, std::move(**failed)});
      }
    }
  };

  runOn(std::min(kParallelFetches, targets.size()), work);
  if (failure) {
    return *failure;
  }
  std::sort(errors.begin(), errors.end(),
            [](const auto& a, const auto& b) { return a.source_id < b.source_id; });
  return errors;
}

void RefreshAllFeeds(const base::Context& ctx, Store& store, feeds::Fetcher& fetcher,
                     const Clock& clock, const LogSink& log) {
  // Every user's sources, taken in turns: each user's first, then each one's second, and so
  // on, so that no user waits behind another's many feeds.
  struct Job {
    int64_t user_id;
    FeedTarget target;
  };
  std::vector<Job> jobs;
  {
    auto users = store.WithDatabase([](Database& db) { return FeedUsers(db); });
    if (!users) {
      log("kivod: feed refresh: " + users.error().Message());
      return;
    }
    std::vector<std::vector<FeedTarget>> each;
    for (int64_t user_id : *users) {
      auto targets = store.WithDatabase([&](Database& db) { return FeedTargets(db, user_id); });
      if (!targets) {
        log(fmt::format("kivod: feed refresh of user {}: {}", user_id, targets.error().Message()));
        return;
      }
      each.push_back(std::move(*targets));
    }
    for (size_t turn = 0;; ++turn) {
      const size_t before = jobs.size();
      for (size_t u = 0; u < each.size(); ++u) {
        if (turn < each[u].size()) {
          jobs.push_back(Job{(*users)[u], std::move(each[u][turn])});
        }
      }
      if (jobs.size() == before) {
        break;
      }
    }
  }

  // Workers take the first job whose user has fewer than kFetchesPerUser fetches running: a
  // user whose feeds are slow holds that many of the workers at most.
  std::mutex mu;
  std::condition_variable_any changed;
  std::vector<bool> taken(jobs.size(), false);
  std::map<int64_t, size_t> running;
  size_t left = jobs.size();
  size_t generation = 0;  // fetches ended so far
  bool failed = false;
  auto work = [&] {
    std::unique_lock lock(mu);
    while (left > 0 && !failed && !ctx.Cancelled()) {
      size_t pick = jobs.size();
      for (size_t i = 0; i < jobs.size(); ++i) {
        if (!taken[i] && running[jobs[i].user_id] < kFetchesPerUser) {
          pick = i;
          break;
        }
      }
      if (pick == jobs.size()) {
        const size_t seen = generation;
        changed.wait(lock, ctx.Token(), [&] { return generation != seen; });
        continue;
      }
      taken[pick] = true;
      --left;
      const Job& job = jobs[pick];
      ++running[job.user_id];
      lock.unlock();
      const auto st = refreshSource(ctx, store, fetcher, job.user_id, job.target, clock);
      // What the feed was read into is free now; glibc keeps it until asked to give it back.
      base::ReturnFreedMemory();
      lock.lock();
      --running[job.user_id];
      if (!st) {
        log(fmt::format("kivod: feed refresh of user {}: {}", job.user_id, st.error().Message()));
        failed = true;
      }
      ++generation;
      changed.notify_all();
    }
  };
  runOn(std::min(kParallelFetches, jobs.size()), work);
}

FeedRefresher::FeedRefresher(Store& store, std::shared_ptr<feeds::Fetcher> fetcher,
                             std::chrono::milliseconds period, Clock clock, LogSink log)
    : store_(store),
      fetcher_(std::move(fetcher)),
      period_(period),
      clock_(std::move(clock)),
      log_(std::move(log)) {
  thread_ = std::thread([this, token = stop_.get_token()] { run(token); });
}

FeedRefresher::~FeedRefresher() {
  Stop();
}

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
      wake_.wait_for(lock, stop, period_, [] { return false; });
    }
    if (stop.stop_requested()) {
      return;
    }
    RefreshAllFeeds(ctx, store_, *fetcher_, clock_, log_);
  }
}

}  // namespace kivod
