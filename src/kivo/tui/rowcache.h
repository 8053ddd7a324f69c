#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "client/client.h"
#include "tui/source.h"

// The rows a source keeps between runs, in the per-server, per-user cache.
namespace tui {

// The rows kept under key for c's server and user when no older than 7 days, every text
// through visible (the cache is a file anyone with the user's rights can write); empty on a
// miss or a file that does not decode.
std::vector<Item> CachedRows(const client::Client& c, const std::string& key);

// Keeps the first max of items under key; a failed write is silent.
void SaveRows(const client::Client& c, const std::string& key, const std::vector<Item>& items,
              size_t max = std::numeric_limits<size_t>::max());

}  // namespace tui
