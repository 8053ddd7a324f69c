#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kivod/engine/llm.h"
#include "kivod/store/store.h"

namespace kivod {

// Longest excerpt of a page or entry that a behavior's tools hand over, in code points.
inline constexpr size_t kToolExcerptChars = 200;

// The tools of one behavior over the store, for one user: only that user's pages and entries.
class StoreBehaviorTools : public BehaviorTools {
 public:
  // scope: the tags whose attached knowledge pages the behavior reads even when they do not
  // mention the words; skip_entry: the entry the behavior runs for.
  StoreBehaviorTools(Store& store, int64_t user_id, std::vector<int64_t> scope,
                     std::optional<int64_t> skip_entry)
      : store_(store), user_id_(user_id), scope_(std::move(scope)), skip_entry_(skip_entry) {}

  // The pages that hold any of the words, best first (the store's full-text ranking), then
  // the newest pages attached to the scope's tags that were not found so.
  base::Result<std::vector<NoteHit>> SearchKnowledge(const std::vector<std::string>& words,
                                                     size_t limit) override;
  // The entries that hold any of the words, best first (the store's full-text ranking).
  base::Result<std::vector<NoteHit>> SearchEntries(const std::vector<std::string>& words,
                                                   size_t limit) override;

 private:
  Store& store_;
  const int64_t user_id_;
  const std::vector<int64_t> scope_;
  const std::optional<int64_t> skip_entry_;
};

}  // namespace kivod
