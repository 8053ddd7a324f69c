/*
 * Serves the user's knowledge pages to the browser. Fetch asks the service for one page by limit
 * and offset and turns each document into a row with knowledgeRow. Cached and Save use the shared
 * row cache under one fixed key. Detail fetches a page's body once and keeps it in details_ by id.
 * Delete hands the row's ID to the service.
 */
#include "tui/knowledge.h"

#include <chrono>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "base/json.h"
#include "base/strings.h"
#include "cache/cache.h"
#include "client/client.h"
#include "client/service.h"
#include "domain/knowledge.h"
#include "tui/rowcache.h"
#include "tui/styles.h"

namespace tui {
namespace {

constexpr const char* kCacheKey = "list-knowledge";

class knowledgeSource final : public Source, public Deleter {
 public:
  explicit knowledgeSource(client::Client& c) : c_(&c) {}

  std::string Name() const override { return "Knowledge"; }

  std::vector<Item> Cached() override { return CachedRows(*c_, kCacheKey); }

  // With no max given, SaveRows writes every row it is handed.
  void Save(const std::vector<Item>& items) override { SaveRows(*c_, kCacheKey, items); }

  base::Result<Page> Fetch(const base::Context& ctx, int offset, int limit) override {
    KIVO_ASSIGN_OR_RETURN(auto list, client::ListKnowledge(ctx, *c_, limit, offset));
    Page page;
    // Total is the service's count for the whole query, not the size of this page.
    page.Total = list.total;
    page.Items.reserve(list.items.size());
    for (const auto& doc : list.items) {
      page.Items.push_back(knowledgeRow(doc));
    }
    return page;
  }

  // The map is checked under the lock, the lock is released for the request, and the result is
  // stored afterwards. Two overlapping loads of the same id both reach the service, each returns
  // its own body, and the later insert_or_assign wins.
  base::Result<std::string> Detail(const base::Context& ctx, int64_t id) override {
    {
      std::lock_guard lock(detailsMu_);
      if (auto it = details_.find(id); it != details_.end()) {
        return it->second;
      }
    }
    // Not held during the request: another page's detail may load meanwhile.
    KIVO_ASSIGN_OR_RETURN(auto doc, client::GetKnowledge(ctx, *c_, id));
    // The body is passed through visible before it is stored, so a later map hit returns text that
    // is already filtered.
    std::string body = visible(doc.body);
    std::lock_guard lock(detailsMu_);
    details_.insert_or_assign(id, body);
    return body;
  }

  base::Status Delete(const base::Context& ctx, const Item& item) override {
    return client::DeleteKnowledge(ctx, *c_, item.ID);
  }

 private:
  client::Client* c_;
  std::mutex detailsMu_;  // guards details_: detail loads overlap
  std::map<int64_t, std::string> details_;
};

}  // namespace

std::unique_ptr<Source> NewKnowledgeSource(client::Client& c) {
  return std::make_unique<knowledgeSource>(c);
}

Item knowledgeRow(const domain::KnowledgeDoc& page) {
  Item item;
  item.ID = page.id;
  item.Ref = fmt::format("#{}", page.id);
  item.Title = visible(page.title);
  item.Sub = visible(base::TrimSpace(firstLine(page.body)));
  // This counts bytes, not characters: a body holding only "é" in UTF-8 gives "2 chars".
  item.Meta = fmt::format("{} chars", page.body.size());
  if (!page.tags || page.tags->empty()) {
    item.Meta += "  searchable only";
  }
  if (page.tags) {
    for (const auto& tag : *page.tags) {
      item.Tags.push_back(visible(tag.slug));
    }
  }
  return item;
}

}  // namespace tui
