#include "tui/feeds.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "base/json.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "cache/cache.h"
#include "client/service.h"
#include "output/text.h"
#include "tui/entries.h"
#include "tui/rowcache.h"
#include "tui/styles.h"

namespace tui {
namespace {

constexpr size_t kCacheRows = 100;
// A plain-text summary shorter than this is no use under a title.
constexpr size_t kMinSub = 24;

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const base::Error kGone("article is no longer in the list");

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

std::string trimmed(std::string_view s) {
  return std::string(base::TrimSpace(s));
}

// Which of an article's two marks a change flips.
struct mark {
  // Sets the mark on the article sent as its body; the id of the service's record of it.
  base::Result<int64_t> (*set)(const base::Context&, client::Client&, const base::Json& article);
  // Clears the mark, given the id of its record.
  base::Status (*clear)(const base::Context&, client::Client&, int64_t id);
  bool domain::FeedItem::*on;                    // the mark itself
  std::optional<int64_t> domain::FeedItem::*id;  // the service's record of it
};

// The id of the record a set call made.
template <auto create>
base::Result<int64_t> createdID(const base::Context& ctx, client::Client& c,
                                const base::Json& article) {
  KIVO_ASSIGN_OR_RETURN(auto created, create(ctx, c, article));
  return created.id;
}

constexpr mark kFavoriteMark{createdID<client::CreateFeedFavorite>, client::DeleteFeedFavorite,
                             &domain::FeedItem::is_favorite, &domain::FeedItem::favorite_id};
constexpr mark kReadMark{createdID<client::CreateFeedRead>, client::DeleteFeedRead,
                         &domain::FeedItem::is_read, &domain::FeedItem::read_id};

class feedSource final : public Source,
                         public Favoriter,
                         public Toggler,
                         public ToggleHinter,
                         public Opener {
 public:
  feedSource(client::Client& c, bool saved, std::string tag)
      : c_(&c), saved_(saved), tag_(std::move(tag)) {
    cacheKey_ = saved_ ? "feed-saved" : "feed";
    if (!tag_.empty()) {
      cacheKey_ += "-" + shortHash(tag_);
    }
  }

  std::string Name() const override { return saved_ ? "Saved articles" : "Feed"; }
  std::string ToggleHint() const override { return "space read"; }

  std::vector<Item> Cached() override { return CachedRows(*c_, cacheKey_); }

  void Save(const std::vector<Item>& items) override {
    SaveRows(*c_, cacheKey_, items, kCacheRows);
  }

  base::Result<Page> Fetch(const base::Context& ctx, int offset, int limit) override {
    return saved_ ? fetchSaved(ctx, offset) : fetchStream(ctx, offset, limit);
  }

  base::Result<std::string> Detail(const base::Context& ctx, int64_t id) override {
    KIVO_ASSIGN_OR_RETURN(auto a, article(id));
    std::string text = trimmed(a.content);
    if (text.empty() && !a.url.empty()) {
      // Feeds that carry only a teaser: the service fetches the page itself. A failure only
      // means the summary is shown instead.
      if (auto page = client::EnrichFeedArticle(ctx, *c_, a.url)) {
        text = trimmed(page->content);
        if (text.empty()) {
          text = trimmed(page->summary);
        }
      }
    }
    if (text.empty()) {
      text = trimmed(a.summary);
    }
    return articleDetail(a, text);
  }

  base::Result<Item> Favorite(const base::Context& ctx, const Item& item) override {
    return flip(ctx, item, kFavoriteMark);
  }

  base::Result<Item> Toggle(const base::Context& ctx, const Item& item) override {
    return flip(ctx, item, kReadMark);
  }

  std::string URL(const Item& item) const override {
    std::lock_guard lock(mu_);
    auto it = items_.find(item.ID);
    return it == items_.end() ? "" : it->second.url;
  }

 private:
  base::Result<domain::FeedItem> article(int64_t id) const {
    std::lock_guard lock(mu_);
    auto it = items_.find(id);
    if (it == items_.end()) {
      return kGone;
    }
    return it->second;
  }

  // Rows of the articles in order, each article kept under its row's id.
  std::vector<Item> keep(const std::vector<domain::FeedItem>& articles) {
    std::vector<Item> rows;
    rows.reserve(articles.size());
    std::lock_guard lock(mu_);
    for (const auto& a : articles) {
      rows.push_back(feedRow(a));
      items_.insert_or_assign(rows.back().ID, a);
    }
    return rows;
  }

  base::Result<Page> fetchStream(const base::Context& ctx, int offset, int limit) {
    // One page at a time: each page's cursor comes from the one before it.
    std::lock_guard paging(fetchMu_);
    client::FeedQuery q;
    q.limit = limit;
    q.tag = tag_;
    {
      std::lock_guard lock(mu_);
      // Offset 0 starts the stream over; the held cursor is only dropped once that worked.
      if (offset != 0) {
        q.cursor = cursor_;
      }
    }
    KIVO_ASSIGN_OR_RETURN(auto stream, client::ListFeedItems(ctx, *c_, q));
    Page page;
    if (stream.items) {
      page.Items = keep(*stream.items);
    }
    {
      std::lock_guard lock(mu_);
      cursor_ = stream.next_cursor;
    }
    page.Total = stream.HasMore()
                     ? stream.total
                     : static_cast<int64_t>(offset) + static_cast<int64_t>(page.Items.size());
    return page;
  }

  base::Result<Page> fetchSaved(const base::Context& ctx, int offset) {
    // The saved list comes in one piece.
    if (offset > 0) {
      return Page{};
    }
    KIVO_ASSIGN_OR_RETURN(auto saved, client::ListFeedFavorites(ctx, *c_, tag_));
    std::vector<domain::FeedItem> articles;
    for (const auto& f : saved) {
      articles.push_back(savedArticle(f));
    }
    Page page;
    page.Items = keep(articles);
    page.Total = static_cast<int64_t>(page.Items.size());
    return page;
  }

  // Clears the mark m of the row's article when the service holds a record of it, else sets
  // it; the changed article replaces the kept one only when the service agreed.
  base::Result<Item> flip(const base::Context& ctx, const Item& item, const mark& m) {
    KIVO_ASSIGN_OR_RETURN(auto a, article(item.ID));
    if (a.*m.on && (a.*m.id).has_value()) {
      KIVO_TRY(m.clear(ctx, *c_, *(a.*m.id)));
      a.*m.on = false;
      (a.*m.id).reset();
    } else {
      KIVO_ASSIGN_OR_RETURN(auto id, m.set(ctx, *c_, articleBody(a)));
      a.*m.on = true;
      a.*m.id = id;
    }
    std::lock_guard lock(mu_);
    items_.insert_or_assign(item.ID, a);
    return feedRow(a);
  }

  client::Client* c_;
  bool saved_;
  std::string tag_;
  std::string cacheKey_;
  std::mutex fetchMu_;     // held for a whole page load
  mutable std::mutex mu_;  // guards cursor_ and items_
  std::string cursor_;
  std::map<int64_t, domain::FeedItem> items_;
};

}  // namespace

std::unique_ptr<Source> NewFeedSource(client::Client& c, bool saved, std::string tag) {
  return std::make_unique<feedSource>(c, saved, std::move(tag));
}

int64_t feedID(const domain::FeedItem& a) {
  uint64_t h = 14695981039346656037ull;
  auto add = [&h](std::string_view s) {
    for (unsigned char b : s) {
      h ^= b;
      h *= 1099511628211ull;
    }
  };
  if (!a.guid.empty()) {
    add(a.guid);
  } else {
    add(a.url);
    add(a.title);
  }
  return static_cast<int64_t>(h & ~(uint64_t{1} << 63));
}

Item feedRow(const domain::FeedItem& a) {
  Item item;
  item.ID = feedID(a);
  item.Title = visible(a.title);
  if (std::string sub = htmlToText(a.summary); base::RuneCount(sub) >= kMinSub) {
    item.Sub = visible(sub);
  }
  item.Meta = visible(a.source_title);
  if (a.published_at) {
    if (!item.Meta.empty()) {
      item.Meta += "  ";
    }
    item.Meta += age(*a.published_at);
  }
  if (a.tags) {
    for (const auto& tag : *a.tags) {
      item.Tags.push_back(visible(tag));
    }
  }
  item.Done = a.is_read;
  item.Fav = a.is_favorite;
  return item;
}

domain::FeedItem savedArticle(const domain::FeedFavorite& f) {
  domain::FeedItem a;
  a.guid = f.guid;
  a.title = f.title;
  a.url = f.url;
  a.summary = f.summary;
  a.content = f.content;
  a.author = f.author;
  a.tags = f.tags;
  a.source_title = f.source_title;
  a.published_at = f.published_at;
  a.is_favorite = true;
  a.favorite_id = f.id;
  return a;
}

base::Json articleBody(const domain::FeedItem& a) {
  // Members in sorted order, as the service's other clients send them.
  base::Json body = base::Json::object();
  body["author"] = a.author;
  body["content"] = a.content;
  body["guid"] = a.guid;
  body["image_url"] = a.image_url;
  if (a.published_at) {
    body["published_at"] = a.published_at->Format();
  }
  if (a.source_id != 0) {
    body["source_id"] = a.source_id;
  }
  body["source_title"] = a.source_title;
  body["summary"] = a.summary;
  body["tags"] = a.tags ? base::Json(*a.tags) : base::Json(nullptr);
  body["title"] = a.title;
  body["url"] = a.url;
  return body;
}

std::string articleDetail(const domain::FeedItem& a, std::string_view text) {
  std::vector<std::string> parts;
  if (!a.source_title.empty()) {
    parts.push_back(visible(a.source_title));
  }
  if (!a.author.empty()) {
    parts.push_back(visible(a.author));
  }
  if (a.published_at) {
    const base::Calendar at = a.published_at->Local().Calendar();
    parts.push_back(fmt::format("{} {} {}", at.day, kMonths[at.month - 1], at.year));
  }
  std::string out;
  if (!parts.empty()) {
    out += kSubStyle.Render(base::Join(parts, "  ·  ")) + "\n";
  }
  out += kMetaStyle.Render(visible(a.url)) + "\n\n";
  if (text.empty()) {
    out += htmlToText(kNoteStyle.Render("(no text — press o to open it in a browser)"));
  } else {
    out += visible(htmlToText(text));
  }
  return out;
}

std::string htmlToText(std::string_view html) {
  std::string out = output::stripMarkup(html);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kEntities = {{
      {"&nbsp;", " "},
      {"&amp;", "&"},
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&quot;", "\""},
      {"&#39;", "'"},
      {"&rsquo;", "’"},
      {"&mdash;", "—"},
  }};
  for (const auto& [entity, text] : kEntities) {
    replaceAll(out, entity, text);
  }
  return trimmed(out);
}

}  // namespace tui
