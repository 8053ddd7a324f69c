/*
 * Stores a user's feed subscriptions, the articles each fetch brings, and per-user saved copies
 * (favorites) and read marks of articles. CreateFeedSource and SaveFeedFetch write fetched items
 * through upsertArticles, which keys each article with FeedItemKey and trims each source to
 * kMaxArticlesPerSource. ListFeedItems reads articles back newest first, in pages continued by a
 * hex cursor, and joins in the latest favorite and read mark sharing the article's item key.
 * Favorites and read marks both go through saveCopy, which finds an existing copy by user, item
 * key and source, so saving the same article again renews that copy instead of adding one. Writes
 * of more than one statement run inside a Transaction that is committed only after every step
 * succeeded.
 */
#include "kivod/store/feeds.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include <fmt/format.h>

#include "base/json.h"
#include "kivod/store/columns.h"

namespace kivod {
namespace {

constexpr const char* kSourceNotFound = "feed source not found";
constexpr const char* kFavoriteNotFound = "favorite not found";
constexpr const char* kReadNotFound = "read mark not found";

// 64-bit FNV-1a: enough to tell apart the undated, unaddressed articles of one feed.
uint64_t fnv1a(std::string_view data, uint64_t h = 14695981039346656037ull) {
  for (unsigned char c : data) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Absent stays absent, so that optionalInt binds it as SQL NULL.
std::optional<int64_t> millisOf(const std::optional<base::Time>& t) {
  if (!t) {
    return std::nullopt;
  }
  return UnixMillis(t->ToSystem());
}

// Maps an absent value to SQL NULL, which the COALESCE and IS clauses below rely on.
Param optionalInt(const std::optional<int64_t>& v) {
  if (!v) {
    return nullptr;
  }
  return *v;
}

// Tags are stored as one compact JSON array, which the SQL tag filters read back through
// json_each.
std::string tagsText(const std::vector<std::string>& tags) {
  base::Json list = base::Json::array();
  for (const auto& t : tags) {
    list.push_back(t);
  }
  return base::EncodeCompact(list);
}

// The tags of a JSON text that tagsText wrote; an unreadable text gives none.
std::vector<std::string> parseTags(const std::string& text) {
  std::vector<std::string> out;
  auto v = base::Decode(text);
  // A failed decode and a non-array both give no tags rather than an error.
  if (!v || !v->is_array()) {
    return out;
  }
  for (const auto& item : *v) {
    // Non-string items are dropped, so a mixed array keeps only its strings.
    if (item.is_string()) {
      out.push_back(item.get<std::string>());
    }
  }
  return out;
}

// The columns that readSource reads: the source's stored fields, then its tags.
const std::string& sourceColumns() {
  // Built once. The order must match readSource: ColumnList's fields first, then the tags text at
  // the index ReadRow returns.
  static const std::string columns = ColumnList<domain::FeedSource>("s") + ", s.tags";
  return columns;
}

domain::FeedSource readSource(const Statement& stmt) {
  domain::FeedSource src;
  // ReadRow returns the index of the first column after the fields it read.
  int col = ReadRow(stmt, 0, src);
  src.tags = parseTags(stmt.Text(col));
  return src;
}

// The columns that readSaved<T> reads: T's stored fields, then its tags (NULL for none).
template <typename T>
const std::string& savedColumns() {
  // Each T gets its own static column list, built on first use.
  static const std::string columns = ColumnList<T>("f") + ", f.tags";
  return columns;
}

template <typename T>
T readSaved(const Statement& stmt) {
  T rec;
  int col = ReadRow(stmt, 0, rec);
  // A NULL tags column, which saveCopy writes when the article had no tags, leaves rec.tags as
  // constructed.
  if (!stmt.IsNull(col)) {
    rec.tags = parseTags(stmt.Text(col));
  }
  return rec;
}

base::Result<domain::FeedSource> getSource(Database& db, int64_t user_id, int64_t id) {
  // No row, whether missing or another user's, becomes the kSourceNotFound refusal.
  return OnlyRecord(ReadRecords(db.Query("SELECT " + sourceColumns() +
                                             " FROM feed_sources s WHERE s.id = ?1 AND "
                                             "s.user_id = ?2",
                                         {id, user_id}),
                                readSource, [](domain::FeedSource&) { return base::Ok(); }),
                    kSourceNotFound);
}

// Stores the fetch's articles, oldest listed first, so that articles of one fetch without a
// date keep the feed's order in the stream (the later id is shown first).
base::Status upsertArticles(Database& db, int64_t user_id, int64_t source_id,
                            const std::vector<domain::FeedItem>& items, Time now) {
  // One timestamp for the whole fetch, so undated articles tie on sort_at and are ordered by id
  // alone.
  const int64_t at = UnixMillis(now);
  // Walking from the end gives the feed's first-listed article the highest id, and the stream (id
  // DESC on ties) shows it first.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const domain::FeedItem& a = *it;
    std::string key = FeedItemKey(a);
    auto published = millisOf(a.published_at);
    // sort_at is set only on insert (published time, else fetch time); the conflict branch leaves
    // sort_at and fetched_at, so a refetched article keeps its place even if its date changes.
    KIVO_TRY(db.Run(
        "INSERT INTO feed_articles (source_id, user_id, item_key, guid, title, url, summary, "
        "content, author, image_url, published_at, sort_at, fetched_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, COALESCE(?11, ?12), ?12, ?12) "
        "ON CONFLICT (source_id, item_key) DO UPDATE SET guid = excluded.guid, "
        "title = excluded.title, url = excluded.url, summary = excluded.summary, "
        "content = excluded.content, author = excluded.author, image_url = excluded.image_url, "
        "published_at = excluded.published_at, updated_at = excluded.updated_at",
        {source_id, user_id, key, a.guid, a.title, a.url, a.summary, a.content, a.author,
         a.image_url, optionalInt(published), at}));
  }
  // The oldest articles past the limit go; saved copies and read marks are kept apart.
  return db.Run(
      "DELETE FROM feed_articles WHERE source_id = ?1 AND user_id = ?2 AND id NOT IN ("
      "  SELECT id FROM feed_articles WHERE source_id = ?1 AND user_id = ?2"
      "  ORDER BY sort_at DESC, id DESC LIMIT ?3)",
      {source_id, user_id, kMaxArticlesPerSource});
}

// The source id the client named, when it is one of the user's sources.
base::Result<std::optional<int64_t>> ownSource(Database& db, int64_t user_id, int64_t source_id) {
  // Ids of 0 or below mean no source, with no query made.
  if (source_id <= 0) {
    return std::optional<int64_t>();
  }
  KIVO_ASSIGN_OR_RETURN(
      auto n, CountRows(db, "SELECT count(*) FROM feed_sources WHERE id = ?1 AND user_id = ?2",
                        {source_id, user_id}));
  // An id that is missing or belongs to another user is dropped, and the copy is saved without a
  // source.
  return n > 0 ? std::optional<int64_t>(source_id) : std::nullopt;
}

// Saves the article into table (feed_favorites or feed_reads, whose time column is
// time_column), or renews the copy the user already has of it; the copy's id.
base::Result<int64_t> saveCopy(Database& db, std::string_view table, std::string_view time_column,
                               int64_t user_id, const domain::FeedItem& a, Time now) {
  // source is empty when the article's source_id is not one of the user's.
  KIVO_ASSIGN_OR_RETURN(auto source, ownSource(db, user_id, a.source_id));
  std::string key = FeedItemKey(a);
  // tags must outlive tags_param, which only views it; without article tags the column gets NULL.
  std::string tags = a.tags ? tagsText(*a.tags) : std::string();
  Param tags_param = a.tags ? Param(std::string_view(tags)) : Param(nullptr);
  auto published = millisOf(a.published_at);
  // The table and column names are joined into the SQL text; they are only ever the fixed names
  // passed in this file.
  const std::string t(table);
  const std::string time_col(time_column);
  // "source_id IS ?3" matches NULL to NULL, which "=" would not, so copies without a source are
  // found too; with several matches the oldest id wins.
  KIVO_ASSIGN_OR_RETURN(
      auto existing,
      db.QueryFirst("SELECT id FROM " + t +
                        " WHERE user_id = ?1 AND item_key = ?2 AND source_id IS ?3 "
                        "ORDER BY id LIMIT 1",
                    {user_id, key, optionalInt(source)}, [](Statement& s) { return s.Int(0); }));
  if (existing) {
    // Renews the copy's content and its time column; user, source and item key stay as they are.
    KIVO_TRY(db.Run(
        "UPDATE " + t +
            " SET source_title = ?1, tags = ?2, guid = ?3, title = ?4, url = ?5, "
            "summary = ?6, content = ?7, image_url = ?8, author = ?9, "
            "published_at = ?10, " +
            time_col + " = ?11 WHERE id = ?12 AND user_id = ?13",
        {a.source_title, tags_param, a.guid, a.title, a.url, a.summary, a.content, a.image_url,
         a.author, optionalInt(published), UnixMillis(now), *existing, user_id}));
    return *existing;
  }
  KIVO_TRY(db.Run(
      "INSERT INTO " + t +
          " (user_id, source_id, item_key, source_title, tags, guid, title, url, "
          "summary, content, image_url, author, published_at, " +
          time_col + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
      {user_id, optionalInt(source), key, a.source_title, tags_param, a.guid, a.title, a.url,
       a.summary, a.content, a.image_url, a.author, optionalInt(published), UnixMillis(now)}));
  // The id of the copy just inserted.
  return db.LastInsertID();
}

template <typename T>
base::Result<T> getCopy(Database& db, std::string_view table, int64_t user_id, int64_t id,
                        const char* not_found) {
  // No row becomes the refusal with the not_found message the caller passes.
  return OnlyRecord(
      ReadRecords(db.Query("SELECT " + savedColumns<T>() + " FROM " + std::string(table) +
                               " f WHERE f.id = ?1 AND f.user_id = ?2",
                           {id, user_id}),
                  readSaved<T>, [](T&) { return base::Ok(); }),
      not_found);
}

}  // namespace

// Two fixed-width lowercase hex fields: time 1 and id 2 give "0000000000000001" followed by
// "0000000000000002". A negative time is written as its unsigned 64-bit form.
std::string EncodeFeedCursor(const FeedCursor& cursor) {
  return fmt::format("{:016x}{:016x}", static_cast<uint64_t>(cursor.time),
                     static_cast<uint64_t>(cursor.id));
}

std::optional<FeedCursor> DecodeFeedCursor(std::string_view text) {
  // Anything but exactly 32 characters is rejected before parsing.
  if (text.size() != 32) {
    return std::nullopt;
  }
  uint64_t parts[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    std::string_view hex = text.substr(static_cast<size_t>(i) * 16, 16);
    for (char c : hex) {
      // Only the lowercase digits EncodeFeedCursor writes are accepted, so from_chars always reads
      // all sixteen digits, which fit in 64 bits.
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
        return std::nullopt;
      }
    }
    std::from_chars(hex.data(), hex.data() + hex.size(), parts[i], 16);
  }
  // Casting back restores a negative time written as unsigned.
  FeedCursor out{static_cast<int64_t>(parts[0]), static_cast<int64_t>(parts[1])};
  // A cursor whose id is 0 or negative is rejected.
  if (out.id <= 0) {
    return std::nullopt;
  }
  return out;
}

