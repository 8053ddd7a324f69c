/*
 * Sends a tag-behavior request to the service and maps its answer into BehaviorResult. It also
 * picks the label shown while that request runs. ToJSON and FromJSON mirror each other, writing
 * tool_calls as null when the service sent none.
 */
#include "capture/behavior.h"

#include "capture/tags.h"

namespace capture {

base::Json BehaviorResult::ToJSON() const {
  base::Json j = base::Json::object();
  j["result"] = result;
  j["tag_slug"] = tag_slug;
  j["tool_calls"] = tool_calls ? base::Json(*tool_calls) : base::Json(nullptr);
  j["saved"] = saved;
  return j;
}

base::Result<BehaviorResult> BehaviorResult::FromJSON(const base::Json& v) {
  BehaviorResult b;
  base::Reader r(v, "BehaviorResult");
  r.String("result", b.result);
  r.String("tag_slug", b.tag_slug);
  // A missing or null tool_calls leaves the optional empty, so ToJSON writes it back as null; only
  // a present, non-null value is read as a list of strings.
  if (const base::Json* calls = r.Member("tool_calls"); calls != nullptr && !calls->is_null()) {
    std::vector<std::string> names;
    r.Strings("tool_calls", names);
    b.tool_calls = std::move(names);
  }
  r.Bool("saved", b.saved);
  KIVO_TRY(r.Finish());
  return b;
}

base::Result<BehaviorResult> RunBehavior(const base::Context& ctx, client::Client& c,
                                         const std::vector<int64_t>& tagIDs,
                                         const std::string& input, std::optional<int64_t> entryID) {
  base::Json body = base::Json::object();
  body["tag_ids"] = tagIDs;
  body["input"] = input;
  // entry_id goes into the body only when the caller has one.
  if (entryID) {
    body["entry_id"] = *entryID;
  }
  BehaviorResult out;
  KIVO_TRY(c.DoJSON(ctx, "POST", "/v1/llm/explain", &body, &out, true));
  return out;
}

std::string behaviorLabel(const std::vector<domain::Tag>& list, const std::vector<int64_t>& ids) {
  const auto byID = indexByID(list);
  const domain::Tag* best = nullptr;
  for (int64_t id : ids) {
    auto it = byID.find(id);
    // Ids missing from the list, and ids for which behaviorAbove is false, are skipped.
    if (it == byID.end() || !behaviorAbove(byID, id)) {
      continue;
    }
    // The strict comparison keeps the first of several equally long slugs; with ids for "a/b" then
    // "c/d", the label is "Running #a/b".
    if (best == nullptr || it->second->slug.size() > best->slug.size()) {
      best = it->second;
    }
  }
  return best == nullptr ? "Running tag behavior" : "Running #" + best->slug;
}

}  // namespace capture
