#include "kivod/engine/llm.h"

#include "base/json.h"

namespace kivod {

const base::Error ErrModelUnavailable("language model unavailable");

base::Json BehaviorResult::ToJSON() const {
  base::Json j = base::Json::object();
  j["result"] = result;
  j["tag_slug"] = tag_slug;
  j["tool_calls"] = tool_calls;
  j["saved"] = saved;
  return j;
}

}  // namespace kivod
