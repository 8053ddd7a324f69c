#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apitypes/knowledge.h"
#include "base/error.h"
#include "base/json_fwd.h"
#include "domain/knowledge.h"
#include "kivod/store/clock.h"
#include "kivod/store/database.h"
#include "kivod/store/records.h"

// The user's knowledge base: pages that tag behaviors read, each with the tags whose behaviors
// may read it (ordered by tag id; always a list, [] when none), and a full-text index over title
// and body. Functions fail with a Refusal (records.h) where they say so, otherwise only with
// a database error.
namespace kivod {

// One page of a listing and the number of pages matching over all pages.
using KnowledgePage = Page<domain::KnowledgeDoc>;

using domain::KnowledgeHit;

// One page of search hits and the number of hits over all pages.
using KnowledgeHitPage = Page<KnowledgeHit>;

// Saves a page written by the user (source ""). Fails with kInvalid for a title outside
// 1..200 characters or a tag id that is not the user's.
base::Result<domain::KnowledgeDoc> CreateKnowledge(Database& db, int64_t user_id,
                                                   const apitypes::CreateKnowledgeRequest& req,
                                                   Time now);

// The user's page; kNotFound "knowledge page not found".
base::Result<domain::KnowledgeDoc> GetKnowledge(Database& db, int64_t user_id, int64_t doc_id);

// The user's pages, newest first (created_at, then id, descending), skipping offset and
// returning at most limit (the caller caps both; negative counts as 0).
base::Result<KnowledgePage> ListKnowledge(Database& db, int64_t user_id, int64_t limit,
                                          int64_t offset);

// The user's pages whose title or body holds every word of query (or any, with
// Match::kAnyWord), best first as in SearchEntries, skipping offset and returning at most
// limit. None for a query without words.
base::Result<KnowledgeHitPage> SearchKnowledge(Database& db, int64_t user_id,
                                               std::string_view query, int64_t limit,
                                               int64_t offset = 0, Match mode = Match::kAllWords);

// The newest limit pages attached to any of the tags (the tags themselves, not their
// ancestors): what a behavior of those tags may read. None for no tags.
base::Result<std::vector<domain::KnowledgeDoc>> KnowledgeForTags(
    Database& db, int64_t user_id, const std::vector<int64_t>& tag_ids, int64_t limit);

// Changes the fields req gives ("tag_ids" [] detaches every tag) and updated_at, in one
// transaction. Fails with kNotFound "knowledge page not found", or kInvalid as CreateKnowledge.
base::Result<domain::KnowledgeDoc> UpdateKnowledge(Database& db, int64_t user_id, int64_t doc_id,
                                                   const apitypes::UpdateKnowledgeRequest& req,
                                                   Time now);

// Deletes the page; kNotFound "knowledge page not found".
base::Status DeleteKnowledge(Database& db, int64_t user_id, int64_t doc_id);

}  // namespace kivod
