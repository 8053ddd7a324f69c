/*
 * Builds the offline answer for a tag behavior when no language model runs. ChooseBehavior walks
 * each attached tag up its parents to find the instructions to run. Read turns the task input into
 * search words with SearchWords, then asks the tools for knowledge pages and, only when there are
 * words, for entries. Compose turns the task, words and hits into text, using collapse, cut and
 * beyondTitle so titles and excerpts stay short and do not repeat each other. Excerpt cuts note
 * text around the first word that wordMatches accepts; no state is shared between calls.
 */
#include "kivod/engine/explain.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "base/strings.h"
#include "base/utf8.h"
#include "kivod/engine/classify.h"

namespace kivod::explain {
namespace {

// Limits in code points, not bytes, that cut applies in Compose to the instructions and to each
// note title.
constexpr size_t kMaxInstructionChars = 240;
constexpr size_t kMaxTitleChars = 80;

// The text with each run of white space made one space, trimmed.
std::string collapse(std::string_view text) {
  std::string out;
  for (auto f : base::Fields(text)) {
    out += (out.empty() ? "" : " ") + std::string(f);
  }
  return out;
}

// The first max code points of text, with "…" when it was longer.
std::string cut(std::string_view text, size_t max) {
  size_t pos = 0;
  size_t n = 0;
  // pos moves one code point per step, so with "abcdef" and max 3 it stops at byte 3 and the
  // result is "abc…"; when the loop reaches the end, the text is returned whole with no mark.
  while (pos < text.size() && n < max) {
    base::DecodeRune(text, pos);
    ++n;
  }
  if (pos >= text.size()) {
    return std::string(text);
  }
  return std::string(base::TrimSpace(text.substr(0, pos))) + "…";
}

// The excerpt without what only repeats the title (both collapsed): empty when the excerpt is
// the title or a piece of it; the rest when it begins with the title, without the punctuation
// and spaces that follow it ("Dune: a novel" under the title "Dune" gives "a novel").
std::string beyondTitle(const std::string& title, std::string excerpt) {
  std::string_view bare = excerpt;
  // Ellipsis marks at either end are stripped first, so an excerpt such as "…Dune…" still counts
  // as a piece of the title "Dune".
  for (std::string_view mark : {std::string_view("…"), std::string_view("...")}) {
    while (bare.starts_with(mark)) {
      bare.remove_prefix(mark.size());
    }
    while (bare.ends_with(mark)) {
      bare.remove_suffix(mark.size());
    }
  }
  bare = base::TrimSpace(bare);
  if (title.empty()) {
    return excerpt;
  }
  // Only ASCII letters are folded, so titles that differ in case outside ASCII are treated as
  // different.
  const std::string t = base::ASCIILower(title);
  const std::string e = base::ASCIILower(bare);
  if (e.empty() || t.find(e) != std::string::npos) {
    return "";
  }
  if (!excerpt.starts_with(title) && !base::ASCIILower(excerpt).starts_with(t)) {
    return excerpt;
  }
  // Only at a word's end: "Dune" does not begin "Dunes of Namibia".
  std::string_view rest = std::string_view(excerpt).substr(title.size());
  if (rest.empty()) {
    return "";
  }
  size_t next = 0;
  base::DecodeRune(rest, next);
  const auto titleWords = classify::Words(title);
  // Adding the next code point to the title tells whether the title ends mid-word: "Dune"+"s"
  // gives one word "dunes" against "dune", so the excerpt is kept whole, while "Dune"+":" still
  // gives ["dune"] and the title is dropped.
  const auto joined = classify::Words(title + std::string(rest.substr(0, next)));
  if (!titleWords.empty() && joined.size() == titleWords.size() &&
      joined.back() != titleWords.back()) {
    return excerpt;
  }
  while (!rest.empty() && std::string_view(" :;,.-|").find(rest.front()) != std::string::npos) {
    rest.remove_prefix(1);
  }
  return std::string(rest);
}

// Both sides are expected lower-cased as Words gives them; a word matches when it is equal or adds
// "s" or "es", so "meetings" matches "meeting".
bool wordMatches(const std::string& text_word, const std::vector<std::string>& words) {
  for (const auto& w : words) {
    if (text_word == w) {
      return true;
    }
    if (text_word.size() > w.size() && text_word.starts_with(w)) {
      std::string_view rest = std::string_view(text_word).substr(w.size());
      if (rest == "s" || rest == "es") {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::optional<Choice> ChooseBehavior(const std::vector<domain::Tag>& tags,
                                     const std::vector<int64_t>& ids) {
  std::unordered_map<int64_t, const domain::Tag*> byID;
  for (const auto& t : tags) {
    // emplace keeps the first tag when ids repeat.
    byID.emplace(t.id, &t);
  }
  std::optional<Choice> best;
  for (int64_t id : ids) {
    auto it = byID.find(id);
    if (it == byID.end()) {
      continue;
    }
    const domain::Tag* attached = it->second;
    // visited stops the walk if parent links form a cycle.
    std::set<int64_t> visited;
    std::vector<int64_t> walk;
    const domain::Tag* t = attached;
    while (t != nullptr && visited.insert(t->id).second) {
      walk.push_back(t->id);
      if (t->HasBehavior()) {
        // The strict comparison keeps the earlier candidate on a tie, and it compares the attached
        // tag's slug, not the slug of the tag holding the instructions.
        if (!best || attached->slug.size() > best->tag_slug.size()) {
          best = Choice{attached->id, attached->slug, t->instructions, walk};
        }
        break;
      }
      if (!t->parent_tag_id) {
        break;
      }
      auto parent = byID.find(*t->parent_tag_id);
      t = parent == byID.end() ? nullptr : parent->second;
    }
  }
  return best;
}

std::vector<std::string> SearchWords(std::string_view text, size_t max) {
  std::vector<std::string> out;
  for (auto& w : classify::Words(text)) {
    // The limit is checked before each word, so max 0 gives an empty list.
    if (out.size() >= max) {
      break;
    }
    if (base::RuneCount(w) < 3 || classify::IsFunctionWord(w) ||
        std::find(out.begin(), out.end(), w) != out.end()) {
      continue;
    }
    out.push_back(std::move(w));
  }
  return out;
}

std::string Excerpt(std::string_view text, const std::vector<std::string>& words,
                    size_t max_chars) {
  const std::string s = collapse(text);
  // Byte offset of every code point, and of the end.
  std::vector<size_t> at;
  for (size_t pos = 0; pos < s.size();) {
    at.push_back(pos);
    base::DecodeRune(s, pos);
  }
  const size_t total = at.size();
  // The extra end offset lets at[end] be read when end equals total.
  at.push_back(s.size());
  if (total <= max_chars) {
    return s;
  }
  // Word starts (as code point indexes), and the first word that matches.
  std::vector<size_t> starts;
  std::optional<size_t> match;
  {
    size_t i = 0;
    while (i < total) {
      if (s[at[i]] == ' ') {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < total && s[at[j]] != ' ') {
        ++j;
      }
      starts.push_back(i);
      if (!match) {
        // A space-separated chunk such as "Dune:" or "e-mail" can hold several words, so each one
        // is tested.
        for (const auto& w : classify::Words(std::string_view(s).substr(at[i], at[j] - at[i]))) {
          if (wordMatches(w, words)) {
            match = i;
            break;
          }
        }
      }
      i = j;
    }
  }
  size_t begin = 0;
  // With max_chars 90 and a match at code point 100, earliest is 70 and begin becomes the first
  // word start at or after 70; lower_bound always finds one, because the match itself is a start.
  if (match && *match > max_chars / 3) {
    size_t earliest = *match - max_chars / 3;
    begin = *std::lower_bound(starts.begin(), starts.end(), earliest);
  }
  size_t end = std::min(total, begin + max_chars);
  if (end < total) {
    // Back to the last space, unless that loses more than half the excerpt.
    size_t space = end;
    while (space > begin && s[at[space]] != ' ') {
      --space;
    }
    // With begin 0 and max_chars 90, a space at 80 moves end to 80, but a space at 30 leaves end
    // at 90 and the text is cut inside a word.
    if (space > begin + max_chars / 2) {
      end = space;
    }
  }
  std::string out(base::TrimSpace(std::string_view(s).substr(at[begin], at[end] - at[begin])));
  if (begin > 0) {
    out = "…" + out;
  }
  if (end < total) {
    out += "…";
  }
  return out;
}

std::string Compose(const BehaviorTask& task, const std::vector<std::string>& words,
                    const std::vector<NoteHit>& pages, const std::vector<NoteHit>& entries) {
  std::string out = "Ran the behavior of #" + task.tag_slug + ": “" +
                    cut(collapse(task.instructions), kMaxInstructionChars) + "”\n";
  if (words.empty()) {
    out +=
        "The input has no words to search for; looked at the knowledge pages of this tag "
        "instead.\n";
  } else {
    out += "Searched your knowledge pages and entries for: ";
    for (size_t i = 0; i < words.size(); ++i) {
      out += (i == 0 ? "" : ", ") + words[i];
    }
    out += ".\n";
  }
  auto list = [&](const char* heading, const std::vector<NoteHit>& hits) {
    if (hits.empty()) {
      return;
    }
    out += std::string("\n") + heading + "\n";
    for (const auto& h : hits) {
      std::string title = cut(collapse(h.title), kMaxTitleChars);
      std::string line = "- " + (title.empty() ? "#" + std::to_string(h.id) : title);
      // The full collapsed title is compared, not the cut one, so a long title is still removed
      // from its excerpt.
      std::string excerpt = beyondTitle(collapse(h.title), collapse(h.excerpt));
      if (!excerpt.empty()) {
        line += ": " + excerpt;
      }
      out += line + "\n";
    }
  };
  list("From your knowledge pages:", pages);
  list("From your entries:", entries);
  if (pages.empty() && entries.empty()) {
    out += "\nNo matching notes found.\n";
  }
  out +=
      "\n(Offline answer: no language model is configured on this server, so the "
      "instructions were not carried out; these are the notes they would draw on.)";
  return out;
}

// Knowledge pages are searched even with no words, which Compose reports as looking at the tag's
// pages; an error from either search is returned and the partial reading is lost.
base::Result<Reading> Read(const BehaviorTask& task, BehaviorTools& tools) {
  constexpr size_t kMaxSearchWords = 8;
  constexpr size_t kMaxPagesRead = 3;
  constexpr size_t kMaxEntriesRead = 3;
  Reading out;
  out.words = SearchWords(task.input, kMaxSearchWords);
  out.tool_calls = {"knowledge_search"};
  KIVO_ASSIGN_OR_RETURN(auto pages, tools.SearchKnowledge(out.words, kMaxPagesRead));
  out.pages = std::move(pages);
  if (!out.words.empty()) {
    out.tool_calls.push_back("entries_search");
    KIVO_ASSIGN_OR_RETURN(auto entries, tools.SearchEntries(out.words, kMaxEntriesRead));
    out.entries = std::move(entries);
  }
  return out;
}

}  // namespace kivod::explain
