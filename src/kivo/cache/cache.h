#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/json_fwd.h"

// Recent service answers kept as small JSON files, one directory per server and user.
// Every failure is silent: a cache that cannot be read or written behaves as an empty one.
namespace cache {

// The directory of server and user id, created (mode 0700) when missing:
// $XDG_CACHE_HOME (or ~/.cache) + "/kivo/" + the first 12 hex digits of the server's
// SHA-256 + "-" + the user id. Fails without a home directory or when it cannot be made.
base::Result<std::string> Dir(const std::string& server, int64_t userID);

// The value stored under key when it is younger than maxAge; nullopt on a miss, a stale or
// corrupt file, or when KIVO_NO_CACHE is non-empty (the cache is off).
std::optional<base::Json> Get(const std::string& server, int64_t userID, const std::string& key,
                              std::chrono::seconds maxAge);

// Stores value under key with the current time; replaces the file atomically.
void Put(const std::string& server, int64_t userID, const std::string& key,
         const base::Json& value);

// Removes key's file; works also while the cache is disabled.
void Drop(const std::string& server, int64_t userID, const std::string& key);

}  // namespace cache
