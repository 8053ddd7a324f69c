/*
 * Validation and JSON conversion for the bodies that create and update entries, and for the blocks
 * a creation may carry. Each FromJSON reads its fields through a base::Reader, then returns
 * whatever Finish reports through KIVO_TRY, so a bad field fails the call only at that last step.
 * Validate checks kind and tag source against fixed lists, and in creation it also checks each
 * block in order.
 */
#include "apitypes/entry.h"

#include <fmt/format.h>

#include "apitypes/limits.h"
#include "domain/codec.h"
#include "domain/entry.h"

namespace apitypes {

base::Status BlockInput::Validate() const {
  // block_type must be one of kBlockTypes; the payload is not checked here.
  return CheckOneOf("block_type", block_type, kBlockTypes);
}

base::Json BlockInput::ToJSON() const {
  base::Json j = base::Json::object();
  j["block_type"] = block_type;
  j["payload"] = base::ToJson(payload);
  return j;
}

base::Result<BlockInput> BlockInput::FromJSON(const base::Json& v) {
  BlockInput b;
  base::Reader r(v, "BlockInput");
  r.String("block_type", b.block_type);
  r.Raw("payload", b.payload);
  KIVO_TRY(r.Finish());
  return b;
}

base::Status CreateEntryRequest::Validate() const {
  KIVO_TRY(CheckOneOf("kind", kind, domain::kEntryKinds));
  // OrEmpty lets a creation without a blocks list pass as if the list were empty.
  const auto& list = domain::OrEmpty(blocks);
  for (size_t i = 0; i < list.size(); ++i) {
    if (auto st = list[i].Validate(); !st) {
      // The block's index is put before the inner message; for example, a bad second block reports
      // "blocks[1]." followed by the block's own error.
      return base::Error(fmt::format("blocks[{}].{}", i, st.error().Message()));
    }
  }
  // tag_source is checked last, so its error shows only when kind and every block have passed.
  return CheckOneOf("tag_source", tag_source, kTagSources, true);
}

base::Json CreateEntryRequest::ToJSON() const {
  base::Json j = base::Json::object();
  j["folder_id"] = domain::NullableJSON(folder_id);
  j["kind"] = kind;
  j["title"] = title;
  j["payload"] = base::ToJson(payload);
  j["plain_text"] = plain_text;
  j["blocks"] = domain::ListJSON(blocks);
  j["tag_ids"] = domain::ListJSON(tag_ids);
  j["tag_source"] = tag_source;
  return j;
}

base::Result<CreateEntryRequest> CreateEntryRequest::FromJSON(const base::Json& v) {
  CreateEntryRequest c;
  base::Reader r(v, "CreateEntryRequest");
  r.OptInt64("folder_id", c.folder_id);
  r.String("kind", c.kind);
  r.String("title", c.title);
  r.Raw("payload", c.payload);
  r.String("plain_text", c.plain_text);
  domain::ReadList(r, "blocks", c.blocks);
  domain::ReadList(r, "tag_ids", c.tag_ids);
  r.String("tag_source", c.tag_source);
  KIVO_TRY(r.Finish());
  return c;
}

base::Status UpdateEntryRequest::Validate() const {
  // A kind is checked only when the update carries one; an update without a kind always validates.
  if (kind) {
    return CheckOneOf("kind", *kind, domain::kEntryKinds);
  }
  return base::Ok();
}

base::Json UpdateEntryRequest::ToJSON() const {
  base::Json j = base::Json::object();
  // Optional members are written through NullableJSON, except folder_id, which goes through
  // WriteOptInt64 instead.
  j["title"] = domain::NullableJSON(title);
  j["payload"] = base::ToJson(payload);
  j["plain_text"] = domain::NullableJSON(plain_text);
  j["kind"] = domain::NullableJSON(kind);
  WriteOptInt64(j, "folder_id", folder_id);
  j["is_favorite"] = domain::NullableJSON(is_favorite);
  j["is_done"] = domain::NullableJSON(is_done);
  return j;
}

base::Result<UpdateEntryRequest> UpdateEntryRequest::FromJSON(const base::Json& v) {
  UpdateEntryRequest u;
  base::Reader r(v, "UpdateEntryRequest");
  r.OptString("title", u.title);
  // Unlike the creation body, which reads payload with Raw, the update reads it with
  // ReadNullableRaw.
  domain::ReadNullableRaw(r, "payload", u.payload);
  r.OptString("plain_text", u.plain_text);
  r.OptString("kind", u.kind);
  ReadOptInt64(r, "folder_id", u.folder_id);
  r.OptBool("is_favorite", u.is_favorite);
  r.OptBool("is_done", u.is_done);
  KIVO_TRY(r.Finish());
  return u;
}

}  // namespace apitypes