// The guid is preferred, then the url; only articles with neither get a hash, which fnv1a keeps
// apart within one feed.
std::string FeedItemKey(const domain::FeedItem& item) {
  if (!item.guid.empty()) {
    return "guid:" + item.guid;
  }
  if (!item.url.empty()) {
    return "url:" + item.url;
  }
  // Lengths first, so that moving text from the title into the summary changes the hash.
  std::string data = fmt::format("{}:{}:{}", item.title.size(), item.summary.size(),
                                 millisOf(item.published_at).value_or(0));
  data += item.title;
  data += item.summary;
  return fmt::format("hash:{:016x}", fnv1a(data));
}

// Sources come in id order, each with its tags parsed.
base::Result<std::vector<domain::FeedSource>> ListFeedSources(Database& db, int64_t user_id) {
  return ReadRecords(db.Query("SELECT " + sourceColumns() +
                                  " FROM feed_sources s WHERE s.user_id = ?1 ORDER BY s.id",
                              {user_id}),
                     readSource, [](domain::FeedSource&) { return base::Ok(); });
}

base::Result<bool> HasFeedSource(Database& db, int64_t user_id, std::string_view url) {
  KIVO_ASSIGN_OR_RETURN(
      auto n, CountRows(db, "SELECT count(*) FROM feed_sources WHERE user_id = ?1 AND url = ?2",
                        {user_id, url}));
  return n > 0;
}

