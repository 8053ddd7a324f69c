#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "base/error.h"

namespace kivod {

// Why a job was not started: its user, or the whole server, has as many under way as allowed.
// The client may try again after retry_after_seconds.
class Busy : public base::ErrorDetail {
 public:
  Busy(bool server_wide, int retry_after_seconds)
      : server_wide_(server_wide), retry_after_seconds_(retry_after_seconds) {}
  bool ServerWide() const { return server_wide_; }
  int RetryAfterSeconds() const { return retry_after_seconds_; }

 private:
  bool server_wide_;
  int retry_after_seconds_;
};

// The remote fetches that requests run (subscribing, refreshing, reading an article), counted
// by user and in total. A request runs its fetch only while both counts have room, so that
// one user's slow feeds hold a few request threads at most, never everyone's.
class FetchSlots {
 public:
  // A fetch under way; its slot is given back when the Slot goes.
  class Slot {
   public:
    Slot(Slot&& other) noexcept : slots_(other.slots_), user_(other.user_) {
      other.slots_ = nullptr;
    }
    Slot& operator=(Slot&&) = delete;
    ~Slot();

   private:
    friend class FetchSlots;
    Slot(FetchSlots* slots, int64_t user) : slots_(slots), user_(user) {}
    FetchSlots* slots_;
    int64_t user_;
  };

  FetchSlots(size_t per_user, size_t total) : per_user_(per_user), total_(total) {}

  // A slot for a fetch of user's. Fails at once, without waiting, with a Busy error "too many
  // feed fetches under way" when the user has per_user fetches running, and a server-wide one
  // when the server has total.
  base::Result<Slot> Take(int64_t user);

 private:
  void release(int64_t user);

  const size_t per_user_;
  const size_t total_;
  std::mutex mu_;
  size_t used_ = 0;
  std::map<int64_t, size_t> by_user_;  // users with fetches under way only
};

}  // namespace kivod
