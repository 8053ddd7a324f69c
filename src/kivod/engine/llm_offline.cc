#include <algorithm>
#include <set>
#include <utility>

#include "base/strings.h"
#include "kivod/engine/classify.h"
#include "kivod/engine/explain.h"
#include "kivod/engine/grammar.h"
#include "kivod/engine/llm.h"
#include "kivod/engine/pronounce.h"
#include "kivod/engine/wordnet.h"

namespace kivod {
namespace {

constexpr size_t kMaxMeaningsPerPart = 3;
constexpr size_t kMaxMeanings = 6;
constexpr size_t kMaxSynonyms = 10;
constexpr size_t kMaxAntonyms = 10;
constexpr size_t kMaxCollocations = 5;
constexpr size_t kMaxSearchWords = 8;
constexpr size_t kMaxPagesRead = 3;
constexpr size_t kMaxEntriesRead = 3;

std::string lowerASCII(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return s;
}

// Appends the items not yet in out (nor in exclude), comparing without regard to ASCII case,
// until out holds max.
void addUnique(std::vector<std::string>& out, const std::vector<std::string>& items, size_t max,
               std::set<std::string>& seen) {
  for (const auto& item : items) {
    if (out.size() >= max) {
      return;
    }
    if (seen.insert(lowerASCII(item)).second) {
      out.push_back(item);
    }
  }
}

class OfflineModel : public LanguageModel {
 public:
  explicit OfflineModel(OfflineModelOptions options)
      : options_(std::move(options)),
        pronouncer_(
            options_.espeak_program.empty() ? FindProgram("espeak-ng") : options_.espeak_program,
            options_.accent, options_.espeak_timeout) {}

  base::Result<std::vector<int64_t>> Classify(const std::string& text,
                                              const std::vector<domain::Tag>& tags) override {
    auto db = wordnet::Database::Shared(options_.wordnet_dir);
    return classify::MatchTags(text, tags, kMaxClassifiedTags, db ? db->get() : nullptr);
  }

  base::Result<domain::WordResult> LookupWord(const std::string& word) override {
    auto db = wordnet::Database::Shared(options_.wordnet_dir);
    if (!db) {
      return base::Error::Wrap(
          "word lookup unavailable: the WordNet database cannot be read from " +
              options_.wordnet_dir + " (install the wordnet-base package)",
          ErrModelUnavailable);
    }
    std::string query(base::TrimSpace(word));
    wordnet::Lookup found = (*db)->Find(query);

    domain::WordResult out;
    out.pronunciation = pronouncer_.Pronounce(query);
    std::vector<domain::WordMeaning> meanings;
    std::set<std::pair<std::string, std::string>> seenMeanings;
    size_t perPart[4] = {0, 0, 0, 0};
    for (const auto& sense : found.senses) {
      size_t& n = perPart[static_cast<size_t>(sense.pos)];
      if (meanings.size() >= kMaxMeanings || n >= kMaxMeaningsPerPart || sense.definition.empty()) {
        continue;
      }
      std::string pos = wordnet::PartOfSpeechName(sense.pos);
      if (seenMeanings.emplace(pos, sense.definition).second) {
        meanings.push_back(domain::WordMeaning{pos, sense.definition});
        ++n;
      }
    }
    for (const auto& sense : found.senses) {
      if (!sense.examples.empty()) {
        out.example = sense.examples.front();
        break;
      }
    }
    // The word and its base forms are no synonyms of themselves.
    std::set<std::string> selves = {lowerASCII(query)};
    for (const auto& sense : found.senses) {
      selves.insert(lowerASCII(sense.lemma));
    }
    std::vector<std::string> synonyms;
    std::vector<std::string> antonyms;
    std::set<std::string> seenSynonyms = selves;
    std::set<std::string> seenAntonyms = selves;
    for (const auto& sense : found.senses) {
      addUnique(synonyms, sense.synonyms, kMaxSynonyms, seenSynonyms);
      addUnique(antonyms, sense.antonyms, kMaxAntonyms, seenAntonyms);
    }
    std::vector<std::string> collocations(
        found.collocations.begin(),
        found.collocations.begin() +
            static_cast<std::ptrdiff_t>(std::min(found.collocations.size(), kMaxCollocations)));
    out.meanings = std::move(meanings);
    out.collocations = std::move(collocations);
    out.synonyms = std::move(synonyms);
    out.antonyms = std::move(antonyms);
    return out;
  }

  base::Result<domain::GrammarResult> AnalyzeGrammar(const std::string& sentence) override {
    return grammar::Analyze(sentence);
  }

  base::Result<BehaviorResult> Explain(const BehaviorTask& task, BehaviorTools& tools) override {
    BehaviorResult out;
    out.tag_slug = task.tag_slug;
    auto words = explain::SearchWords(task.input, kMaxSearchWords);
    out.tool_calls = {"knowledge_search"};
    auto pages = tools.SearchKnowledge(words, kMaxPagesRead);
    if (!pages) {
      return pages.error();
    }
    std::vector<NoteHit> entries;
    if (!words.empty()) {
      out.tool_calls->push_back("entries_search");
      auto found = tools.SearchEntries(words, kMaxEntriesRead);
      if (!found) {
        return found.error();
      }
      entries = std::move(*found);
    }
    out.result = explain::Compose(task, words, *pages, entries);
    return out;
  }

 private:
  const OfflineModelOptions options_;
  Pronouncer pronouncer_;
};

}  // namespace

std::shared_ptr<LanguageModel> NewOfflineModel(OfflineModelOptions options) {
  return std::make_shared<OfflineModel>(std::move(options));
}

}  // namespace kivod