base::Result<domain::FeedSource> CreateFeedSource(Database& db, int64_t user_id,
                                                  const NewFeedSource& source,
                                                  const FeedFetch& first, Time now) {
  KIVO_ASSIGN_OR_RETURN(auto tx, Transaction::Begin(db));
  const int64_t at = UnixMillis(now);
  std::string tags = tagsText(source.tags);
  // A uniqueness violation on this insert is reported as kConflict; every other failure is
  // returned as it is.
  auto st = db.Run(
      "INSERT INTO feed_sources (user_id, title, url, site_url, tags, etag, last_modified, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
      {user_id, source.title, source.url, first.site_url, tags, first.etag, first.last_modified,
       at});
  if (!st) {
    if (IsUniqueViolation(st.error())) {
      return Refuse(Refusal::kConflict, "already subscribed to this feed");
    }
    return st.error();
  }
  int64_t id = db.LastInsertID();
  // The first fetch's articles go into the same transaction as the source, before the commit.
  KIVO_TRY(upsertArticles(db, user_id, id, first.items, now));
  return CommitWith(tx, getSource(db, user_id, id));
}

base::Status DeleteFeedSource(Database& db, int64_t user_id, int64_t source_id) {
  // BeginChange refuses with kSourceNotFound when the source is not the user's.
  KIVO_ASSIGN_OR_RETURN(auto tx,
                        BeginChange(db, "feed_sources", user_id, source_id, kSourceNotFound));
  // Favorites outlive the source by losing their source id; read marks of the source are deleted.
  KIVO_TRY(
      db.Run("UPDATE feed_favorites SET source_id = NULL WHERE source_id = ?1 AND user_id = ?2",
             {source_id, user_id}));
  KIVO_TRY(
      db.Run("DELETE FROM feed_reads WHERE source_id = ?1 AND user_id = ?2", {source_id, user_id}));
  KIVO_TRY(db.Run("DELETE FROM feed_sources WHERE id = ?1 AND user_id = ?2", {source_id, user_id}));
  return tx.Commit();
}

