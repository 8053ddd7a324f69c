/*
 * Serves a behavior's two search tools from the store, limited to user_id_'s data. SearchKnowledge
 * fills its limit first from full-text hits on any of the words, then from pages attached to the
 * scope tags. It uses a set of seen ids so that a page found both ways appears once. SearchEntries
 * asks for one extra hit, so that dropping skip_entry_ can still leave limit results.
 */
#include "kivod/app/behavior_tools.h"

#include <set>

#include "kivod/engine/explain.h"
#include "kivod/store/entries.h"
#include "kivod/store/knowledge.h"

namespace kivod {
namespace {

// The words as one search text.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    // Joins the words with single spaces, e.g. {"a","b"} gives "a b".
    out += (out.empty() ? "" : " ") + w;
  }
  return out;
}

}  // namespace

base::Result<std::vector<NoteHit>> StoreBehaviorTools::SearchKnowledge(
    const std::vector<std::string>& words, size_t limit) {
  std::vector<NoteHit> out;
  const auto max = static_cast<int64_t>(limit);
  KIVO_TRY(store_.WithDatabase([&](Database& db) -> base::Status {
    std::set<int64_t> seen;
    if (!words.empty()) {
      KIVO_ASSIGN_OR_RETURN(
          auto found, kivod::SearchKnowledge(db, user_id_, joined(words), max, 0, Match::kAnyWord));
      for (const auto& hit : found.items) {
        if (out.size() < limit && seen.insert(hit.id).second) {
          out.push_back(NoteHit{hit.id, hit.title, hit.excerpt});
        }
      }
    }
    // Scope pages fill only the room left, and they are offered even when no words were given.
    if (out.size() < limit && !scope_.empty()) {
      KIVO_ASSIGN_OR_RETURN(auto attached, KnowledgeForTags(db, user_id_, scope_, max));
      for (const auto& doc : attached) {
        if (out.size() < limit && seen.insert(doc.id).second) {
          out.push_back(
              NoteHit{doc.id, doc.title, explain::Excerpt(doc.body, words, kToolExcerptChars)});
        }
      }
    }
    return base::Ok();
  }));
  return out;
}

base::Result<std::vector<NoteHit>> StoreBehaviorTools::SearchEntries(
    const std::vector<std::string>& words, size_t limit) {
  std::vector<NoteHit> out;
  if (words.empty() || limit == 0) {
    return out;
  }
  // One more than wanted, in case the entry the behavior runs for is among them.
  KIVO_ASSIGN_OR_RETURN(auto found, store_.WithDatabase([&](Database& db) {
    return kivod::SearchEntries(db, user_id_, joined(words), static_cast<int64_t>(limit) + 1,
                                Match::kAnyWord);
  }));
  for (const auto& hit : found) {
    // Passes over the skipped entry and any hit past limit. Because limit+1 hits were fetched, at
    // most limit remain either way.
    if ((skip_entry_ && hit.id == *skip_entry_) || out.size() >= limit) {
      continue;
    }
    // Shows the first matched snippet when the hit has occurrences, else its lead text.
    const bool in_text = hit.occurrences && !hit.occurrences->empty();
    std::string text = in_text ? hit.occurrences->front().snippet : hit.lead;
    out.push_back(NoteHit{hit.id, hit.title, text});
  }
  return out;
}

}  // namespace kivod
