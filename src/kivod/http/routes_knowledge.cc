/*
 * Serves knowledge pages: one listing, plus create, read, update and delete by id. Each handler
 * passes the caller's id, and for single pages the path id, to one store function through
 * PageReply, RecordRoute or DeleteRoute. Those helpers turn a missing page into kPageNotFound.
 */
#include <string>

#include "apitypes/knowledge.h"
#include "base/strings.h"
#include "domain/codec.h"
#include "kivod/http/records.h"
#include "kivod/http/routes.h"
#include "kivod/store/knowledge.h"

namespace kivod {
namespace {

constexpr const char* kPageNotFound = "knowledge page not found";

// BeginListCall reads "limit" with a default of 50 and a cap of 200, along with the offset.
constexpr int64_t kDefaultListLimit = 50;
constexpr int64_t kMaxListLimit = 200;

using DocCall = RecordCall<NoBody>;
using CreateCall = RecordCall<apitypes::CreateKnowledgeRequest>;
using UpdateCall = RecordCall<apitypes::UpdateKnowledgeRequest>;

}  // namespace

base::Result<Reply> ListKnowledgeRoute(Call& c) {
  KIVO_ASSIGN_OR_RETURN(auto lc, BeginListCall(c, kDefaultListLimit, kMaxListLimit));
  std::string q = c.req.get_param_value("q");
  // A "q" made only of spaces counts as absent, so the plain listing answers. A non-blank q is
  // passed to SearchKnowledge untrimmed.
  if (!base::TrimSpace(q).empty()) {
    return PageReply(
        c, [&](Database& db) { return SearchKnowledge(db, lc.user_id, q, lc.limit, lc.offset); });
  }
  return PageReply(
      c, [&](Database& db) { return ListKnowledge(db, lc.user_id, lc.limit, lc.offset); });
}

base::Result<Reply> GetKnowledgeRoute(Call& c) {
  return RecordRoute(c, kPageNotFound, 200, [](Database& db, const DocCall& rc) {
    return GetKnowledge(db, rc.user_id, rc.id);
  });
}

// There is no id in the path, so the not-found message is nullptr. The page is stamped with the
// auth clock's Now and answered with 201.
base::Result<Reply> CreateKnowledgeRoute(Call& c) {
  return RecordRoute<apitypes::CreateKnowledgeRequest>(
      c, nullptr, 201, [&](Database& db, const CreateCall& rc) {
        return CreateKnowledge(db, rc.user_id, rc.body, c.api.GetAuth().Now());
      });
}

// The update is stamped with the same Now clock as creation.
base::Result<Reply> UpdateKnowledgeRoute(Call& c) {
  return RecordRoute<apitypes::UpdateKnowledgeRequest>(
      c, kPageNotFound, 200, [&](Database& db, const UpdateCall& rc) {
        return UpdateKnowledge(db, rc.user_id, rc.id, rc.body, c.api.GetAuth().Now());
      });
}

base::Result<Reply> DeleteKnowledgeRoute(Call& c) {
  return DeleteRoute(c, kPageNotFound, [](Database& db, const DocCall& rc) {
    return DeleteKnowledge(db, rc.user_id, rc.id);
  });
}

}  // namespace kivod
