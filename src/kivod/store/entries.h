#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apitypes/entry.h"
#include "base/error.h"
#include "base/json_fwd.h"
#include "base/time.h"
#include "domain/entry.h"
#include "kivod/store/clock.h"
#include "kivod/store/database.h"
#include "kivod/store/records.h"

// The user's entries, their tags and their full-text index. Entries come back with their tags
// (EntryTag, "source" as attached) in the order they were attached, and without blocks.
// Functions fail with a Refusal (records.h) where they say so, otherwise only with a
// database error.
namespace kivod {

// Which entries a listing returns and in which order; an absent member does not filter.
struct EntryFilter {
  std::optional<std::string> kind;           // exactly this kind
  std::optional<bool> favorite;              // favourites only (true) or all but them (false)
  std::optional<bool> done;                  // done (true) or open (false)
  std::optional<int64_t> tag_id;             // carrying this tag of the user's
  std::optional<base::Time> created_after;   // created at or after this instant
  std::optional<base::Time> created_before;  // created before this instant
  bool oldest_first = false;                 // by creation time ascending instead of descending
  bool brief = false;                        // plain_text left empty, for list rows
};

// One page of a listing and the number of entries matching over all pages.
using EntryPage = Page<domain::Entry>;

using domain::EntryHit;

// Saves a new entry with its tags (source req.tag_source, "manual" when empty). Fails with
// kInvalid for a request that breaks its limits (kind, tag_source, block types), for any
// blocks ("blocks are not supported") or for a tag id that is not the user's.
base::Result<domain::Entry> CreateEntry(Database& db, int64_t user_id,
                                        const apitypes::CreateEntryRequest& req, Time now);

// The user's entry; kNotFound "entry not found".
base::Result<domain::Entry> GetEntry(Database& db, int64_t user_id, int64_t entry_id);

// The user's entries matching filter, newest first (created_at, then id, descending) or with
// filter.oldest_first the other way round, skipping offset and returning at most limit (the
// caller caps both; negative counts as 0) and no more than kMaxPageBytes of text (records.h). Fails
// with kNotFound "tag not found" when filter.tag_id names no tag of the user's.
base::Result<EntryPage> ListEntries(Database& db, int64_t user_id, const EntryFilter& filter,
                                    int64_t limit, int64_t offset);

// The newest limit entries, of that kind unless kind is empty.
base::Result<std::vector<domain::Entry>> RecentEntries(Database& db, int64_t user_id,
                                                       std::string_view kind, int64_t limit);

// Changes the fields req gives and updated_at. Fails with kNotFound "entry not found", or
// kInvalid for an unknown kind.
base::Result<domain::Entry> UpdateEntry(Database& db, int64_t user_id, int64_t entry_id,
                                        const apitypes::UpdateEntryRequest& req, Time now);

// Replaces the entry's tags with tag_ids (source as in CreateEntry) in one transaction.
// Fails with kNotFound "entry not found" or "unknown tag id N" for an id the user has no tag
// with, or kInvalid for a bad source or too many tags.
base::Result<domain::Entry> SetEntryTags(Database& db, int64_t user_id, int64_t entry_id,
                                         const std::vector<int64_t>& tag_ids,
                                         std::string_view source, Time now);

// Deletes the entry; kNotFound "entry not found".
base::Status DeleteEntry(Database& db, int64_t user_id, int64_t entry_id);

// The user's entries whose title or plain text holds every word of query (or any, with
// Match::kAnyWord; literally, see QuotedMatchQuery; case and diacritics ignored), best first:
// title matches weigh more, ties go to the newer entry. At most limit hits; none for a query
// without words.
base::Result<std::vector<EntryHit>> SearchEntries(Database& db, int64_t user_id,
                                                  std::string_view query, int64_t limit,
                                                  Match mode = Match::kAllWords);

}  // namespace kivod
