#include "apitypes/tag.h"

#include "apitypes/limits.h"
#include "domain/codec.h"

namespace apitypes {

base::Status CreateTagRequest::Validate() const {
  return CheckLength("name", name, 1, kMaxTagNameLen);
}

base::Json CreateTagRequest::ToJSON() const {
  base::Json j = base::Json::object();
  j["name"] = name;
  j["parent_tag_id"] = domain::NullableJSON(parent_tag_id);
  j["color"] = domain::NullableJSON(color);
  j["instructions"] = domain::NullableJSON(instructions);
  return j;
}

base::Result<CreateTagRequest> CreateTagRequest::FromJSON(const base::Json& v) {
  CreateTagRequest c;
  base::Reader r(v, "CreateTagRequest");
  r.String("name", c.name);
  r.OptInt64("parent_tag_id", c.parent_tag_id);
  r.OptString("color", c.color);
  r.OptString("instructions", c.instructions);
  KIVO_TRY(r.Finish());
  return c;
}

base::Status UpdateTagRequest::Validate() const {
  if (name) {
    return CheckLength("name", *name, 1, kMaxTagNameLen);
  }
  return base::Ok();
}

base::Json UpdateTagRequest::ToJSON() const {
  base::Json j = base::Json::object();
  j["name"] = domain::NullableJSON(name);
  j["parent_tag_id"] = domain::NullableJSON(parent_tag_id);
  if (clear_parent) {
    j["clear_parent"] = true;
  }
  j["color"] = domain::NullableJSON(color);
  j["instructions"] = domain::NullableJSON(instructions);
  return j;
}

base::Result<UpdateTagRequest> UpdateTagRequest::FromJSON(const base::Json& v) {
  UpdateTagRequest u;
  base::Reader r(v, "UpdateTagRequest");
  r.OptString("name", u.name);
  r.OptInt64("parent_tag_id", u.parent_tag_id);
  r.Bool("clear_parent", u.clear_parent);
  r.OptString("color", u.color);
  r.OptString("instructions", u.instructions);
  KIVO_TRY(r.Finish());
  return u;
}

}  // namespace apitypes
