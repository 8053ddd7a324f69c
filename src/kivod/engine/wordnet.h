#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"

// A reader of the WordNet 3.0 database files (index.*, data.*, *.exc, as Debian's
// wordnet-base installs them under /usr/share/wordnet). The files are read whole into memory
// once and never trusted: every offset is checked against the file and against the line it
// points at, every count against the fields present, and a line that does not parse is
// skipped.
namespace kivod::wordnet {

enum class PartOfSpeech { kNoun = 0, kVerb = 1, kAdjective = 2, kAdverb = 3 };
inline constexpr std::array<PartOfSpeech, 4> kPartsOfSpeech = {
    PartOfSpeech::kNoun, PartOfSpeech::kVerb, PartOfSpeech::kAdjective, PartOfSpeech::kAdverb};

// "noun", "verb", "adjective", "adverb".
const char* PartOfSpeechName(PartOfSpeech pos);

// One sense of a looked-up word: a synset that holds one of its base forms.
struct Sense {
  PartOfSpeech pos = PartOfSpeech::kNoun;
  std::string lemma;                  // the base form found, spaces for underscores
  std::string definition;             // the gloss before its first quoted example
  std::vector<std::string> examples;  // the gloss's quoted examples, without the quotes
  std::vector<std::string> synonyms;  // the synset's other words, spaces for underscores
  std::vector<std::string> antonyms;  // targets of the base form's "!" pointers
};

// Everything the database holds for a word.
struct Lookup {
  // Senses by part of speech (the parts with more frequently tagged senses first, then noun,
  // verb, adjective, adverb), within a part in WordNet's sense order.
  std::vector<Sense> senses;
  // Multi-word lemmas that hold the word (or phrase) as whole words, those that begin with it
  // first, then the more frequently tagged, the shorter, alphabetically; spaces for
  // underscores, without the word itself.
  std::vector<std::string> collocations;
};

// The lemma form of a query: ASCII lower case, white space runs made one "_", trimmed.
std::string NormalizeLemma(std::string_view word);

class Database {
 public:
  // Reads the eight index and data files and the four exception lists of dir; fails when an
  // index or data file cannot be read (a missing exception list counts as empty).
  static base::Result<std::shared_ptr<const Database>> Open(const std::string& dir);

  // Open, once per directory for the whole process; later calls get the same database, or the
  // same error.
  static base::Result<std::shared_ptr<const Database>> Shared(const std::string& dir);

  // The base forms of word (already normalized) in pos that the index holds: the word itself,
  // then the forms of the exception list, or when it has none, the forms that the detachment
  // rules give (and those with a doubled final consonant undone: "stopped" -> "stop").
  std::vector<std::string> BaseForms(std::string_view word, PartOfSpeech pos) const;

  // What the database holds for word (any case, spaces between the words of a phrase).
  Lookup Find(std::string_view word) const;

  // Number of lemmas in the index of pos.
  size_t LemmaCount(PartOfSpeech pos) const { return index_[static_cast<size_t>(pos)].size(); }

 private:
  struct IndexEntry {
    uint32_t first = 0;   // the lemma's synset offsets are offsets_[first, first + count),
    uint32_t count = 0;   // in sense order
    uint32_t tagged = 0;  // senses ranked by tagged frequency
  };
  // A parsed line of a data file.
  struct Synset {
    char type = 'n';
    std::vector<std::string> words;  // as written, without adjective markers
    struct Pointer {
      std::string symbol;
      uint32_t offset = 0;
      char pos = 'n';
      unsigned source = 0;  // word number in this synset, 0 for the whole synset
      unsigned target = 0;  // word number in the target synset, 0 for the whole synset
    };
    std::vector<Pointer> pointers;
    std::string gloss;
  };

  Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  const IndexEntry* indexEntry(PartOfSpeech pos, std::string_view lemma) const;
  // The synset at offset of the data file for the pointer character pos ('n', 'v', 'a', 's',
  // 'r'); false when the offset does not start a well-formed line.
  bool readSynset(char pos, uint32_t offset, Synset& out) const;
  std::vector<std::string> collocations(const std::string& lemma) const;

  // The files' text; the keys of index_ and phrases_ point into index_text_, which is never
  // changed after Open.
  std::array<std::string, 4> data_;
  std::array<std::string, 4> index_text_;
  std::vector<uint32_t> offsets_;
  std::array<std::unordered_map<std::string_view, IndexEntry>, 4> index_;
  std::array<std::unordered_map<std::string, std::vector<std::string>>, 4> exceptions_;
  // Each word of a multi-word lemma, mapped to the lemmas (any part of speech) that hold it.
  std::unordered_map<std::string_view, std::vector<std::string_view>> phrases_;
};

}  // namespace kivod::wordnet
