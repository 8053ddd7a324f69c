#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "domain/feed.h"
#include "kivod/store/clock.h"
#include "kivod/store/database.h"
#include "kivod/store/records.h"

// The user's feed reader: subscribed sources, the articles fetched from them, saved copies
// (favourites, which outlive their source) and read marks. An article is known within its
// source by its key (FeedItemKey); fetching it again updates it in place. Functions fail with
// a Refusal (records.h) where they say so, otherwise only with a database error.
namespace kivod {

// What the refresh needs of one source: where to fetch it and the validators of the last
// successful fetch, for a conditional GET.
struct FeedTarget {
  int64_t id = 0;
  std::string title;
  std::string url;
  std::string etag;
  std::string last_modified;
};

// Articles kept of one source: storing more drops the oldest (by stream order).
inline constexpr int64_t kMaxArticlesPerSource = 2000;

// What one successful fetch of a source brought.
struct FeedFetch {
  bool not_modified = false;  // a 304: nothing else is read
  std::string site_url;
  std::vector<domain::FeedItem> items;  // the feed's order, newest first as feeds list them
  std::string etag;
  std::string last_modified;
};

// A new subscription, its address and title already checked.
struct NewFeedSource {
  std::string url;
  std::string title;
  std::vector<std::string> tags;
};

// Where a page of the stream starts: after the article at (time, id) in stream order.
struct FeedCursor {
  int64_t time = 0;  // Unix milliseconds
  int64_t id = 0;

  friend bool operator==(const FeedCursor&, const FeedCursor&) = default;
};

// The cursor as an opaque text for clients, and back; nullopt for a text no
// EncodeFeedCursor made. Never fail.
std::string EncodeFeedCursor(const FeedCursor& cursor);
std::optional<FeedCursor> DecodeFeedCursor(std::string_view text);

// The identity of an article within its source: its guid, else its address, else a hash of
// its title, summary and publication time (to the millisecond). Never fails.
std::string FeedItemKey(const domain::FeedItem& item);

// The user's sources by id, tags always a list.
base::Result<std::vector<domain::FeedSource>> ListFeedSources(Database& db, int64_t user_id);

// True when the user subscribes to url already.
base::Result<bool> HasFeedSource(Database& db, int64_t user_id, std::string_view url);

// Subscribes and stores what the first fetch brought, in one transaction. Fails with
// kConflict "already subscribed to this feed" when the user has a source of that address.
base::Result<domain::FeedSource> CreateFeedSource(Database& db, int64_t user_id,
                                                  const NewFeedSource& source,
                                                  const FeedFetch& first, Time now);

// Unsubscribes: the source's articles and read marks go, saved copies stay and lose their
// source id. kNotFound "feed source not found".
base::Status DeleteFeedSource(Database& db, int64_t user_id, int64_t source_id);

// The user's sources as the refresh fetches them, by id.
base::Result<std::vector<FeedTarget>> FeedTargets(Database& db, int64_t user_id);

// The users who subscribe to at least one source, by id.
base::Result<std::vector<int64_t>> FeedUsers(Database& db);

// Stores a successful fetch of the source: its articles inserted or updated in place, its
// validators kept and its last error cleared, in one transaction. A 304 only clears the
// error. A source deleted meanwhile is no error: nothing is stored.
base::Status SaveFeedFetch(Database& db, int64_t user_id, int64_t source_id, const FeedFetch& fetch,
                           Time now);

// Records the failure of the last fetch of the source (shown in the stream's errors until a
// fetch succeeds). A source deleted meanwhile is no error.
base::Status SaveFeedError(Database& db, int64_t user_id, int64_t source_id,
                           std::string_view message);

// Which page of the stream to read.
struct FeedQuery {
  int64_t limit = 30;
  std::string tag;                   // only sources with this tag; empty for all
  std::optional<FeedCursor> cursor;  // nullopt for the first page
};

// One page of the user's stream, newest first (publication time, else the time the article
// was first fetched; then id), with the errors of each source's last fetch and the number of
// articles in the whole stream. A page holds query.limit articles at most and stops after the
// one whose texts reach kMaxPageBytes (records.h); the next cursor is set when more follow.
base::Result<domain::FeedStream> ListFeedItems(Database& db, int64_t user_id,
                                               const FeedQuery& query);

// Saves a copy of the article as the client sends it (source_id kept only when it names one
// of the user's sources); saving the same article again updates the copy and returns it.
base::Result<domain::FeedFavorite> SaveFeedFavorite(Database& db, int64_t user_id,
                                                    const domain::FeedItem& article, Time now);

// The user's saved copies, newest first; with a tag only those carrying it.
base::Result<std::vector<domain::FeedFavorite>> ListFeedFavorites(Database& db, int64_t user_id,
                                                                  std::string_view tag);

// Deletes a saved copy; kNotFound "favorite not found".
base::Status DeleteFeedFavorite(Database& db, int64_t user_id, int64_t id);

// Marks the article read (again: the existing mark, its time renewed).
base::Result<domain::FeedRead> MarkFeedRead(Database& db, int64_t user_id,
                                            const domain::FeedItem& article, Time now);

// Deletes a read mark; kNotFound "read mark not found".
base::Status DeleteFeedRead(Database& db, int64_t user_id, int64_t id);

}  // namespace kivod
