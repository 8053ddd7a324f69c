#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/json_fwd.h"

namespace apitypes {

// The body of "POST /v1/tags"; nullable members are written as null when not given.
struct CreateTagRequest {
  std::string name;  // required; 1 to kMaxTagNameLen characters
  std::optional<int64_t> parent_tag_id;
  std::optional<std::string> color;
  std::optional<std::string> instructions;

  base::Status Validate() const;
  base::Json ToJSON() const;
  static base::Result<CreateTagRequest> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("name", self.name);
    v("parent_tag_id", self.parent_tag_id);
    v("color", self.color);
    v("instructions", self.instructions);
  }

  friend bool operator==(const CreateTagRequest&, const CreateTagRequest&) = default;
};

// The body of "PATCH /v1/tags/<id>": absent (null) members leave the field unchanged; an
// empty color or instructions removes it.
struct UpdateTagRequest {
  std::optional<std::string> name;  // when given, 1 to kMaxTagNameLen characters
  std::optional<int64_t> parent_tag_id;
  bool clear_parent = false;  // make the tag top-level; left out when false
  std::optional<std::string> color;
  std::optional<std::string> instructions;

  base::Status Validate() const;
  base::Json ToJSON() const;
  static base::Result<UpdateTagRequest> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("name", self.name);
    v("parent_tag_id", self.parent_tag_id);
    v("clear_parent", self.clear_parent, base::kOmitEmpty);
    v("color", self.color);
    v("instructions", self.instructions);
  }

  friend bool operator==(const UpdateTagRequest&, const UpdateTagRequest&) = default;
};

}  // namespace apitypes
