#include "kivod/store/tags.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <utf8proc.h>

#include "base/strings.h"
#include "base/utf8.h"
#include "kivod/store/columns.h"

namespace kivod {
namespace {

const std::string& tagColumns() {
  static const std::string columns = TagColumns("tags");
  return columns;
}

base::Error tagNotFound() {
  return Refuse(Refusal::kNotFound, "tag not found");
}

base::Error tooDeep() {
  return Refuse(Refusal::kInvalid,
                "tags may be nested at most " + std::to_string(kMaxTagDepth) + " levels deep");
}

base::Error slugTooLong() {
  return Refuse(Refusal::kInvalid, "a tag's slug (the names of its path) may be at most " +
                                       std::to_string(kMaxTagSlugLen) + " characters");
}

// Refuses a tag at that depth (1 for a top-level tag) with that slug when either is over its
// limit.
base::Status checkPlace(size_t depth, std::string_view slug) {
  if (depth > kMaxTagDepth) {
    return tooDeep();
  }
  if (slug.size() > kMaxTagSlugLen && base::RuneCount(slug) > kMaxTagSlugLen) {
    return slugTooLong();
  }
  return base::Ok();
}

base::Error slugTaken(const std::string& slug) {
  return Refuse(Refusal::kConflict, "a tag with the slug \"" + slug + "\" already exists");
}

// The slug word of a name that passed the length check; blank names have none.
base::Result<std::string> wordOf(const std::string& name) {
  std::string word = TagWord(name);
  if (word.empty()) {
    return Refuse(Refusal::kInvalid, "name must not be blank");
  }
  return word;
}

// An empty colour means none, so that clients can clear it with "".
Param colorParam(const std::optional<std::string>& color) {
  if (color && !color->empty()) {
    return std::string_view(*color);
  }
  return nullptr;
}

Param parentParam(const std::optional<int64_t>& parent) {
  if (parent) {
    return *parent;
  }
  return nullptr;
}

base::Result<std::optional<domain::Tag>> findTag(Database& db, int64_t user_id, int64_t tag_id) {
  return db.QueryFirst("SELECT " + tagColumns() + " FROM tags WHERE id = ?1 AND user_id = ?2",
                       {tag_id, user_id}, [](const Statement& s) { return ReadTagRow(s, 0); });
}

// How deep the user's tag tag_id sits (1 at the top), counting no further than one level past
// the limit, so that a loop or an old deeper tree costs at most that many steps.
base::Result<int64_t> depthOf(Database& db, int64_t user_id, int64_t tag_id) {
  KIVO_ASSIGN_OR_RETURN(
      auto depth,
      db.QueryFirst("WITH RECURSIVE up(parent_id, depth) AS ("
                    "  SELECT parent_id, 1 FROM tags WHERE id = ?1 AND user_id = ?2"
                    "  UNION ALL"
                    "  SELECT t.parent_id, up.depth + 1 FROM tags t JOIN up ON t.id = up.parent_id"
                    "  WHERE t.user_id = ?2 AND up.depth <= ?3"
                    ") SELECT max(depth) FROM up",
                    {tag_id, user_id, static_cast<int64_t>(kMaxTagDepth)},
                    [](const Statement& s) { return s.Int(0); }));
  return depth.value_or(0);
}

using TagMap = std::map<int64_t, domain::Tag>;

base::Result<TagMap> loadTags(Database& db, int64_t user_id) {
  KIVO_ASSIGN_OR_RETURN(auto list, ListTags(db, user_id));
  TagMap tags;
  for (auto& t : list) {
    int64_t id = t.id;
    tags.emplace(id, std::move(t));
  }
  return tags;
}

// A change to the tree: its transaction and the user's whole tree as it was.
struct TreeChange {
  Transaction tx;
  TagMap tags;
};

// Begins a change to the user's tag tag_id; fails with "tag not found" when the user has no
// such tag.
base::Result<TreeChange> beginTreeChange(Database& db, int64_t user_id, int64_t tag_id) {
  KIVO_ASSIGN_OR_RETURN(auto tx, Transaction::Begin(db));
  KIVO_ASSIGN_OR_RETURN(auto tags, loadTags(db, user_id));
  if (!tags.contains(tag_id)) {
    return tagNotFound();
  }
  return TreeChange{std::move(tx), std::move(tags)};
}

// Where a tag sits in its tree.
struct Place {
  std::string slug;
  size_t depth = 1;  // 1 for a top-level tag
};

// The place every tag of the tree should have after an in-memory change of names or parents,
// computed top-down without recursion so that deep trees cannot exhaust the stack. A parent
// outside the map counts as none; a loop is an internal error (moves are checked before).
base::Result<std::map<int64_t, Place>> computeSlugs(const TagMap& tags) {
  std::map<int64_t, Place> slugs;
  for (const auto& [id, tag] : tags) {
    std::vector<const domain::Tag*> chain;  // from this tag up to the first one with a slug
    const domain::Tag* cur = &tag;
    while (!slugs.contains(cur->id)) {
      chain.push_back(cur);
      if (chain.size() > tags.size()) {
        return base::Error("tag tree of a user has a loop at tag " + std::to_string(id));
      }
      auto parent = cur->parent_tag_id ? tags.find(*cur->parent_tag_id) : tags.end();
      if (parent == tags.end()) {
        break;
      }
      cur = &parent->second;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const domain::Tag& t = **it;
      Place place{TagWord(t.name)};
      if (t.parent_tag_id) {
        auto p = slugs.find(*t.parent_tag_id);
        if (p != slugs.end()) {
          place.slug = p->second.slug + "/" + place.slug;
          place.depth = p->second.depth + 1;
        }
      }
      slugs[t.id] = std::move(place);
    }
  }
  return slugs;
}

// Which tags a change of the tree may place: any when a delete moves children up (they only
// get shallower, even in a tree deeper than the limits from before they held), within the
// depth and slug limits when a tag is renamed or moved.
enum class Limits { kCheck, kKeep };

// Stores the slugs of computeSlugs(tags) for the tags whose slug changed, after checking that no
// two tags end up with the same one and, with Limits::kCheck, that every changed tag is within
// the depth and slug limits. Each changed tag first gets a placeholder slug holding a space
// (which no real slug has), because SQLite checks uniqueness row by row: renaming "a" to "a/b"
// while its child moves from "a/b" to "a/b/b" would otherwise clash half-way.
base::Status storeSlugs(Database& db, int64_t user_id, TagMap& tags, Limits limits) {
  KIVO_ASSIGN_OR_RETURN(auto computed, computeSlugs(tags));
  const std::map<int64_t, Place>& places = computed;
  std::map<std::string_view, int64_t> owners;
  for (const auto& [id, place] : places) {
    if (!owners.emplace(place.slug, id).second) {
      return slugTaken(place.slug);
    }
  }
  std::vector<int64_t> changed;
  for (const auto& [id, place] : places) {
    if (tags.at(id).slug != place.slug) {
      if (limits == Limits::kCheck) {
        KIVO_TRY(checkPlace(place.depth, place.slug));
      }
      changed.push_back(id);
    }
  }
  for (int64_t id : changed) {
    std::string placeholder = " " + std::to_string(id);
    KIVO_TRY(db.Run("UPDATE tags SET slug = ?1 WHERE id = ?2 AND user_id = ?3",
                    {placeholder, id, user_id}));
  }
  for (int64_t id : changed) {
    const std::string& slug = places.at(id).slug;
    if (auto st =
            db.Run("UPDATE tags SET slug = ?1 WHERE id = ?2 AND user_id = ?3", {slug, id, user_id});
        !st) {
      return IsUniqueViolation(st.error()) ? slugTaken(slug) : st.error();
    }
    tags.at(id).slug = slug;
  }
  return base::Ok();
}

}  // namespace

std::string TagColumns(std::string_view alias) {
  return ColumnList<domain::Tag>(alias, {{"parent_tag_id", "parent_id"}});
}

domain::Tag ReadTagRow(const Statement& stmt, int first) {
  domain::Tag t;
  ReadRow(stmt, first, t);
  return t;
}

std::string TagWord(std::string_view name) {
  std::string out;
  bool space = false;  // white space seen since the last character written
  size_t pos = 0;
  while (pos < name.size()) {
    char32_t c = base::DecodeRune(name, pos);
    if (base::IsSpace(c)) {
      space = true;
      continue;
    }
    if (space && !out.empty()) {
      out += '-';
    }
    space = false;
    // Simple (one code point to one) case mapping, so that a word never changes length in
    // characters; "ẞ" and the like stay as they are.
    base::AppendRune(out,
                     static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
  }
  return out;
}

base::Result<std::vector<domain::Tag>> ListTags(Database& db, int64_t user_id) {
  KIVO_ASSIGN_OR_RETURN(
      auto stmt,
      db.Query("SELECT " + tagColumns() + " FROM tags WHERE user_id = ?1 ORDER BY id", {user_id}));
  std::vector<domain::Tag> tags;
  KIVO_TRY(stmt.ForEach([&](Statement& s) { tags.push_back(ReadTagRow(s, 0)); }));
  return tags;
}

base::Result<domain::Tag> GetTag(Database& db, int64_t user_id, int64_t tag_id) {
  KIVO_ASSIGN_OR_RETURN(auto tag, findTag(db, user_id, tag_id));
  if (!tag) {
    return tagNotFound();
  }
  return std::move(*tag);
}

base::Result<domain::Tag> CreateTag(Database& db, int64_t user_id,
                                    const apitypes::CreateTagRequest& req, Time now) {
  KIVO_TRY(CheckLimits(req));
  KIVO_ASSIGN_OR_RETURN(auto word, wordOf(req.name));
  KIVO_ASSIGN_OR_RETURN(auto tx, Transaction::Begin(db));
  std::string slug = word;
  size_t depth = 1;
  if (req.parent_tag_id) {
    KIVO_ASSIGN_OR_RETURN(auto parent, findTag(db, user_id, *req.parent_tag_id));
    if (!parent) {
      return Refuse(Refusal::kInvalid, "unknown parent tag");
    }
    KIVO_ASSIGN_OR_RETURN(auto parent_depth, depthOf(db, user_id, *req.parent_tag_id));
    slug = parent->slug + "/" + slug;
    depth = static_cast<size_t>(parent_depth) + 1;
  }
  KIVO_TRY(checkPlace(depth, slug));
  domain::Tag tag;
  tag.parent_tag_id = req.parent_tag_id;
  tag.name = req.name;
  tag.slug = slug;
  if (req.color && !req.color->empty()) {
    tag.color = req.color;
  }
  tag.instructions = req.instructions.value_or("");
  int64_t at = UnixMillis(now);
  tag.created_at = RecordTime(at);
  auto st = db.Run(
      "INSERT INTO tags (user_id, parent_id, name, slug, color, instructions, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      {user_id, parentParam(tag.parent_tag_id), tag.name, tag.slug, colorParam(tag.color),
       tag.instructions, at});
  if (!st) {
    return IsUniqueViolation(st.error()) ? slugTaken(slug) : st.error();
  }
  tag.id = db.LastInsertID();
  KIVO_TRY(tx.Commit());
  return tag;
}

base::Result<domain::Tag> UpdateTag(Database& db, int64_t user_id, int64_t tag_id,
                                    const apitypes::UpdateTagRequest& req) {
  KIVO_ASSIGN_OR_RETURN(auto change, beginTreeChange(db, user_id, tag_id));
  TagMap& tags = change.tags;
  auto it = tags.find(tag_id);
  // Checked after the lookup, so that another user's tag id answers "not found" whatever
  // the body holds.
  KIVO_TRY(CheckLimits(req));
  if (req.name) {
    KIVO_TRY(wordOf(*req.name));
  }
  if (req.clear_parent && req.parent_tag_id) {
    return Refuse(Refusal::kInvalid, "parent_tag_id and clear_parent cannot both be given");
  }
  domain::Tag& tag = it->second;
  if (req.parent_tag_id) {
    if (!tags.contains(*req.parent_tag_id)) {
      return Refuse(Refusal::kInvalid, "unknown parent tag");
    }
    // Walking up from the new parent must not reach the tag: that would close a loop.
    std::set<int64_t> seen;
    for (std::optional<int64_t> cur = req.parent_tag_id; cur && seen.insert(*cur).second;) {
      if (*cur == tag_id) {
        return Refuse(Refusal::kInvalid, "a tag cannot be moved under itself or its descendants");
      }
      auto p = tags.find(*cur);
      cur = p == tags.end() ? std::nullopt : p->second.parent_tag_id;
    }
    tag.parent_tag_id = req.parent_tag_id;
  } else if (req.clear_parent) {
    tag.parent_tag_id.reset();
  }
  if (req.name) {
    tag.name = *req.name;
  }
  if (req.color) {
    tag.color = req.color->empty() ? std::nullopt : req.color;
  }
  if (req.instructions) {
    tag.instructions = *req.instructions;
  }
  KIVO_TRY(storeSlugs(db, user_id, tags, Limits::kCheck));
  KIVO_TRY(
      db.Run("UPDATE tags SET parent_id = ?1, name = ?2, color = ?3, instructions = ?4 "
             "WHERE id = ?5 AND user_id = ?6",
             {parentParam(tag.parent_tag_id), tag.name, colorParam(tag.color), tag.instructions,
              tag_id, user_id}));
  KIVO_TRY(change.tx.Commit());
  return tag;
}

base::Status DeleteTag(Database& db, int64_t user_id, int64_t tag_id) {
  KIVO_ASSIGN_OR_RETURN(auto change, beginTreeChange(db, user_id, tag_id));
  TagMap& tags = change.tags;
  auto it = tags.find(tag_id);
  std::optional<int64_t> grandparent = it->second.parent_tag_id;
  tags.erase(it);
  for (auto& [id, t] : tags) {
    if (t.parent_tag_id == tag_id) {
      t.parent_tag_id = grandparent;
    }
  }
  KIVO_TRY(storeSlugs(db, user_id, tags, Limits::kKeep));
  // The children first: the parent link has no action on delete, so a forgotten child would
  // fail the delete instead of dangling.
  KIVO_TRY(db.Run("UPDATE tags SET parent_id = ?1 WHERE parent_id = ?2 AND user_id = ?3",
                  {parentParam(grandparent), tag_id, user_id}));
  // Cascades remove its links to entries and knowledge pages.
  KIVO_TRY(db.Run("DELETE FROM tags WHERE id = ?1 AND user_id = ?2", {tag_id, user_id}));
  return change.tx.Commit();
}

base::Result<std::vector<domain::Tag>> FindTags(Database& db, int64_t user_id,
                                                const std::vector<int64_t>& tag_ids,
                                                Refusal unknown) {
  std::vector<domain::Tag> out;
  std::set<int64_t> seen;
  for (int64_t id : tag_ids) {
    if (!seen.insert(id).second) {
      continue;
    }
    if (seen.size() > kMaxTagsPerRecord) {
      return Refuse(Refusal::kInvalid,
                    "at most " + std::to_string(kMaxTagsPerRecord) + " tags may be attached");
    }
    KIVO_ASSIGN_OR_RETURN(auto tag, findTag(db, user_id, id));
    if (!tag) {
      return Refuse(unknown, "unknown tag id " + std::to_string(id));
    }
    out.push_back(std::move(*tag));
  }
  return out;
}

}  // namespace kivod
