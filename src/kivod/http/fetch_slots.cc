#include "kivod/http/fetch_slots.h"

#include "kivod/http/api.h"

namespace kivod {
namespace {

// How long a refused client is asked to wait: about as long as a quick fetch takes.
constexpr const char* kRetrySeconds = "5";

}  // namespace

FetchSlots::Slot::~Slot() {
  if (slots_ != nullptr) {
    slots_->release(user_);
  }
}

base::Result<FetchSlots::Slot> FetchSlots::Take(int64_t user) {
  std::lock_guard lock(mu_);
  const auto mine = by_user_.find(user);
  if (mine != by_user_.end() && mine->second >= per_user_) {
    return Fail(429, "too many feed fetches under way; try again shortly",
                {{"Retry-After", kRetrySeconds}});
  }
  if (used_ >= total_) {
    return Fail(503, "the server is busy fetching feeds; try again shortly",
                {{"Retry-After", kRetrySeconds}});
  }
  ++by_user_[user];
  ++used_;
  return Slot(this, user);
}

void FetchSlots::release(int64_t user) {
  std::lock_guard lock(mu_);
  --used_;
  if (auto it = by_user_.find(user); it != by_user_.end() && --it->second == 0) {
    by_user_.erase(it);
  }
}

}  // namespace kivod
