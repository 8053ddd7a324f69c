#include "kivod/app/fetch_slots.h"

#include <memory>

namespace kivod {
namespace {

// How long a refused client is asked to wait: about as long as a quick fetch takes.
constexpr int kRetrySeconds = 5;

base::Error busy(bool server_wide, std::string message) {
  return base::Error(std::move(message), std::make_shared<Busy>(server_wide, kRetrySeconds));
}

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
    return busy(false, "too many feed fetches under way; try again shortly");
  }
  if (used_ >= total_) {
    return busy(true, "the server is busy fetching feeds; try again shortly");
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
