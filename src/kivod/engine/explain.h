#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/tag.h"
#include "kivod/engine/llm.h"

// Tag behaviors: which one runs for an entry's tags, and the offline answer built from the
// user's own notes.
namespace kivod::explain {

// The behavior that runs for an entry.
struct Choice {
  int64_t tag_id = 0;        // the attached tag
  std::string tag_slug;      // its slug
  std::string instructions;  // of the attached tag or its nearest ancestor that has some
  // The attached tag and its ancestors up to the one that holds the instructions: the tags
  // whose knowledge pages the behavior reads.
  std::vector<int64_t> scope;
};

// For each id in order, the walk from its tag up through the parents (stopping at a tag not in
// tags, at one already seen on this walk, or at a top-level tag) finds the first tag with
// non-blank instructions; the attached tag is then a candidate. Of the candidates the one with
// the longest slug (in bytes) wins, the earlier on a tie. nullopt when there is none.
std::optional<Choice> ChooseBehavior(const std::vector<domain::Tag>& tags,
                                     const std::vector<int64_t>& ids);

// The words worth searching for in text: its words (classify::Words) of at least three
// characters that are not common English function words, without repeats, in order, at most
// max.
std::vector<std::string> SearchWords(std::string_view text, size_t max);

// At most max_chars code points of text (white space runs made single spaces) around the
// first whole-word occurrence of any of words (any case), beginning at a word at most a third
// of max_chars before it, cut at word boundaries where possible, with "…" where text was cut.
// Without an occurrence, the beginning of text.
std::string Excerpt(std::string_view text, const std::vector<std::string>& words, size_t max_chars);

// What a behavior read of the user's notes for its input: the words searched for, the knowledge
// pages and entries found, and the names of the searches made (its "tool_calls").
struct Reading {
  std::vector<std::string> words;
  std::vector<NoteHit> pages;
  std::vector<NoteHit> entries;
  std::vector<std::string> tool_calls;
};

// Searches the user's knowledge pages (always) and entries (when the input has words worth
// searching for) for the words of task's input.
base::Result<Reading> Read(const BehaviorTask& task, BehaviorTools& tools);

// The offline answer: what the instructions asked and what was searched for, then the
// knowledge pages and entries found, each as "- title: excerpt" under its heading, or "No
// matching notes found."; last a line saying that no language model wrote it.
std::string Compose(const BehaviorTask& task, const std::vector<std::string>& words,
                    const std::vector<NoteHit>& pages, const std::vector<NoteHit>& entries);

}  // namespace kivod::explain
