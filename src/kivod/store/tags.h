#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apitypes/tag.h"
#include "base/error.h"
#include "domain/tag.h"
#include "kivod/store/clock.h"
#include "kivod/store/database.h"
#include "kivod/store/records.h"

// The user's tag tree. A tag's slug is its parent's slug, "/" and its own word (TagWord of its
// name), or the word alone for a top-level tag; slugs are unique per user. Functions fail with
// a Refusal (records.h) where they say so, otherwise only with a database error.
namespace kivod {

// How deep tags may be nested (a top-level tag is at depth 1), and how many characters a slug
// may have: bounds on what a rename or a move of a subtree rewrites.
inline constexpr size_t kMaxTagDepth = 32;
inline constexpr size_t kMaxTagSlugLen = 512;

// The tag's own word in slugs: the name lower-cased (simple Unicode case mapping), trimmed,
// each run of white space made one "-", every other character kept ("work/proj" stays whole).
// Empty for a blank name. Never fails.
std::string TagWord(std::string_view name);

// All of the user's tags, by id.
base::Result<std::vector<domain::Tag>> ListTags(Database& db, int64_t user_id);

// The user's tag with that id; kNotFound "tag not found".
base::Result<domain::Tag> GetTag(Database& db, int64_t user_id, int64_t tag_id);

// Adds a tag under req.parent_tag_id (top-level when absent); null or empty color is none,
// null instructions are "". Fails with kInvalid for a name outside 1..100 characters or blank,
// "unknown parent tag", or a tag deeper or with a longer slug than the limits above; with
// kConflict when the slug is taken.
base::Result<domain::Tag> CreateTag(Database& db, int64_t user_id,
                                    const apitypes::CreateTagRequest& req, Time now);

// Changes the fields req gives (an empty color clears it) and re-slugs the tag's subtree when
// its name or parent changes, all in one transaction. Fails with kNotFound "tag not found";
// kInvalid for a bad name, "unknown parent tag", both parent_tag_id and clear_parent, a move
// under the tag itself or a descendant, or a tag of the subtree placed deeper or with a longer
// slug than the limits above; kConflict when a new slug is taken.
base::Result<domain::Tag> UpdateTag(Database& db, int64_t user_id, int64_t tag_id,
                                    const apitypes::UpdateTagRequest& req);

// Deletes the tag, detaching it from entries and knowledge pages; its children move up to its
// parent and are re-slugged, all in one transaction. Fails with kNotFound "tag not found", or
// kConflict when a moved child's new slug is taken (nothing changes then).
base::Status DeleteTag(Database& db, int64_t user_id, int64_t tag_id);

// The user's tags with those ids in the order given, duplicates dropped. Fails with a refusal
// of kind unknown "unknown tag id N" for an id the user has no tag with, or kInvalid for more
// than kMaxTagsPerRecord ids.
base::Result<std::vector<domain::Tag>> FindTags(Database& db, int64_t user_id,
                                                const std::vector<int64_t>& tag_ids,
                                                Refusal unknown = Refusal::kInvalid);

// For the other record stores: the tag columns that ReadTagRow reads, each prefixed with
// alias and a dot ("t.id, t.parent_id, ..."), in the order of domain::Tag's fields.
std::string TagColumns(std::string_view alias);

// The tag whose TagColumns start at column first of the current row (ReadRow). Never fails.
domain::Tag ReadTagRow(const Statement& stmt, int first);

}  // namespace kivod
