#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "base/error.h"

namespace kivod {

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

  // A slot for a fetch of user's. Fails at once, without waiting, with a 429 "too many feed
  // fetches under way" (Retry-After) when the user has per_user fetches running, and with a
  // 503 when the server has total.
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
