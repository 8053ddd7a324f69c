/*
 * Converts entries and their content blocks to and from JSON objects. ToJSON writes every scalar
 * key, with times as RFC 3339 text through TimeJSON. It writes tags and blocks only when they are
 * non-empty. FromJSON reads each key through one base::Reader and lets Finish turn any read
 * failure into the returned error.
 */
#include "domain/entry.h"

#include <algorithm>

#include "domain/codec.h"

namespace domain {

// Linear search over kEntryKinds with exact comparison, so "Note" is not a kind when "note" is.
bool IsEntryKind(std::string_view kind) {
  return std::find(kEntryKinds.begin(), kEntryKinds.end(), kind) != kEntryKinds.end();
}

base::Json Block::ToJSON() const {
  base::Json j = base::Json::object();
  j["id"] = id;
  j["entry_id"] = entry_id;
  j["position"] = position;
  j["block_type"] = block_type;
  j["payload"] = base::ToJson(payload);
  j["created_at"] = TimeJSON(created_at);
  j["updated_at"] = TimeJSON(updated_at);
  return j;
}

base::Result<Block> Block::FromJSON(const base::Json& v) {
  Block b;
  base::Reader r(v, "Block");
  r.Int64("id", b.id);
  r.Int64("entry_id", b.entry_id);
  r.Int("position", b.position);
  r.String("block_type", b.block_type);
  r.Raw("payload", b.payload);
  r.Time("created_at", b.created_at);
  r.Time("updated_at", b.updated_at);
  // The reads above are not checked one by one; Finish is where their failures surface and make
  // FromJSON fail.
  KIVO_TRY(r.Finish());
  return b;
}

base::Json Entry::ToJSON() const {
  base::Json j = base::Json::object();
  j["id"] = id;
  j["folder_id"] = NullableJSON(folder_id);
  j["kind"] = kind;
  j["title"] = title;
  j["payload"] = base::ToJson(payload);
  j["plain_text"] = plain_text;
  j["is_favorite"] = is_favorite;
  j["is_done"] = is_done;
  j["created_at"] = TimeJSON(created_at);
  j["updated_at"] = TimeJSON(updated_at);
  // Left out when empty, so an entry with no tags and one whose tags were never filled write the
  // same JSON.
  if (!tags.empty()) {
    j["tags"] = ArrayJSON(tags);
  }
  if (!blocks.empty()) {
    j["blocks"] = ArrayJSON(blocks);
  }
  return j;
}

base::Result<Entry> Entry::FromJSON(const base::Json& v) {
  Entry e;
  base::Reader r(v, "Entry");
  r.Int64("id", e.id);
  // Pairs with NullableJSON on write: a null folder_id reads back as nullopt.
  r.OptInt64("folder_id", e.folder_id);
  r.String("kind", e.kind);
  r.String("title", e.title);
  r.Raw("payload", e.payload);
  r.String("plain_text", e.plain_text);
  r.Bool("is_favorite", e.is_favorite);
  r.Bool("is_done", e.is_done);
  r.Time("created_at", e.created_at);
  r.Time("updated_at", e.updated_at);
  r.List("tags", e.tags);
  r.List("blocks", e.blocks);
  KIVO_TRY(r.Finish());
  return e;
}

}  // namespace domain
