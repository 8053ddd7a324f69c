#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "client/client.h"
#include "domain/records.h"

namespace capture {

using TagPath = std::vector<std::string>;

struct ResolvedTags {
  std::vector<domain::Tag> tags;  // the tag of each non-empty path's last level, in path order
  std::vector<domain::Tag> list;  // the whole tag list, with the tags created on the way
};

// Walks each path through the user's tag tree by slug, creating every missing level under
// the level above. Without paths nothing is asked. Fails with the tag list's or a creation's
// error; tags created before a failure stay on the service.
base::Result<ResolvedTags> ensureTagPaths(const base::Context& ctx, client::Client& c,
                                          const std::vector<TagPath>& paths);

// Whether a behavior applies to an entry with these tags: some tag, or an ancestor of it,
// has non-blank instructions. An empty list cannot be judged here and counts as yes.
bool hasBehavior(const std::vector<domain::Tag>& list, const std::vector<int64_t>& ids);

// The tags of list by id.
std::map<int64_t, const domain::Tag*> indexByID(const std::vector<domain::Tag>& list);

// Walks from id's tag up through its parents (stopping at an unknown tag, a cycle or a tag
// without parent) and says whether a tag on the way has non-blank instructions.
bool behaviorAbove(const std::map<int64_t, const domain::Tag*>& byID, int64_t id);

}  // namespace capture
