/*
 * Converts tags, and tags attached to an entry, to and from JSON objects. readTag reads the keys
 * common to both without calling Finish. EntryTag::FromJSON can therefore add its source key
 * before checking, and EntryTag::ToJSON extends the object that Tag::ToJSON builds.
 */
#include "domain/tag.h"

#include "base/strings.h"
#include "domain/codec.h"

namespace domain {
namespace {

// Leaves Finish to the caller so that EntryTag can read source through the same Reader first.
void readTag(base::Reader& r, Tag& t) {
  r.Int64("id", t.id);
  r.OptInt64("parent_tag_id", t.parent_tag_id);
  r.String("name", t.name);
  r.String("slug", t.slug);
  r.OptString("color", t.color);
  r.String("instructions", t.instructions);
  r.Time("created_at", t.created_at);
}

}  // namespace

// Instructions of white space only, for example "  \n", count as no behavior.
bool Tag::HasBehavior() const {
  return !base::TrimSpace(instructions).empty();
}

base::Json Tag::ToJSON() const {
  base::Json j = base::Json::object();
  j["id"] = id;
  // A tag without a parent and one without a color are written with null, not left out.
  j["parent_tag_id"] = NullableJSON(parent_tag_id);
  j["name"] = name;
  j["slug"] = slug;
  j["color"] = NullableJSON(color);
  j["instructions"] = instructions;
  j["created_at"] = TimeJSON(created_at);
  return j;
}

base::Result<Tag> Tag::FromJSON(const base::Json& v) {
  Tag t;
  base::Reader r(v, "Tag");
  readTag(r, t);
  KIVO_TRY(r.Finish());
  return t;
}

base::Json EntryTag::ToJSON() const {
  base::Json j = Tag::ToJSON();
  j["source"] = source;
  return j;
}

base::Result<EntryTag> EntryTag::FromJSON(const base::Json& v) {
  EntryTag t;
  base::Reader r(v, "EntryTag");
  readTag(r, t);
  r.String("source", t.source);
  KIVO_TRY(r.Finish());
  return t;
}

}  // namespace domain
