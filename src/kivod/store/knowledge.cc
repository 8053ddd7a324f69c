#include "kivod/store/knowledge.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/json.h"
#include "domain/codec.h"
#include "kivod/store/columns.h"
#include "kivod/store/tags.h"

namespace kivod {
namespace {

// The columns that readDoc reads, as kept in the page's fields.
const std::string& docColumns() {
  static const std::string columns = ColumnList<domain::KnowledgeDoc>("k");
  return columns;
}

// Title matches count four times as much as body matches in the ranking.
constexpr std::string_view kKnowledgeRank = "bm25(knowledge_fts, 4.0, 1.0)";

// Reads docColumns() from the current row, starting at column 0; no tags yet (an empty list).
domain::KnowledgeDoc readDoc(const Statement& stmt) {
  domain::KnowledgeDoc d;
  ReadRow(stmt, 0, d);
  d.tags.emplace();
  return d;
}

constexpr const char* kDocNotFound = "knowledge page not found";

base::Status loadTags(Database& db, int64_t user_id, domain::KnowledgeDoc& doc) {
  KIVO_ASSIGN_OR_RETURN(auto stmt,
                        db.Query("SELECT " + TagColumns("t") +
                                     " FROM knowledge_tags kt "
                                     "JOIN tags t ON t.id = kt.tag_id AND t.user_id = kt.user_id "
                                     "WHERE kt.doc_id = ?1 AND kt.user_id = ?2 ORDER BY t.id",
                                 {doc.id, user_id}));
  std::vector<domain::Tag> tags;
  KIVO_TRY(stmt.ForEach([&](Statement& s) { tags.push_back(ReadTagRow(s, 0)); }));
  doc.tags = std::move(tags);
  return base::Ok();
}

// The pages of the rows of query, with their tags.
base::Result<std::vector<domain::KnowledgeDoc>> readDocs(Database& db, int64_t user_id,
                                                         base::Result<Statement> query) {
  return ReadRecords(std::move(query), readDoc,
                     [&](domain::KnowledgeDoc& d) { return loadTags(db, user_id, d); });
}

// Replaces the page's tags with tag_ids, checked to be the user's.
base::Status setTags(Database& db, int64_t user_id, int64_t doc_id,
                     const std::vector<int64_t>& tag_ids) {
  KIVO_ASSIGN_OR_RETURN(auto tags, FindTags(db, user_id, tag_ids));
  KIVO_TRY(
      db.Run("DELETE FROM knowledge_tags WHERE doc_id = ?1 AND user_id = ?2", {doc_id, user_id}));
  for (const auto& t : tags) {
    KIVO_TRY(db.Run("INSERT INTO knowledge_tags (doc_id, tag_id, user_id) VALUES (?1, ?2, ?3)",
                    {doc_id, t.id, user_id}));
  }
  return base::Ok();
}

}  // namespace

base::Result<domain::KnowledgeDoc> CreateKnowledge(Database& db, int64_t user_id,
                                                   const apitypes::CreateKnowledgeRequest& req,
                                                   Time now) {
  KIVO_TRY(CheckLimits(req));
  KIVO_ASSIGN_OR_RETURN(auto tx, Transaction::Begin(db));
  int64_t at = UnixMillis(now);
  KIVO_TRY(
      db.Run("INSERT INTO knowledge_docs (user_id, title, body, source, created_at, updated_at) "
             "VALUES (?1, ?2, ?3, '', ?4, ?4)",
             {user_id, req.title, req.body, at}));
  int64_t id = db.LastInsertID();
  KIVO_TRY(setTags(db, user_id, id, domain::OrEmpty(req.tag_ids)));
  return CommitWith(tx, GetKnowledge(db, user_id, id));
}

base::Result<domain::KnowledgeDoc> GetKnowledge(Database& db, int64_t user_id, int64_t doc_id) {
  return OnlyRecord(
      readDocs(db, user_id,
               db.Query("SELECT " + docColumns() +
                            " FROM knowledge_docs k WHERE k.id = ?1 AND k.user_id = ?2",
                        {doc_id, user_id})),
      kDocNotFound);
}

base::Result<KnowledgePage> ListKnowledge(Database& db, int64_t user_id, int64_t limit,
                                          int64_t offset) {
  KIVO_ASSIGN_OR_RETURN(
      auto n, CountRows(db, "SELECT count(*) FROM knowledge_docs WHERE user_id = ?1", {user_id}));
  auto query = db.Query("SELECT " + docColumns() +
                            " FROM knowledge_docs k WHERE k.user_id = ?1 "
                            "ORDER BY k.created_at DESC, k.id DESC LIMIT ?2 OFFSET ?3",
                        {user_id, std::max<int64_t>(limit, 0), std::max<int64_t>(offset, 0)});
  return PageOf(n,
                ReadPage(
                    std::move(query), readDoc,
                    [&](domain::KnowledgeDoc& d) { return loadTags(db, user_id, d); },
                    [](const domain::KnowledgeDoc& d) { return d.title.size() + d.body.size(); }));
}

base::Result<KnowledgeHitPage> SearchKnowledge(Database& db, int64_t user_id,
                                               std::string_view query, int64_t limit,
                                               int64_t offset, Match mode) {
  KnowledgeHitPage page;
  std::string match = QuotedMatchQuery(query, mode);
  if (match.empty()) {
    return page;
  }
  constexpr std::string_view kFrom =
      " FROM knowledge_fts JOIN knowledge_docs k ON k.id = knowledge_fts.rowid "
      "WHERE knowledge_fts MATCH ?1 AND k.user_id = ?2";
  KIVO_ASSIGN_OR_RETURN(auto n,
                        CountRows(db, "SELECT count(*)" + std::string(kFrom), {match, user_id}));
  page.total = n;
  KIVO_ASSIGN_OR_RETURN(
      auto stmt, db.Query("SELECT k.id, k.title, k.body, snippet(knowledge_fts, 1, ?3, ?4, '…', " +
                              std::to_string(kSnippetTokens) + ")" + std::string(kFrom) +
                              " ORDER BY " + std::string(kKnowledgeRank) +
                              ", k.created_at DESC, k.id DESC LIMIT ?5 OFFSET ?6",
                          {match, user_id, kMatchStart, kMatchEnd, std::max<int64_t>(limit, 0),
                           std::max<int64_t>(offset, 0)}));
  KIVO_TRY(stmt.ForEach([&](Statement& s) {
    KnowledgeHit hit;
    hit.id = s.Int(0);
    hit.title = s.Text(1);
    auto snippet = CleanSnippet(s.Text(3));
    hit.excerpt = snippet ? std::move(*snippet) : TextLead(s.Text(2));
    page.items.push_back(std::move(hit));
  }));
  for (auto& hit : page.items) {
    domain::KnowledgeDoc doc;
    doc.id = hit.id;
    KIVO_TRY(loadTags(db, user_id, doc));
    for (const auto& t : domain::OrEmpty(doc.tags)) {
      hit.tags.push_back(t.slug);
    }
  }
  return page;
}

base::Result<std::vector<domain::KnowledgeDoc>> KnowledgeForTags(
    Database& db, int64_t user_id, const std::vector<int64_t>& tag_ids, int64_t limit) {
  // One statement per tag keeps the SQL fixed; pages attached to several tags come once.
  std::set<int64_t> ids;
  for (int64_t tag_id : tag_ids) {
    KIVO_ASSIGN_OR_RETURN(
        auto stmt, db.Query("SELECT doc_id FROM knowledge_tags WHERE tag_id = ?1 AND user_id = ?2",
                            {tag_id, user_id}));
    KIVO_TRY(stmt.ForEach([&](Statement& s) { ids.insert(s.Int(0)); }));
  }
  std::vector<domain::KnowledgeDoc> docs;
  for (int64_t id : ids) {
    KIVO_ASSIGN_OR_RETURN(auto doc, GetKnowledge(db, user_id, id));
    docs.push_back(std::move(doc));
  }
  std::sort(docs.begin(), docs.end(), [](const auto& a, const auto& b) {
    auto ta = a.created_at.ToSystem();
    auto tb = b.created_at.ToSystem();
    return ta != tb ? ta > tb : a.id > b.id;
  });
  if (docs.size() > static_cast<size_t>(std::max<int64_t>(limit, 0))) {
    docs.resize(static_cast<size_t>(std::max<int64_t>(limit, 0)));
  }
  return docs;
}

base::Result<domain::KnowledgeDoc> UpdateKnowledge(Database& db, int64_t user_id, int64_t doc_id,
                                                   const apitypes::UpdateKnowledgeRequest& req,
                                                   Time now) {
  KIVO_ASSIGN_OR_RETURN(auto tx, BeginChange(db, "knowledge_docs", user_id, doc_id, kDocNotFound));
  // Checked after the lookup, so that another user's page answers "not found" whatever the
  // body holds.
  KIVO_TRY(CheckLimits(req));
  Param title = nullptr;
  if (req.title) {
    title = std::string_view(*req.title);
  }
  Param body = nullptr;
  if (req.body) {
    body = std::string_view(*req.body);
  }
  KIVO_TRY(
      db.Run("UPDATE knowledge_docs SET title = COALESCE(?1, title), body = COALESCE(?2, body), "
             "updated_at = ?3 WHERE id = ?4 AND user_id = ?5",
             {title, body, UnixMillis(now), doc_id, user_id}));
  if (req.tag_ids) {
    KIVO_TRY(setTags(db, user_id, doc_id, *req.tag_ids));
  }
  return CommitWith(tx, GetKnowledge(db, user_id, doc_id));
}

base::Status DeleteKnowledge(Database& db, int64_t user_id, int64_t doc_id) {
  return DeleteOwned(db, "knowledge_docs", user_id, doc_id, kDocNotFound);
}

}  // namespace kivod
