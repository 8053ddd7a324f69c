/*
 * Maps the caller's tags onto the store. Each handler hands the user id, plus the path id and any
 * decoded body, to one tags-store function through StoreReply, RecordRoute or DeleteRoute, and a
 * missing tag answers with kTagNotFound.
 */
#include "apitypes/tag.h"
#include "base/json.h"
#include "domain/codec.h"
#include "kivod/http/records.h"
#include "kivod/http/routes.h"
#include "kivod/store/tags.h"

namespace kivod {
namespace {

constexpr const char* kTagNotFound = "tag not found";

using TagCall = RecordCall<NoBody>;
using CreateCall = RecordCall<apitypes::CreateTagRequest>;
using UpdateCall = RecordCall<apitypes::UpdateTagRequest>;

}  // namespace

// Answers 200 with every tag of the caller as a JSON array.
base::Result<Reply> ListTagsRoute(Call& c) {
  KIVO_ASSIGN_OR_RETURN(auto rc, BeginRecordCall(c));
  return StoreReply(
      c, 200, [&](Database& db) { return ListTags(db, rc.user_id); },
      [](const auto& tags) { return domain::ArrayJSON(tags); });
}

// Creation is stamped with the auth clock's Now and answers 201.
base::Result<Reply> CreateTagRoute(Call& c) {
  return RecordRoute<apitypes::CreateTagRequest>(
      c, nullptr, 201, [&](Database& db, const CreateCall& rc) {
        return CreateTag(db, rc.user_id, rc.body, c.api.GetAuth().Now());
      });
}

// Unlike creation, UpdateTag is given no timestamp.
base::Result<Reply> UpdateTagRoute(Call& c) {
  return RecordRoute<apitypes::UpdateTagRequest>(
      c, kTagNotFound, 200,
      [](Database& db, const UpdateCall& rc) { return UpdateTag(db, rc.user_id, rc.id, rc.body); });
}

base::Result<Reply> DeleteTagRoute(Call& c) {
  return DeleteRoute(c, kTagNotFound, [](Database& db, const TagCall& rc) {
    return DeleteTag(db, rc.user_id, rc.id);
  });
}

}  // namespace kivod
