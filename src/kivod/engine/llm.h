#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json_fwd.h"
#include "domain/lookup.h"
#include "domain/tag.h"

// The language-model side of the service: choosing tags for a note, looking up a word,
// analysing a grammar sentence and running tag behaviors. The routes (http/routes_llm.cc) talk to
// one LanguageModel; the offline implementation answers from local data (WordNet, espeak-ng,
// rules and the user's own notes), and a model-backed one can take its place later.
namespace kivod {

// A lookup cannot be answered because a resource it needs is missing on this machine (the
// WordNet database, say); the routes answer 503 with the error's message.
extern const base::Error ErrModelUnavailable;

// One piece of the user's own data that a behavior found.
struct NoteHit {
  int64_t id = 0;
  std::string title;
  std::string excerpt;  // a short text around what matched, "…" where cut
};

// What a behavior may read, bound to one user and one behavior: implementations never return
// another user's records.
class BehaviorTools {
 public:
  virtual ~BehaviorTools() = default;

  // The user's knowledge pages that mention any of the words (or that are attached to the
  // behavior's tags), best first, at most limit.
  virtual base::Result<std::vector<NoteHit>> SearchKnowledge(const std::vector<std::string>& words,
                                                             size_t limit) = 0;
  // The user's entries that mention any of the words, best first, at most limit; the entry the
  // behavior runs for is left out.
  virtual base::Result<std::vector<NoteHit>> SearchEntries(const std::vector<std::string>& words,
                                                           size_t limit) = 0;
};

// The behavior that runs: chosen by the service before the model sees it.
struct BehaviorTask {
  std::string tag_slug;      // the attached tag whose behavior runs
  std::string instructions;  // non-blank; from that tag or its nearest ancestor with some
  std::string input;         // the captured text
  std::optional<int64_t> entry_id;
};

using domain::BehaviorResult;

// The four language-model operations. Implementations are safe for concurrent use. Inputs have
// passed the request limits (ClassifyRequest, WordLookupRequest, GrammarLookupRequest).
class LanguageModel {
 public:
  virtual ~LanguageModel() = default;

  // The ids of the tags that suit text, most specific first, without repeats, at most
  // kMaxClassifiedTags; chosen among tags (the user's whole tag list).
  virtual base::Result<std::vector<int64_t>> Classify(const std::string& text,
                                                      const std::vector<domain::Tag>& tags) = 0;

  // Pronunciation, meanings, example, collocations, synonyms and antonyms of a word; every
  // list present (possibly empty). An unknown word is no error: it has no meanings.
  virtual base::Result<domain::WordResult> LookupWord(const std::string& word) = 0;

  // The grammatical structure of a sentence, explained, with examples (always a list).
  virtual base::Result<domain::GrammarResult> AnalyzeGrammar(const std::string& sentence) = 0;

  // Runs a behavior, reading through tools.
  virtual base::Result<BehaviorResult> Explain(const BehaviorTask& task, BehaviorTools& tools) = 0;

  // The model that answers without calling any server: this one unless it is remote.
  virtual LanguageModel& Local() { return *this; }
};

inline constexpr size_t kMaxClassifiedTags = 5;

// Which English the pronunciations follow.
enum class Accent { kBritish, kAmerican };

// Where the offline model finds its data and programs.
struct OfflineModelOptions {
  Accent accent = Accent::kBritish;
  std::string wordnet_dir = "/usr/share/wordnet";
  // The espeak-ng program; empty looks "espeak-ng" up on PATH once, at creation.
  std::string espeak_program;
  std::chrono::milliseconds espeak_timeout{3000};
};

// The model that needs no network: WordNet for meanings (loaded at the first lookup and kept),
// espeak-ng for pronunciations, rules for grammar and tags, the user's notes for behaviors.
std::shared_ptr<LanguageModel> NewOfflineModel(OfflineModelOptions options = {});

}  // namespace kivod
