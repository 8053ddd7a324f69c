/*
 * Validation and JSON conversion for the bodies that create and update knowledge items. Only the
 * title is validated, to a length of 1 up to kMaxKnowledgeTitleLen, while body and tag ids pass
 * through unchecked.
 */
#include "apitypes/knowledge.h"

#include "apitypes/limits.h"
#include "domain/codec.h"

namespace apitypes {

base::Status CreateKnowledgeRequest::Validate() const {
  return CheckLength("title", title, 1, kMaxKnowledgeTitleLen);
}

base::Json CreateKnowledgeRequest::ToJSON() const {
  base::Json j = base::Json::object();
  j["title"] = title;
  j["body"] = body;
  j["tag_ids"] = domain::ListJSON(tag_ids);
  return j;
}

base::Result<CreateKnowledgeRequest> CreateKnowledgeRequest::FromJSON(const base::Json& v) {
  CreateKnowledgeRequest c;
  base::Reader r(v, "CreateKnowledgeRequest");
  r.String("title", c.title);
  r.String("body", c.body);
  domain::ReadList(r, "tag_ids", c.tag_ids);
  KIVO_TRY(r.Finish());
  return c;
}

base::Status UpdateKnowledgeRequest::Validate() const {
  // An update without a title passes, but a title that is given must meet the same bounds as on
  // creation.
  if (title) {
    return CheckLength("title", *title, 1, kMaxKnowledgeTitleLen);
  }
  return base::Ok();
}

base::Json UpdateKnowledgeRequest::ToJSON() const {
  base::Json j = base::Json::object();
  // title and body go through NullableJSON, while tag_ids is written with ListJSON, as in the
  // creation body.
  j["title"] = domain::NullableJSON(title);
  j["body"] = domain::NullableJSON(body);
  j["tag_ids"] = domain::ListJSON(tag_ids);
  return j;
}

base::Result<UpdateKnowledgeRequest> UpdateKnowledgeRequest::FromJSON(const base::Json& v) {
  UpdateKnowledgeRequest u;
  base::Reader r(v, "UpdateKnowledgeRequest");
  r.OptString("title", u.title);
  r.OptString("body", u.body);
  // tag_ids is read with ReadList in both bodies, while title and body are read as optional only
  // in the update.
  domain::ReadList(r, "tag_ids", u.tag_ids);
  KIVO_TRY(r.Finish());
  return u;
}

}  // namespace apitypes
