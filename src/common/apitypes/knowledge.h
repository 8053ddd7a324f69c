#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json_fwd.h"

namespace apitypes {

// The body of "POST /v1/knowledge".
struct CreateKnowledgeRequest {
  std::string title;  // required; 1 to kMaxKnowledgeTitleLen characters
  std::string body;
  std::optional<std::vector<int64_t>> tag_ids;  // nullopt (null) when no tag was given

  base::Status Validate() const;
  base::Json ToJSON() const;
  static base::Result<CreateKnowledgeRequest> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("title", self.title);
    v("body", self.body);
    v("tag_ids", self.tag_ids);
  }

  friend bool operator==(const CreateKnowledgeRequest&, const CreateKnowledgeRequest&) = default;
};

// The body of "PATCH /v1/knowledge/<id>": absent (null) members leave the field unchanged.
struct UpdateKnowledgeRequest {
  std::optional<std::string> title;  // when given, 1 to kMaxKnowledgeTitleLen characters
  std::optional<std::string> body;
  std::optional<std::vector<int64_t>> tag_ids;  // an empty list detaches every tag

  base::Status Validate() const;
  base::Json ToJSON() const;
  static base::Result<UpdateKnowledgeRequest> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("title", self.title);
    v("body", self.body);
    v("tag_ids", self.tag_ids);
  }

  friend bool operator==(const UpdateKnowledgeRequest&, const UpdateKnowledgeRequest&) = default;
};

}  // namespace apitypes
