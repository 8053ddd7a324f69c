#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "domain/codec.h"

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

  friend bool operator==(const FeedItem&, const FeedItem&) = default;
};

// A saved article.
struct FeedFavorite {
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
  base::Time created_at;

  base::Json ToJSON() const;
  static base::Result<FeedFavorite> FromJSON(const base::Json& v);

  friend bool operator==(const FeedFavorite&, const FeedFavorite&) = default;
};

// A read mark on an article.
struct FeedRead {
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
  base::Time read_at;

  base::Json ToJSON() const;
  static base::Result<FeedRead> FromJSON(const base::Json& v);

  friend bool operator==(const FeedRead&, const FeedRead&) = default;
};

// A source whose fetch failed, with the failure's text.
struct FeedFetchError {
  int64_t source_id = 0;
  std::string title;
  std::string error;

  base::Json ToJSON() const;
  static base::Result<FeedFetchError> FromJSON(const base::Json& v);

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

  friend bool operator==(const FeedStream&, const FeedStream&) = default;
};

}  // namespace domain
