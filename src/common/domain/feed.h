#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "base/time.h"

// Feed tags are free words for grouping sources, never notebook tag ids.
namespace domain {

// A subscribed feed.
struct FeedSource {
  int64_t id = 0;
  std::string title;
  std::string url;                               // the feed's address
  std::string site_url;                          // the web site's address
  std::optional<std::vector<std::string>> tags;  // nullopt is null
  base::Time created_at;
  base::Time updated_at;

  base::Json ToJSON() const;
  static base::Result<FeedSource> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("id", self.id);
    v("title", self.title);
    v("url", self.url);
    v("site_url", self.site_url);
    v("tags", self.tags);
    v("created_at", self.created_at);
    v("updated_at", self.updated_at);
  }

  friend bool operator==(const FeedSource&, const FeedSource&) = default;
};

// One article of the feed stream.
struct FeedItem {
  std::string guid;  // the article's identity within its feed
  std::string title;
  std::string url;
  std::string summary;  // may hold HTML
  std::string content;  // may hold HTML
  std::string author;
  std::string image_url;
  std::optional<std::vector<std::string>> tags;  // the source's tags; nullopt is null
  int64_t source_id = 0;
  std::string source_title;
  std::optional<base::Time> published_at;  // nullopt (null) when unknown
  bool is_favorite = false;
  std::optional<int64_t> favorite_id;  // the FeedFavorite; left out of JSON when absent
  bool is_read = false;
  std::optional<int64_t> read_id;  // the FeedRead; left out of JSON when absent

  base::Json ToJSON() const;
  static base::Result<FeedItem> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("guid", self.guid);
    v("title", self.title);
    v("url", self.url);
    v("summary", self.summary);
    v("content", self.content);
    v("author", self.author);
    v("image_url", self.image_url);
    v("tags", self.tags);
    v("source_id", self.source_id);
    v("source_title", self.source_title);
    v("published_at", self.published_at);
    v("is_favorite", self.is_favorite);
    v("favorite_id", self.favorite_id, base::kOmitEmpty);
    v("is_read", self.is_read);
    v("read_id", self.read_id, base::kOmitEmpty);
  }

  friend bool operator==(const FeedItem&, const FeedItem&) = default;
};

// An article kept by the user: what FeedFavorite and FeedRead share.
struct FeedSaved {
  int64_t id = 0;
  std::optional<int64_t> source_id;  // nullopt is null
  std::string source_title;
  std::optional<std::vector<std::string>> tags;  // nullopt is null
  std::string guid;
  std::string title;
  std::string url;
  std::string summary;
  std::string content;
  std::string image_url;
  std::string author;
  std::optional<base::Time> published_at;  // nullopt is null

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("id", self.id);
    v("source_id", self.source_id);
    v("source_title", self.source_title);
    v("tags", self.tags);
    v("guid", self.guid);
    v("title", self.title);
    v("url", self.url);
    v("summary", self.summary);
    v("content", self.content);
    v("image_url", self.image_url);
    v("author", self.author);
    v("published_at", self.published_at);
  }

  friend bool operator==(const FeedSaved&, const FeedSaved&) = default;
};

// A saved article.
struct FeedFavorite : FeedSaved {
  base::Time created_at;

  base::Json ToJSON() const;
  static base::Result<FeedFavorite> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    FeedSaved::Fields(self, v);
    v("created_at", self.created_at);
  }

  friend bool operator==(const FeedFavorite&, const FeedFavorite&) = default;
};

// A read mark on an article.
struct FeedRead : FeedSaved {
  base::Time read_at;

  base::Json ToJSON() const;
  static base::Result<FeedRead> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    FeedSaved::Fields(self, v);
    v("read_at", self.read_at);
  }

  friend bool operator==(const FeedRead&, const FeedRead&) = default;
};

// A source whose fetch failed, with the failure's text.
struct FeedFetchError {
  int64_t source_id = 0;
  std::string title;
  std::string error;

  base::Json ToJSON() const;
  static base::Result<FeedFetchError> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("source_id", self.source_id);
    v("title", self.title);
    v("error", self.error);
  }

  friend bool operator==(const FeedFetchError&, const FeedFetchError&) = default;
};

// One page of the inbox.
struct FeedStream {
  std::optional<std::vector<FeedItem>> items;         // nullopt is null
  std::optional<std::vector<FeedFetchError>> errors;  // nullopt is null
  int64_t total = 0;                                  // articles in the whole stream
  std::string next_cursor;  // empty at the end; left out of JSON when empty

  // True when another page follows.
  bool HasMore() const { return !next_cursor.empty(); }
  base::Json ToJSON() const;
  static base::Result<FeedStream> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("items", self.items);
    v("errors", self.errors);
    v("total", self.total);
    v("next_cursor", self.next_cursor, base::kOmitEmpty);
  }

  friend bool operator==(const FeedStream&, const FeedStream&) = default;
};

}  // namespace domain
