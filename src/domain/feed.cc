/*
 * Converts the feed records (sources, stream articles, saved and read articles, fetch errors and
 * stream pages) to and from JSON objects. FeedFavorite and FeedRead share their common keys
 * through writeSaved and readSaved, then each adds its own time key, and FromJSON calls Finish
 * only after that key. Lists declared as optional go through ListJSON and the optional ReadList,
 * so null and [] stay distinct across a round trip. Keys written only when set are favorite_id,
 * read_id and next_cursor.
 */
#include "domain/feed.h"

#include "domain/codec.h"

namespace domain {
namespace {

// FeedFavorite and FeedRead share every key but the last time.
template <typename T>
void writeSaved(const T& s, base::Json& j) {
  j["id"] = s.id;
  j["source_id"] = NullableJSON(s.source_id);
  j["source_title"] = s.source_title;
  // nullopt becomes null and an empty vector becomes [], so a source with no tags and one with an
  // empty tag list stay apart.
  j["tags"] = ListJSON(s.tags);
  j["guid"] = s.guid;
  j["title"] = s.title;
  j["url"] = s.url;
  j["summary"] = s.summary;
  j["content"] = s.content;
  j["image_url"] = s.image_url;
  j["author"] = s.author;
  // An unknown publish time is written as null, not as a zero time.
  j["published_at"] = NullableJSON(s.published_at);
}

// Reads into the caller's Reader without calling Finish, so the caller can read its own time key
// before Finish checks the whole object.
template <typename T>
void readSaved(base::Reader& r, T& s) {
  r.Int64("id", s.id);
  r.OptInt64("source_id", s.source_id);
  r.String("source_title", s.source_title);
  // The optional overload: a missing or null key leaves tags nullopt, while [] gives an empty
  // vector.
  ReadList(r, "tags", s.tags);
  r.String("guid", s.guid);
  r.String("title", s.title);
  r.String("url", s.url);
  r.String("summary", s.summary);
  r.String("content", s.content);
  r.String("image_url", s.image_url);
  r.String("author", s.author);
  r.OptTime("published_at", s.published_at);
}

}  // namespace

base::Json FeedSource::ToJSON() const {
  base::Json j = base::Json::object();
  j["id"] = id;
  j["title"] = title;
  j["url"] = url;
  j["site_url"] = site_url;
  j["tags"] = ListJSON(tags);
  j["created_at"] = TimeJSON(created_at);
  j["updated_at"] = TimeJSON(updated_at);
  return j;
}

base::Result<FeedSource> FeedSource::FromJSON(const base::Json& v) {
  FeedSource s;
  base::Reader r(v, "FeedSource");
  r.Int64("id", s.id);
  r.String("title", s.title);
  r.String("url", s.url);
  r.String("site_url", s.site_url);
  ReadList(r, "tags", s.tags);
  r.Time("created_at", s.created_at);
  r.Time("updated_at", s.updated_at);
  KIVO_TRY(r.Finish());
  return s;
}

base::Json FeedItem::ToJSON() const {
  base::Json j = base::Json::object();
  j["guid"] = guid;
  j["title"] = title;
  j["url"] = url;
  j["summary"] = summary;
  j["content"] = content;
  j["author"] = author;
  j["image_url"] = image_url;
  j["tags"] = ListJSON(tags);
  // Unlike the saved records, an article in the stream always has a source, so source_id is
  // written as a number and never as null.
  j["source_id"] = source_id;
  j["source_title"] = source_title;
  j["published_at"] = NullableJSON(published_at);
  j["is_favorite"] = is_favorite;
  // Written only when set, so an article that is not a favorite has no favorite_id key at all,
  // rather than a null one.
  if (favorite_id) {
    j["favorite_id"] = *favorite_id;
  }
  j["is_read"] = is_read;
  if (read_id) {
    j["read_id"] = *read_id;
  }
  return j;
}

base::Result<FeedItem> FeedItem::FromJSON(const base::Json& v) {
  FeedItem it;
  base::Reader r(v, "FeedItem");
  r.String("guid", it.guid);
  r.String("title", it.title);
  r.String("url", it.url);
  r.String("summary", it.summary);
  r.String("content", it.content);
  r.String("author", it.author);
  r.String("image_url", it.image_url);
  ReadList(r, "tags", it.tags);
  r.Int64("source_id", it.source_id);
  r.String("source_title", it.source_title);
  r.OptTime("published_at", it.published_at);
  r.Bool("is_favorite", it.is_favorite);
  r.OptInt64("favorite_id", it.favorite_id);
  r.Bool("is_read", it.is_read);
  r.OptInt64("read_id", it.read_id);
  KIVO_TRY(r.Finish());
  return it;
}

base::Json FeedFavorite::ToJSON() const {
  base::Json j = base::Json::object();
  // The shared keys come first; created_at is the one key FeedFavorite adds, as read_at is for
  // FeedRead.
  writeSaved(*this, j);
  j["created_at"] = TimeJSON(created_at);
  return j;
}

base::Result<FeedFavorite> FeedFavorite::FromJSON(const base::Json& v) {
  FeedFavorite f;
  base::Reader r(v, "FeedFavorite");
  readSaved(r, f);
  r.Time("created_at", f.created_at);
  KIVO_TRY(r.Finish());
  return f;
}

base::Json FeedRead::ToJSON() const {
  base::Json j = base::Json::object();
  writeSaved(*this, j);
  j["read_at"] = TimeJSON(read_at);
  return j;
}

base::Result<FeedRead> FeedRead::FromJSON(const base::Json& v) {
  FeedRead f;
  base::Reader r(v, "FeedRead");
  readSaved(r, f);
  r.Time("read_at", f.read_at);
  KIVO_TRY(r.Finish());
  return f;
}

base::Json FeedFetchError::ToJSON() const {
  base::Json j = base::Json::object();
  j["source_id"] = source_id;
  j["title"] = title;
  j["error"] = error;
  return j;
}

base::Result<FeedFetchError> FeedFetchError::FromJSON(const base::Json& v) {
  FeedFetchError e;
  base::Reader r(v, "FeedFetchError");
  r.Int64("source_id", e.source_id);
  r.String("title", e.title);
  r.String("error", e.error);
  KIVO_TRY(r.Finish());
  return e;
}

base::Json FeedStream::ToJSON() const {
  base::Json j = base::Json::object();
  // ArrayJSON writes each FeedItem through its own ToJSON; a page with no list is null, an empty
  // page is [].
  j["items"] = ListJSON(items);
  j["errors"] = ListJSON(errors);
  j["total"] = total;
  // Left out on the last page; HasMore relies on the same empty-string rule.
  if (!next_cursor.empty()) {
    j["next_cursor"] = next_cursor;
  }
  return j;
}

base::Result<FeedStream> FeedStream::FromJSON(const base::Json& v) {
  FeedStream s;
  base::Reader r(v, "FeedStream");
  ReadList(r, "items", s.items);
  ReadList(r, "errors", s.errors);
  r.Int64("total", s.total);
  r.String("next_cursor", s.next_cursor);
  KIVO_TRY(r.Finish());
  return s;
}

}  // namespace domain
