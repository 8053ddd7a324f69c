#include "kivod/store/entries.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "apitypes/limits.h"
#include "base/json.h"
#include "domain/codec.h"
#include "kivod/store/columns.h"
#include "kivod/store/tags.h"

namespace kivod {
namespace {

// The columns that readEntry reads, as kept in the entry's fields.
const std::string& entryColumns() {
  static const std::string columns = ColumnList<domain::Entry>("e");
  return columns;
}

// entryColumns() with the plain text read as empty: brief entries leave it out.
const std::string& briefColumns() {
  static const std::string columns = [] {
    std::string all = entryColumns();
    constexpr std::string_view kPlain = "e.plain_text";
    all.replace(all.find(kPlain), kPlain.size(), "''");
    return all;
  }();
  return columns;
}

// The stored (millisecond) bound equivalent to t for both "created_at >= t" and
// "created_at < t": stored times are whole milliseconds, so a bound inside one moves up to the
// next. Computed from the parsed fields, so that any year RFC 3339 allows fits.
int64_t boundMillis(const base::Time& t) {
  return t.Unix() * 1000 + (t.Nanos() + 999'999) / 1'000'000;
}

// Title matches count four times as much as text matches in the ranking.
constexpr std::string_view kEntryRank = "bm25(entries_fts, 4.0, 1.0)";

// Reads entryColumns() from the current row, starting at column 0; no tags.
domain::Entry readEntry(const Statement& stmt) {
  domain::Entry e;
  ReadRow(stmt, 0, e);
  return e;
}

constexpr const char* kEntryNotFound = "entry not found";

Param optionalText(const std::optional<std::string>& s) {
  if (s) {
    return std::string_view(*s);
  }
  return nullptr;
}

Param optionalBool(const std::optional<bool>& b) {
  if (b) {
    return static_cast<int64_t>(*b ? 1 : 0);
  }
  return nullptr;
}

// Fills in the tags of entries (which have none yet) with one query for all of them. CROSS
// JOIN keeps entry_tags the outer loop: left to itself the planner walks all the user's tags
// and probes the links of each, which grows with the size of the tag tree.
base::Status loadTags(Database& db, int64_t user_id, std::vector<domain::Entry>& entries) {
  if (entries.empty()) {
    return base::Ok();
  }
  std::unordered_map<int64_t, domain::Entry*> byID;
  std::string sql = "SELECT et.entry_id, " + TagColumns("t") +
                    ", et.source FROM entry_tags et "
                    "CROSS JOIN tags t ON t.id = et.tag_id AND t.user_id = et.user_id "
                    "WHERE et.user_id = ? AND et.entry_id IN (";
  std::vector<Param> params = {user_id};
  params.reserve(entries.size() + 1);
  for (auto& e : entries) {
    sql += params.size() == 1 ? "?" : ", ?";
    params.push_back(e.id);
    byID.emplace(e.id, &e);
  }
  sql += ") ORDER BY et.position, t.id";
  KIVO_ASSIGN_OR_RETURN(auto stmt, db.QueryWith(sql, params));
  return stmt.ForEach([&](Statement& s) {
    domain::EntryTag tag;
    // The entry's id, the tag's own columns, then the link's source.
    tag.source = s.Text(ReadRow(s, 1, static_cast<domain::Tag&>(tag)));
    byID.at(s.Int(0))->tags.push_back(std::move(tag));
  });
}

// The bytes of an entry's texts, which make up nearly all of its answer.
size_t textBytes(const domain::Entry& e) {
  return e.title.size() + e.plain_text.size() + e.payload.text.size();
}

// The entries of the rows of query, with their tags.
base::Result<std::vector<domain::Entry>> readEntries(Database& db, int64_t user_id,
                                                     base::Result<Statement> query) {
  if (!query) {
    return query.error();
  }
  std::vector<domain::Entry> entries;
  KIVO_TRY(query->ForEach([&](Statement& s) { entries.push_back(readEntry(s)); }));
  KIVO_TRY(loadTags(db, user_id, entries));
  return entries;
}

// readEntries for a page of at most kMaxPageBytes of text (ReadPage).
base::Result<std::vector<domain::Entry>> readEntryPage(Database& db, int64_t user_id,
                                                       base::Result<Statement> query) {
  KIVO_ASSIGN_OR_RETURN(auto entries, ReadPage(
                                          std::move(query), readEntry,
                                          [](domain::Entry&) { return base::Ok(); }, textBytes));
  KIVO_TRY(loadTags(db, user_id, entries));
  return entries;
}

base::Status checkSource(std::string_view source) {
  if (auto st = apitypes::CheckOneOf("tag_source", source, apitypes::kTagSources, true); !st) {
    return Refuse(Refusal::kInvalid, st.error().Message());
  }
  return base::Ok();
}

// Attaches tag_ids (checked to be the user's, refused as unknown when not) in their order;
// the entry has no tags yet.
base::Status attachTags(Database& db, int64_t user_id, int64_t entry_id,
                        const std::vector<int64_t>& tag_ids, std::string_view source,
                        Refusal unknown) {
  KIVO_ASSIGN_OR_RETURN(auto tags, FindTags(db, user_id, tag_ids, unknown));
  std::string_view stored = source.empty() ? apitypes::kTagSourceManual : source;
  int64_t position = 0;
  for (const auto& t : tags) {
    KIVO_TRY(
        db.Run("INSERT INTO entry_tags (entry_id, tag_id, user_id, position, source) "
               "VALUES (?1, ?2, ?3, ?4, ?5)",
               {entry_id, t.id, user_id, position++, stored}));
  }
  return base::Ok();
}

}  // namespace

base::Result<domain::Entry> CreateEntry(Database& db, int64_t user_id,
                                        const apitypes::CreateEntryRequest& req, Time now) {
  KIVO_TRY(CheckLimits(req));
  if (!domain::OrEmpty(req.blocks).empty()) {
    return Refuse(Refusal::kInvalid, "blocks are not supported");
  }
  KIVO_ASSIGN_OR_RETURN(auto tx, Transaction::Begin(db));
  int64_t at = UnixMillis(now);
  Param folder = nullptr;
  if (req.folder_id) {
    folder = *req.folder_id;
  }
  Param payload = nullptr;
  if (!req.payload.Empty()) {
    payload = std::string_view(req.payload.text);
  }
  KIVO_TRY(db.Run(
      "INSERT INTO entries (user_id, folder_id, kind, title, payload, plain_text, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
      {user_id, folder, req.kind, req.title, payload, req.plain_text, at}));
  int64_t id = db.LastInsertID();
  KIVO_TRY(
      attachTags(db, user_id, id, domain::OrEmpty(req.tag_ids), req.tag_source, Refusal::kInvalid));
  return CommitWith(tx, GetEntry(db, user_id, id));
}

base::Result<domain::Entry> GetEntry(Database& db, int64_t user_id, int64_t entry_id) {
  return OnlyRecord(readEntries(db, user_id,
                                db.Query("SELECT " + entryColumns() +
                                             " FROM entries e WHERE e.id = ?1 AND e.user_id = ?2",
                                         {entry_id, user_id})),
                    kEntryNotFound);
}

base::Result<EntryPage> ListEntries(Database& db, int64_t user_id, const EntryFilter& filter,
                                    int64_t limit, int64_t offset) {
  if (filter.tag_id) {
    // An unknown tag is an error rather than an empty page, so that a mistyped id shows.
    KIVO_TRY(GetTag(db, user_id, *filter.tag_id));
  }
  // The WHERE clause is assembled from fixed texts whose values are all bound, so that each
  // combination of filters gets a statement the planner can match to an index.
  std::string where;
  std::vector<Param> params;
  if (filter.tag_id) {
    // Walk the tag's links and look each entry up: the cost follows the size of the tag. The
    // planner would otherwise scan all the user's entries of the kind, probing each.
    where =
        " FROM entry_tags et CROSS JOIN entries e ON e.id = et.entry_id AND e.user_id = "
        "et.user_id WHERE et.tag_id = ? AND et.user_id = ? AND e.user_id = ?";
    params = {*filter.tag_id, user_id, user_id};
  } else {
    where = " FROM entries e WHERE e.user_id = ?";
    params = {user_id};
  }
  auto add = [&](std::string_view clause, Param value) {
    where += " AND ";
    where += clause;
    params.push_back(value);
  };
  if (filter.kind) {
    add("e.kind = ?", std::string_view(*filter.kind));
  }
  if (filter.favorite) {
    add("e.is_favorite = ?", static_cast<int64_t>(*filter.favorite ? 1 : 0));
  }
  if (filter.done) {
    add("e.is_done = ?", static_cast<int64_t>(*filter.done ? 1 : 0));
  }
  if (filter.created_after) {
    add("e.created_at >= ?", boundMillis(*filter.created_after));
  }
  if (filter.created_before) {
    add("e.created_at < ?", boundMillis(*filter.created_before));
  }
  KIVO_ASSIGN_OR_RETURN(auto total, db.QueryWith("SELECT count(*)" + where, params));
  KIVO_ASSIGN_OR_RETURN(auto counted, total.First([](const Statement& s) { return s.Int(0); }));
  std::string select = "SELECT " + (filter.brief ? briefColumns() : entryColumns()) + where +
                       (filter.oldest_first ? " ORDER BY e.created_at, e.id"
                                            : " ORDER BY e.created_at DESC, e.id DESC") +
                       " LIMIT ? OFFSET ?";
  params.push_back(std::max<int64_t>(limit, 0));
  params.push_back(std::max<int64_t>(offset, 0));
  return PageOf(counted.value_or(0), readEntryPage(db, user_id, db.QueryWith(select, params)));
}

base::Result<std::vector<domain::Entry>> RecentEntries(Database& db, int64_t user_id,
                                                       std::string_view kind, int64_t limit) {
  EntryFilter filter;
  if (!kind.empty()) {
    filter.kind = std::string(kind);
  }
  KIVO_ASSIGN_OR_RETURN(auto page, ListEntries(db, user_id, filter, limit, 0));
  return std::move(page.items);
}

base::Result<domain::Entry> UpdateEntry(Database& db, int64_t user_id, int64_t entry_id,
                                        const apitypes::UpdateEntryRequest& req, Time now) {
  KIVO_ASSIGN_OR_RETURN(auto tx, BeginChange(db, "entries", user_id, entry_id, kEntryNotFound));
  // Checked after the lookup, so that another user's entry answers "not found" whatever the
  // body holds.
  KIVO_TRY(CheckLimits(req));
  Param payload = nullptr;
  if (!req.payload.Empty()) {
    payload = std::string_view(req.payload.text);
  }
  Param folder = nullptr;
  if (req.folder_id.value) {
    folder = *req.folder_id.value;
  }
  // NULL parameters keep the column; folder_id alone tells "not given" (?5 false) from
  // "given as null" (?5 true, ?6 NULL).
  KIVO_TRY(db.Run(
      "UPDATE entries SET title = COALESCE(?1, title), payload = COALESCE(?2, payload), "
      "plain_text = COALESCE(?3, plain_text), kind = COALESCE(?4, kind), "
      "folder_id = CASE WHEN ?5 THEN ?6 ELSE folder_id END, "
      "is_favorite = COALESCE(?7, is_favorite), is_done = COALESCE(?8, is_done), "
      "updated_at = ?9 WHERE id = ?10 AND user_id = ?11",
      {optionalText(req.title), payload, optionalText(req.plain_text), optionalText(req.kind),
       static_cast<int64_t>(req.folder_id.set ? 1 : 0), folder, optionalBool(req.is_favorite),
       optionalBool(req.is_done), UnixMillis(now), entry_id, user_id}));
  return CommitWith(tx, GetEntry(db, user_id, entry_id));
}

base::Result<domain::Entry> SetEntryTags(Database& db, int64_t user_id, int64_t entry_id,
                                         const std::vector<int64_t>& tag_ids,
                                         std::string_view source, Time now) {
  KIVO_ASSIGN_OR_RETURN(auto tx, BeginChange(db, "entries", user_id, entry_id, kEntryNotFound));
  KIVO_TRY(checkSource(source));
  KIVO_TRY(
      db.Run("DELETE FROM entry_tags WHERE entry_id = ?1 AND user_id = ?2", {entry_id, user_id}));
  // A tag id that is not the user's is missing like another user's entry would be.
  KIVO_TRY(attachTags(db, user_id, entry_id, tag_ids, source, Refusal::kNotFound));
  KIVO_TRY(db.Run("UPDATE entries SET updated_at = ?1 WHERE id = ?2 AND user_id = ?3",
                  {UnixMillis(now), entry_id, user_id}));
  return CommitWith(tx, GetEntry(db, user_id, entry_id));
}

base::Status DeleteEntry(Database& db, int64_t user_id, int64_t entry_id) {
  return DeleteOwned(db, "entries", user_id, entry_id, kEntryNotFound);
}

base::Result<std::vector<EntryHit>> SearchEntries(Database& db, int64_t user_id,
                                                  std::string_view query, int64_t limit,
                                                  Match mode) {
  std::string match = QuotedMatchQuery(query, mode);
  std::vector<EntryHit> hits;
  if (match.empty()) {
    return hits;
  }
  KIVO_ASSIGN_OR_RETURN(
      auto stmt,
      db.Query("SELECT e.id, e.kind, e.title, e.plain_text, snippet(entries_fts, 1, ?3, ?4, '…', " +
                   std::to_string(kSnippetTokens) +
                   ") FROM entries_fts JOIN entries e ON e.id = entries_fts.rowid "
                   "WHERE entries_fts MATCH ?1 AND e.user_id = ?2 ORDER BY " +
                   std::string(kEntryRank) + ", e.created_at DESC, e.id DESC LIMIT ?5",
               {match, user_id, kMatchStart, kMatchEnd, std::max<int64_t>(limit, 0)}));
  KIVO_TRY(stmt.ForEach([&](Statement& s) {
    EntryHit hit;
    hit.id = s.Int(0);
    hit.kind = s.Text(1);
    hit.title = s.Text(2);
    hit.lead = TextLead(s.Text(3));
    hit.occurrences.emplace();
    if (auto snippet = CleanSnippet(s.Text(4))) {
      hit.occurrences->push_back({std::move(*snippet)});
    }
    hits.push_back(std::move(hit));
  }));
  return hits;
}

}  // namespace kivod
