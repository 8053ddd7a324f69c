/*
 * Runs each remote job only after taking a FetchSlots slot for its user. The slot is held in a
 * local until the call returns, and context() is passed on so that Cancel reaches the fetch. Fetch
 * limits below one are raised to one, and a null fetcher becomes NoFetcher, which fails every
 * fetch.
 */
#include "kivod/app/jobs.h"

#include <algorithm>
#include <utility>

#include "kivod/app/feed_refresh.h"

namespace kivod {

Jobs::Jobs(Store& store, Clock clock, std::shared_ptr<LanguageModel> model,
           std::shared_ptr<feeds::Fetcher> fetcher, JobLimits limits)
    : store_(store),
      clock_(std::move(clock)),
      model_(std::move(model)),
      fetcher_(fetcher ? std::move(fetcher) : NoFetcher()),
      fetches_(std::max<size_t>(limits.fetches_per_user, 1),
               std::max<size_t>(limits.fetches_total, 1)) {}

base::Result<feeds::Fetched> Jobs::FetchFeed(int64_t user, const std::string& url) {
  KIVO_ASSIGN_OR_RETURN(auto slot, fetches_.Take(user));  // held until the fetch ends
  return fetcher_->FetchFeed(context(), url, feeds::Validators{});
}

base::Result<std::vector<domain::FeedFetchError>> Jobs::RefreshFeeds(int64_t user) {
  KIVO_ASSIGN_OR_RETURN(auto slot, fetches_.Take(user));  // held until the fetch ends
  return kivod::RefreshFeeds(context(), store_, *fetcher_, user, clock_);
}

base::Result<feeds::ArticleText> Jobs::FetchArticle(int64_t user, const std::string& url) {
  KIVO_ASSIGN_OR_RETURN(auto slot, fetches_.Take(user));  // held until the fetch ends
  return fetcher_->FetchArticle(context(), url);
}

// When Local() is the model itself, no slot is taken. Otherwise a user already at
// kModelCallsPerUser calls gets the local model rather than an error.
Jobs::ModelCall Jobs::ModelFor(int64_t user) {
  LanguageModel& local = model_->Local();
  if (&local == model_.get()) {
    return {local, std::nullopt};
  }
  auto slot = model_calls_.Take(user);
  if (!slot) {
    return {local, std::nullopt};
  }
  return {*model_, std::move(*slot)};
}

}  // namespace kivod
