/*
 * Implements the offline LanguageModel by handing each operation to local helpers. Tag matching
 * and word lookup get the database from wordnet::Database::Shared for the configured directory.
 * Pronunciations come from one espeak-ng Pronouncer built at construction. Grammar goes to the
 * rule-based analyser, and behaviors read the user's notes through the tools before an answer is
 * composed.
 */
#include <utility>

#include "kivod/engine/classify.h"
#include "kivod/engine/explain.h"
#include "kivod/engine/grammar.h"
#include "kivod/engine/llm.h"
#include "kivod/engine/pronounce.h"
#include "kivod/engine/wordnet.h"
#include "kivod/engine/words.h"

namespace kivod {
namespace {

class OfflineModel : public LanguageModel {
 public:
  // pronouncer_ reads options_ after the move, which works because options_ is declared first; an
  // empty program setting is resolved by FindProgram here, once per model.
  explicit OfflineModel(OfflineModelOptions options)
      : options_(std::move(options)),
        pronouncer_(
            options_.espeak_program.empty() ? FindProgram("espeak-ng") : options_.espeak_program,
            options_.accent, options_.espeak_timeout) {}

  base::Result<std::vector<int64_t>> Classify(const std::string& text,
                                              const std::vector<domain::Tag>& tags) override {
    auto db = wordnet::Database::Shared(options_.wordnet_dir);
    // Classification still runs when WordNet cannot be read: MatchTags is given a null database
    // instead of failing.
    return classify::MatchTags(text, tags, kMaxClassifiedTags, db ? db->get() : nullptr);
  }

  base::Result<domain::WordResult> LookupWord(const std::string& word) override {
    auto db = wordnet::Database::Shared(options_.wordnet_dir);
    // Unlike Classify, word lookup cannot go on without the database; wrapping ErrModelUnavailable
    // lets callers tell a missing resource from other errors.
    if (!db) {
      return base::Error::Wrap(
          "word lookup unavailable: the WordNet database cannot be read from " +
              options_.wordnet_dir + " (install the wordnet-base package)",
          ErrModelUnavailable);
    }
    // The lambda hands words::Lookup this model's pronouncer, with the accent and timeout chosen
    // at construction.
    return words::Lookup(**db, word,
                         [this](std::string_view w) { return pronouncer_.Pronounce(w); });
  }

  base::Result<domain::GrammarResult> AnalyzeGrammar(const std::string& sentence) override {
    return grammar::Analyze(sentence);
  }

  base::Result<BehaviorResult> Explain(const BehaviorTask& task, BehaviorTools& tools) override {
    // A failed search returns its error as is; otherwise Compose builds the text from the words,
    // pages and entries that Read found.
    KIVO_ASSIGN_OR_RETURN(auto read, explain::Read(task, tools));
    BehaviorResult out;
    out.tag_slug = task.tag_slug;
    out.tool_calls = read.tool_calls;
    out.result = explain::Compose(task, read.words, read.pages, read.entries);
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