// Every source of the user, in id order, with the etag and last_modified kept from its last fetch.
base::Result<std::vector<FeedTarget>> FeedTargets(Database& db, int64_t user_id) {
  std::vector<FeedTarget> out;
  KIVO_ASSIGN_OR_RETURN(
      auto stmt,
      db.Query("SELECT id, title, url, etag, last_modified FROM feed_sources WHERE user_id = ?1 "
               "ORDER BY id",
               {user_id}));
  KIVO_TRY(stmt.ForEach([&](Statement& s) {
    out.push_back(FeedTarget{s.Int(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4)});
  }));
  return out;
}

// Each user with at least one source, listed once, in id order.
base::Result<std::vector<int64_t>> FeedUsers(Database& db) {
  std::vector<int64_t> out;
  KIVO_ASSIGN_OR_RETURN(auto stmt,
                        db.Query("SELECT DISTINCT user_id FROM feed_sources ORDER BY user_id"));
  KIVO_TRY(stmt.ForEach([&](Statement& s) { out.push_back(s.Int(0)); }));
  return out;
}

base::Status SaveFeedFetch(Database& db, int64_t user_id, int64_t source_id, const FeedFetch& fetch,
                           Time now) {
  // An unchanged feed only clears a stored error; the condition skips the write when there is
  // none.
  if (fetch.not_modified) {
    return db.Run(
        "UPDATE feed_sources SET last_error = '' WHERE id = ?1 AND user_id = ?2 AND "
        "last_error != ''",
        {source_id, user_id});
  }
  KIVO_ASSIGN_OR_RETURN(auto tx, Transaction::Begin(db));
  KIVO_TRY(db.Run(
      "UPDATE feed_sources SET site_url = ?1, etag = ?2, last_modified = ?3, last_error = '' "
      "WHERE id = ?4 AND user_id = ?5",
      {fetch.site_url, fetch.etag, fetch.last_modified, source_id, user_id}));
  // No row changed means the source is gone; the articles are not stored and the transaction is
  // left uncommitted.
  if (db.Changes() == 0) {
    return base::Ok();  // unsubscribed while the fetch ran
  }
  KIVO_TRY(upsertArticles(db, user_id, source_id, fetch.items, now));
  return tx.Commit();
}

