#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apitypes/optint64.h"
#include "base/error.h"
#include "base/json_fwd.h"

namespace apitypes {

// A content block sent with a new entry.
struct BlockInput {
  std::string block_type;  // required; one of kBlockTypes
  base::RawJSON payload;   // any JSON; written as null when empty

  base::Status Validate() const;
  base::Json ToJSON() const;
  static base::Result<BlockInput> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("block_type", self.block_type);
    v("payload", self.payload);
  }

  friend bool operator==(const BlockInput&, const BlockInput&) = default;
};

// The body of "POST /v1/entries".
struct CreateEntryRequest {
  std::optional<int64_t> folder_id;  // nullopt (null) from the client
  std::string kind;                  // required; one of domain::kEntryKinds
  std::string title;
  base::RawJSON payload;  // any JSON; written as null when empty
  std::string plain_text;
  std::optional<std::vector<BlockInput>> blocks;  // nullopt (null) from the client
  std::optional<std::vector<int64_t>> tag_ids;    // nullopt is null, a value an array
  std::string tag_source;                         // empty or one of kTagSources

  base::Status Validate() const;
  base::Json ToJSON() const;
  static base::Result<CreateEntryRequest> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("folder_id", self.folder_id);
    v("kind", self.kind);
    v("title", self.title);
    v("payload", self.payload);
    v("plain_text", self.plain_text);
    v("blocks", self.blocks);
    v("tag_ids", self.tag_ids);
    v("tag_source", self.tag_source);
  }

  friend bool operator==(const CreateEntryRequest&, const CreateEntryRequest&) = default;
};

// The body of "PATCH /v1/entries/<id>": absent (null) members leave the field unchanged.
struct UpdateEntryRequest {
  std::optional<std::string> title;
  base::RawJSON payload;  // empty is absent and written as null; JSON null decodes as empty
  std::optional<std::string> plain_text;
  std::optional<std::string> kind;  // when given, one of domain::kEntryKinds
  OptInt64 folder_id;               // left out when not set; null moves out of the folder
  std::optional<bool> is_favorite;
  std::optional<bool> is_done;

  base::Status Validate() const;
  base::Json ToJSON() const;
  static base::Result<UpdateEntryRequest> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("title", self.title);
    v("payload", self.payload, base::kNullIsEmpty);
    v("plain_text", self.plain_text);
    v("kind", self.kind);
    v("folder_id", self.folder_id);
    v("is_favorite", self.is_favorite);
    v("is_done", self.is_done);
  }

  friend bool operator==(const UpdateEntryRequest&, const UpdateEntryRequest&) = default;
};

}  // namespace apitypes
