/*
 * Maps hashtag paths onto the user's tag tree and judges whether tag instructions apply to an
 * entry. ensureTagPaths loads the tag list once, indexes it by slug, and walks each path level by
 * level, creating missing levels and appending them to the list so later paths reuse them.
 * hasBehavior indexes that list by id and climbs each tag's parent chain through behaviorAbove.
 */
#include "capture/tags.h"

#include <map>
#include <set>

#include "apitypes/requests.h"
#include "client/service.h"

namespace capture {

// The pointers point into list, so the map is usable only while list lives unchanged; for a
// repeated id the first tag wins.
std::map<int64_t, const domain::Tag*> indexByID(const std::vector<domain::Tag>& list) {
  std::map<int64_t, const domain::Tag*> byID;
  for (const auto& t : list) {
    byID.emplace(t.id, &t);
  }
  return byID;
}

bool behaviorAbove(const std::map<int64_t, const domain::Tag*>& byID, int64_t id) {
  std::set<int64_t> visited;
  // A failed insert means an id came round again, which ends the walk on a parent cycle.
  for (auto it = byID.find(id); it != byID.end() && visited.insert(it->first).second;) {
    const domain::Tag& tag = *it->second;
    if (tag.HasBehavior()) {
      return true;
    }
    if (!tag.parent_tag_id) {
      break;
    }
    it = byID.find(*tag.parent_tag_id);
  }
  return false;
}

bool hasBehavior(const std::vector<domain::Tag>& list, const std::vector<int64_t>& ids) {
  if (ids.empty()) {
    return false;
  }
  // Submit leaves the list empty when the text had no hashtags.
  if (list.empty()) {
    return true;
  }
  const auto byID = indexByID(list);
  for (int64_t id : ids) {
    if (behaviorAbove(byID, id)) {
      return true;
    }
  }
  return false;
}

base::Result<ResolvedTags> ensureTagPaths(const base::Context& ctx, client::Client& c,
                                          const std::vector<TagPath>& paths) {
  ResolvedTags out;
  if (paths.empty()) {
    return out;
  }
  KIVO_ASSIGN_OR_RETURN(out.list, c.Tags(ctx));
  // Indexes into out.list, which grows as tags are created.
  std::map<std::string, size_t> bySlug;
  for (size_t i = 0; i < out.list.size(); ++i) {
    bySlug.emplace(out.list[i].slug, i);
  }
  for (const auto& path : paths) {
    if (path.empty()) {
      continue;
    }
    std::string slug;
    std::optional<int64_t> parent;
    size_t current = 0;
    for (const auto& word : path) {
      const std::string key = slug.empty() ? word : slug + "/" + word;
      if (auto it = bySlug.find(key); it != bySlug.end()) {
        current = it->second;
      } else {
        apitypes::CreateTagRequest req;
        req.name = word;
        req.parent_tag_id = parent;
        KIVO_ASSIGN_OR_RETURN(auto created, client::CreateTag(ctx, c, req));
        // Later Tags calls would otherwise miss the created tag.
        c.DropTagCache();
        out.list.push_back(std::move(created));
        current = out.list.size() - 1;
        bySlug.emplace(out.list[current].slug, current);
      }
      // A missing next level is created under this tag.
      parent = out.list[current].id;
      slug = out.list[current].slug;
    }
    out.tags.push_back(out.list[current]);
  }
  return out;
}

}  // namespace capture
