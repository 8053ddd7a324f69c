/*
 * Limits events per key with token buckets and caps concurrent holders with a gate. A bucket keeps
 * only its count as of its last Take and that time. tokensAt works out the count now from the time
 * passed since then. A full bucket reads the same as a missing one, so the sweep in Take loses
 * nothing by dropping it.
 */
#include "kivod/auth/throttle.h"

#include <algorithm>
#include <cmath>

namespace kivod {
namespace {

// Buckets kept before the full ones are swept out.
constexpr size_t kSweepAt = 10000;

}  // namespace

double TokenBuckets::tokensAt(const Bucket& b, Time now) const {
  // A refill of zero or less reads every bucket as full.
  if (refill_.count() <= 0) {
    return burst_;
  }
  const double gained = std::chrono::duration<double, std::milli>(now - b.at).count() /
                        static_cast<double>(refill_.count());
  return std::min(static_cast<double>(burst_), b.tokens + std::max(gained, 0.0));
}

std::chrono::milliseconds TokenBuckets::Wait(const std::string& key, Time now) {
  std::lock_guard lock(mu_);
  auto it = buckets_.find(key);
  if (it == buckets_.end() || burst_ <= 0) {
    return std::chrono::milliseconds(0);
  }
  const double tokens = tokensAt(it->second, now);
  if (tokens >= 1) {
    return std::chrono::milliseconds(0);
  }
  // Example: refill 30 s with 0.25 tokens left gives (1 − 0.25) × 30000 = 22500 ms.
  return std::chrono::milliseconds(
      static_cast<int64_t>(std::ceil((1 - tokens) * static_cast<double>(refill_.count()))));
}

bool TokenBuckets::Full(const std::string& key, Time now) {
  std::lock_guard lock(mu_);
  auto it = buckets_.find(key);
  return it == buckets_.end() || tokensAt(it->second, now) >= burst_;
}

void TokenBuckets::Take(const std::string& key, Time now) {
  std::lock_guard lock(mu_);
  if (buckets_.size() >= kSweepAt) {
    std::erase_if(buckets_, [&](const auto& kv) { return tokensAt(kv.second, now) >= burst_; });
  }
  auto [it, added] = buckets_.try_emplace(key, Bucket{static_cast<double>(burst_), now});
  Bucket& b = it->second;
  // The count is clamped at zero and the time restamped, so a failure while empty restarts the
  // wait at one whole refill.
  b.tokens = std::max(0.0, tokensAt(b, now) - 1);
  b.at = now;
}

void Gate::Enter() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return free_ > 0; });
  --free_;
}

void Gate::Leave() {
  {
    std::lock_guard lock(mu_);
    ++free_;
  }
  cv_.notify_one();
}

}  // namespace kivod
