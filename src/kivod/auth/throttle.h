#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "base/error.h"
#include "kivod/store/clock.h"

namespace kivod {

// How many failed sign-ins are let through, and how many password hashes run at once.
//
// Failures are counted by account name and client address together first, so that someone
// guessing at a name from one address shuts only that address out. The name over all
// addresses has a limit too, kNameFactor times as large and refilled as many times as fast;
// it holds back only addresses with failures of their own still counted, so that the right
// password from an address with no recent failures always gets in.
struct LoginLimits {
  // Failed sign-ins one account name may have in a row from one address, and how often one
  // more comes back.
  int account_burst = 10;
  std::chrono::milliseconds account_refill = std::chrono::seconds(30);
  // The same for one client address, over all names.
  int address_burst = 30;
  std::chrono::milliseconds address_refill = std::chrono::seconds(2);
  // Password hashes computed at once; sign-ins past that wait their turn.
  int concurrent_hashes = 2;
};

// How much larger the limit of one name over all addresses is than from one address.
inline constexpr int kNameFactor = 10;

// Login: too many failed sign-ins; Retry() tells when to try again.
class LoginThrottled : public base::ErrorDetail {
 public:
  explicit LoginThrottled(std::chrono::seconds retry) : retry_(retry) {}
  std::chrono::seconds Retry() const { return retry_; }

 private:
  std::chrono::seconds retry_;
};

// Token buckets by key: each holds up to burst tokens and gains one every refill. Safe for
// concurrent use; buckets that have filled up again are forgotten.
class TokenBuckets {
 public:
  TokenBuckets(int burst, std::chrono::milliseconds refill) : burst_(burst), refill_(refill) {}

  // How long until key has a token; zero when it has one now.
  std::chrono::milliseconds Wait(const std::string& key, Time now);
  // Takes a token from key's bucket (down to none).
  void Take(const std::string& key, Time now);
  // Whether key's bucket is full: nothing taken that has not come back.
  bool Full(const std::string& key, Time now);

 private:
  struct Bucket {
    double tokens;
    Time at;
  };
  double tokensAt(const Bucket& b, Time now) const;

  const int burst_;
  const std::chrono::milliseconds refill_;
  std::mutex mu_;
  std::map<std::string, Bucket> buckets_;
};

// A counting gate: at most n holders at once.
class Gate {
 public:
  explicit Gate(int n) : free_(n < 1 ? 1 : n) {}
  void Enter();
  void Leave();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int free_;
};

}  // namespace kivod
