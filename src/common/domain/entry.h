#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/time.h"
#include "domain/tag.h"

namespace domain {

inline constexpr std::string_view kKindNote = "note";
inline constexpr std::string_view kKindWord = "word";
inline constexpr std::string_view kKindGrammar = "grammar";
inline constexpr std::string_view kKindTodo = "todo";
// Every entry kind, in the order messages list them.
inline constexpr std::array<std::string_view, 4> kEntryKinds = {kKindNote, kKindWord, kKindGrammar,
                                                                kKindTodo};

// True when kind is one of kEntryKinds.
bool IsEntryKind(std::string_view kind);

// A content block of an entry; the client passes blocks through unread.
struct Block {
  int64_t id = 0;
  int64_t entry_id = 0;
  int position = 0;        // order within the entry
  std::string block_type;  // "text", "drawing" or "image"
  base::RawJSON payload;   // any JSON; written as null when empty
  base::Time created_at;
  base::Time updated_at;

  base::Json ToJSON() const;
  static base::Result<Block> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("id", self.id);
    v("entry_id", self.entry_id);
    v("position", self.position);
    v("block_type", self.block_type);
    v("payload", self.payload);
    v("created_at", self.created_at);
    v("updated_at", self.updated_at);
  }

  friend bool operator==(const Block&, const Block&) = default;
};

// One captured item.
struct Entry {
  int64_t id = 0;
  std::optional<int64_t> folder_id;  // nullopt (null) outside any folder
  std::string kind;                  // one of kEntryKinds
  std::string title;
  base::RawJSON payload;  // kind-specific content, written back unchanged; null when empty
  std::string plain_text;
  bool is_favorite = false;
  bool is_done = false;
  base::Time created_at;
  base::Time updated_at;
  std::vector<EntryTag> tags;  // left out of JSON when empty
  std::vector<Block> blocks;   // left out of JSON when empty

  base::Json ToJSON() const;
  static base::Result<Entry> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("id", self.id);
    v("folder_id", self.folder_id);
    v("kind", self.kind);
    v("title", self.title);
    v("payload", self.payload);
    v("plain_text", self.plain_text);
    v("is_favorite", self.is_favorite);
    v("is_done", self.is_done);
    v("created_at", self.created_at);
    v("updated_at", self.updated_at);
    v("tags", self.tags);
    v("blocks", self.blocks);
  }

  friend bool operator==(const Entry&, const Entry&) = default;
};

// Where a search matched inside an entry's text: the words around the match.
struct Occurrence {
  std::string snippet;  // "…" where the text was cut

  base::Json ToJSON() const;
  static base::Result<Occurrence> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("snippet", self.snippet);
  }

  friend bool operator==(const Occurrence&, const Occurrence&) = default;
};

// One answer of the full-text search.
struct EntryHit {
  int64_t id = 0;
  std::string kind;
  std::string title;
  std::string lead;  // the start of the entry's text
  // Where the text (not only the title) matched; the service always sends a list.
  std::optional<std::vector<Occurrence>> occurrences;

  base::Json ToJSON() const;
  static base::Result<EntryHit> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("id", self.id);
    v("kind", self.kind);
    v("title", self.title);
    v("lead", self.lead);
    v("occurrences", self.occurrences);
  }

  friend bool operator==(const EntryHit&, const EntryHit&) = default;
};

// One page of a list answer: the rows, and the number of matches over all pages.
template <typename T>
struct Page {
  std::vector<T> items;
  int64_t total = 0;

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("items", self.items, base::kKeepEmpty);
    v("total", self.total);
  }

  friend bool operator==(const Page&, const Page&) = default;
};

}  // namespace domain