base::Status SaveFeedError(Database& db, int64_t user_id, int64_t source_id,
                           std::string_view message) {
  return db.Run("UPDATE feed_sources SET last_error = ?1 WHERE id = ?2 AND user_id = ?3",
                {message, source_id, user_id});
}

base::Result<domain::FeedStream> ListFeedItems(Database& db, int64_t user_id,
                                               const FeedQuery& query) {
  domain::FeedStream page;
  // A limit below 1 is raised to 1.
  const int64_t limit = std::max<int64_t>(query.limit, 1);
  Param tag = query.tag.empty() ? Param(nullptr) : Param(std::string_view(query.tag));
  Param after_time = query.cursor ? Param(query.cursor->time) : Param(nullptr);
  Param after_id = query.cursor ? Param(query.cursor->id) : Param(nullptr);

  // With ?2 NULL every article passes; otherwise the source's tags must hold that tag.
  constexpr std::string_view kTagFilter =
      "(?2 IS NULL OR EXISTS (SELECT 1 FROM json_each(s.tags) WHERE json_each.value = ?2))";
  // The total counts every article passing the tag filter, ignoring the cursor.
  KIVO_ASSIGN_OR_RETURN(
      auto total,
      CountRows(db,
                "SELECT count(*) FROM feed_articles a JOIN feed_sources s ON "
                "s.id = a.source_id AND s.user_id = a.user_id WHERE a.user_id = ?1 AND " +
                    std::string(kTagFilter),
                {user_id, tag}));
  page.total = total;

  // The columns follow FeedItem's stored fields (ReadRow), then the source's tags and the
  // article's place in the stream. A saved copy or read mark without a source id stands for
  // the article in whichever source it turns up.
  KIVO_ASSIGN_OR_RETURN(
      auto stmt,
      db.Query(
          "SELECT a.guid, a.title, a.url, a.summary, a.content, a.author, a.image_url, "
          "a.source_id, "
          "s.title, a.published_at, fav.id IS NOT NULL, fav.id, rd.id IS NOT NULL, rd.id, s.tags, "
          "a.sort_at, a.id "
          "FROM feed_articles a JOIN feed_sources s ON s.id = a.source_id AND s.user_id = "
          "a.user_id "
          "LEFT JOIN feed_favorites fav ON fav.id = (SELECT max(f.id) FROM feed_favorites f "
          "  WHERE f.user_id = a.user_id AND f.item_key = a.item_key "
          "  AND (f.source_id = a.source_id OR f.source_id IS NULL)) "
          "LEFT JOIN feed_reads rd ON rd.id = (SELECT max(r.id) FROM feed_reads r "
          "  WHERE r.user_id = a.user_id AND r.item_key = a.item_key "
          "  AND (r.source_id = a.source_id OR r.source_id IS NULL)) "
          "WHERE a.user_id = ?1 AND " +
              std::string(kTagFilter) +
              " AND (?3 IS NULL OR a.sort_at < ?3 OR (a.sort_at = ?3 AND a.id < ?4)) "
              "ORDER BY a.sort_at DESC, a.id DESC LIMIT ?5",
          {user_id, tag, after_time, after_id, limit + 1}));
  std::vector<domain::FeedItem> items;
  std::optional<FeedCursor> last;
  bool more = false;
  size_t bytes = 0;  // of the page's texts, which stops early at kMaxPageBytes
  KIVO_TRY(stmt.ForEach([&](Statement& s) {
    // Rows past the limit or once the byte budget is used only set more. The check comes before
    // adding, so a page always has one item and may pass kMaxPageBytes by its last item.
    if (static_cast<int64_t>(items.size()) == limit || bytes >= kMaxPageBytes) {
      more = true;
      return;
    }
    domain::FeedItem item;
    int col = ReadRow(s, 0, item);
    item.tags = parseTags(s.Text(col));
    // The cursor of the last item kept is built from sort_at and id, the two columns after the
    // source's tags.
    last = FeedCursor{s.Int(col + 1), s.Int(col + 2)};
    bytes += item.title.size() + item.summary.size() + item.content.size() + item.url.size();
    items.push_back(std::move(item));
  }));
  // next_cursor is set only when rows remain beyond this page.
  if (more && last) {
    page.next_cursor = EncodeFeedCursor(*last);
  }
  page.items = std::move(items);

  // Sources whose last fetch failed, listed on every page whatever the tag or cursor.
  std::vector<domain::FeedFetchError> errors;
  KIVO_ASSIGN_OR_RETURN(
      auto errs,
      db.Query(
          "SELECT id, title, last_error FROM feed_sources WHERE user_id = ?1 AND last_error != '' "
          "ORDER BY id",
          {user_id}));
  KIVO_TRY(errs.ForEach([&](Statement& s) {
    errors.push_back(domain::FeedFetchError{s.Int(0), s.Text(1), s.Text(2)});
  }));
  page.errors = std::move(errors);
  return page;
}

