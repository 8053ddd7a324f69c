/*
 * Builds the progress label for running tag behavior. It picks, among the attached tag ids, a tag
 * whose behavior applies and that has the longest slug.
 */
#include "capture/behavior.h"

#include "capture/tags.h"

namespace capture {

std::string behaviorLabel(const std::vector<domain::Tag>& list, const std::vector<int64_t>& ids) {
  const auto byID = indexByID(list);
  const domain::Tag* best = nullptr;
  for (int64_t id : ids) {
    auto it = byID.find(id);
    // Ids that are not in the tag list are skipped.
    if (it == byID.end() || !behaviorAbove(byID, id)) {
      continue;
    }
    // The strict > keeps the earlier id on a tie: slugs "ab" then "cd" give "Running #ab".
    if (best == nullptr || it->second->slug.size() > best->slug.size()) {
      best = it->second;
    }
  }
  return best == nullptr ? "Running tag behavior" : "Running #" + best->slug;
}

}  // namespace capture
