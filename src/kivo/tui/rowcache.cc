/*
 * Reads and writes a source's rows in the cache, keyed by the client's server, user id and a
 * per-source key. CachedRows decodes the rows and passes every text field through visible.
 * SaveRows writes at most max of them.
 */
#include "tui/rowcache.h"

#include <algorithm>
#include <chrono>

#include "base/json.h"
#include "cache/cache.h"
#include "tui/styles.h"

namespace tui {
namespace {

constexpr auto kCacheAge = std::chrono::hours(24 * 7);

}  // namespace

std::vector<Item> CachedRows(const client::Client& c, const std::string& key) {
  auto value = cache::Get(c.Server(), c.User().id, key, kCacheAge);
  if (!value) {
    return {};
  }
  auto items = ItemsFromJSON(*value);
  if (!items) {
    return {};
  }
  for (auto& item : *items) {
    item.Ref = visible(item.Ref);
    item.Title = visible(item.Title);
    item.Sub = visible(item.Sub);
    item.Meta = visible(item.Meta);
    for (auto& tag : item.Tags) {
      tag = visible(tag);
    }
  }
  return std::move(*items);
}

void SaveRows(const client::Client& c, const std::string& key, const std::vector<Item>& items,
              size_t max) {
  // With 150 rows and max 100, the first 100 are written; the min keeps begin() + n in range.
  const size_t n = std::min(items.size(), max);
  const std::vector<Item> kept(items.begin(), items.begin() + static_cast<ptrdiff_t>(n));
  cache::Put(c.Server(), c.User().id, key, ItemsToJSON(kept));
}

}  // namespace tui