base::Result<domain::FeedFavorite> SaveFeedFavorite(Database& db, int64_t user_id,
                                                    const domain::FeedItem& article, Time now) {
  // Re-saving a favorite renews its created_at, which moves it to the top of ListFeedFavorites.
  KIVO_ASSIGN_OR_RETURN(auto tx, Transaction::Begin(db));
  KIVO_ASSIGN_OR_RETURN(auto id,
                        saveCopy(db, "feed_favorites", "created_at", user_id, article, now));
  return CommitWith(
      tx, getCopy<domain::FeedFavorite>(db, "feed_favorites", user_id, id, kFavoriteNotFound));
}

base::Result<std::vector<domain::FeedFavorite>> ListFeedFavorites(Database& db, int64_t user_id,
                                                                  std::string_view tag) {
  // An empty tag means no tag filter.
  Param tag_param = tag.empty() ? Param(nullptr) : Param(tag);
  return ReadRecords(
      db.Query("SELECT " + savedColumns<domain::FeedFavorite>() +
                   " FROM feed_favorites f WHERE f.user_id = ?1 AND (?2 IS NULL OR "
                   "EXISTS (SELECT 1 FROM json_each(f.tags) WHERE json_each.value = ?2)) "
                   "ORDER BY f.created_at DESC, f.id DESC",
               {user_id, tag_param}),
      readSaved<domain::FeedFavorite>, [](domain::FeedFavorite&) { return base::Ok(); });
}

base::Status DeleteFeedFavorite(Database& db, int64_t user_id, int64_t id) {
  return DeleteOwned(db, "feed_favorites", user_id, id, kFavoriteNotFound);
}

base::Result<domain::FeedRead> MarkFeedRead(Database& db, int64_t user_id,
                                            const domain::FeedItem& article, Time now) {
  KIVO_ASSIGN_OR_RETURN(auto tx, Transaction::Begin(db));
  // Marking again renews read_at on the existing mark instead of adding a second one.
  KIVO_ASSIGN_OR_RETURN(auto id, saveCopy(db, "feed_reads", "read_at", user_id, article, now));
  return CommitWith(tx, getCopy<domain::FeedRead>(db, "feed_reads", user_id, id, kReadNotFound));
}

base::Status DeleteFeedRead(Database& db, int64_t user_id, int64_t id) {
  return DeleteOwned(db, "feed_reads", user_id, id, kReadNotFound);
}

}  // namespace kivod
