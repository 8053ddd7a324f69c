#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"

// A reader of the WordNet 3.0 database files (index.*, data.*, *.exc and the tag counts of
// cntlist.rev, as Debian's wordnet-base installs them under /usr/share/wordnet). The files are read
// whole into memory once and never trusted: every offset is checked against the file and against
// the line it points at, every count against the fields present, and a line that does not parse is
// skipped.
namespace kivod::wordnet {

enum class PartOfSpeech { kNoun = 0, kVerb = 1, kAdjective = 2, kAdverb = 3 };
inline constexpr std::array<PartOfSpeech, 4> kPartsOfSpeech = {
    PartOfSpeech::kNoun, PartOfSpeech::kVerb, PartOfSpeech::kAdjective, PartOfSpeech::kAdverb};

// "noun", "verb", "adjective", "adverb".
const char* PartOfSpeechName(PartOfSpeech pos);

// The lexicographer file of noun synsets that name acts and activities ("noun.act").
inline constexpr unsigned kNounAct = 4;

// One sense of a looked-up word: a synset that holds one of its base forms.
struct Sense {
  PartOfSpeech pos = PartOfSpeech::kNoun;
  std::string lemma;  // the base form found, spaces for underscores
  // The base form as the synset writes it, spaces for underscores: in lower case when the
  // synset has it so ("a" of the letter "A, a"), else as written ("He", "IT", "U.S.").
  std::string written;
  std::string definition;             // the gloss before its first quoted example
  std::vector<std::string> examples;  // the gloss's quoted examples, without the quotes
  std::vector<std::string> synonyms;  // the synset's other words, spaces for underscores
  std::vector<std::string> antonyms;  // targets of the base form's "!" pointers
  uint32_t offset = 0;                // the synset's offset in the data file of pos
  // The synset's lexicographer file: what kind of thing it is (kNounAct: acts and activities).
  unsigned lexfile = 0;
  // How often the sense was tagged in the corpus counts (cntlist.rev): the base form's own
  // count, or when the base form has no tagged sense in this part of speech, the counts of its
  // spelling variants in the synset ("colour" takes those of "color").
  uint32_t frequency = 0;
  // The usage domains that the synset, or the base form in it, is marked with (";u" pointers),
  // as their first words: "ethnic slur", "archaism", "slang"...
  std::vector<std::string> usage;
};

// Everything the database holds for a word.
struct Lookup {
  // Senses by part of speech, the part whose first sense is the most frequent first (ties:
  // the part with more tagged senses, then noun, verb, adjective, adverb). Within a part the
  // frequent (tagged) senses come first, the word's own before its base forms', each by
  // frequency in WordNet's sense order; then the untagged ones.
  std::vector<Sense> senses;
  // Multi-word lemmas that hold the word (or phrase) as whole words, those that begin with it
  // first, then the more frequently tagged, the shorter, alphabetically; spaces for
  // underscores, without the word itself.
  std::vector<std::string> collocations;
};

// True when a and b (lower case) are different spellings of one word: "colour" and "color",
// "centre" and "center", "programme" and "program" (both of 4 letters or more, the same first
// two letters, one letter added, dropped, changed or swapped with the next, or two dropped).
bool IsSpellingVariant(std::string_view a, std::string_view b);

// The lemma form of a query: ASCII lower case, white space runs made one "_", trimmed.
std::string NormalizeLemma(std::string_view word);

class Database {
 public:
  // Reads the eight index and data files and the four exception lists of dir; fails when an
  // index or data file cannot be read (a missing exception list or count file counts as empty).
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

  // The multi-word lemmas that hold one of sources (normalized lemmas) as whole words, at most
  // 20: those that begin with a source first, then the more frequently tagged, the shorter,
  // alphabetically; spaces for underscores, without the sources themselves.
  std::vector<std::string> Collocations(const std::vector<std::string>& sources) const;

  // True when word (already normalized) is a lemma of pos.
  bool HasLemma(std::string_view word, PartOfSpeech pos) const {
    return indexEntry(pos, word) != nullptr;
  }

  // The base forms that the exception list of pos gives for word (already normalized), in
  // the list's order; empty when it has none.
  std::vector<std::string> Exceptions(std::string_view word, PartOfSpeech pos) const;

  // The synsets (part of speech and offset) of lemma (already normalized), in any part of
  // speech, and those that its noun synsets name as their hypernyms ("@", "@i"): what the
  // lemma is a kind of. (A verb's hypernym is a manner of acting, not a kind: "take off" is
  // one way to "take", and still a collocation of every "take".)
  std::vector<std::pair<PartOfSpeech, uint32_t>> Kinds(std::string_view lemma) const;

  // Number of lemmas in the index of pos.
  size_t LemmaCount(PartOfSpeech pos) const { return index_[static_cast<size_t>(pos)].size(); }

  // A number no other database opened by this process has: what callers key what they
  // derive from this one by.
  uint64_t Id() const { return id_; }

 private:
  struct IndexEntry {
    uint32_t first = 0;   // the lemma's synset offsets are offsets_[first, first + count),
    uint32_t count = 0;   // in sense order
    uint32_t tagged = 0;  // senses ranked by tagged frequency
  };
  // A parsed line of a data file.
  struct Synset {
    char type = 'n';
    unsigned lexfile = 0;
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
  // The tag count of the sense of lemma in pos at offset; 0 when untagged or absent.
  uint32_t tagCount(PartOfSpeech pos, std::string_view lemma, uint32_t offset) const;

  // The files' text; the keys of index_ and phrases_ point into index_text_, which is never
  // changed after Open.
  uint64_t id_ = 0;
  std::array<std::string, 4> data_;
  std::array<std::string, 4> index_text_;
  std::vector<uint32_t> offsets_;
  std::array<std::unordered_map<std::string_view, IndexEntry>, 4> index_;
  std::array<std::unordered_map<std::string, std::vector<std::string>>, 4> exceptions_;
  // Each word of a multi-word lemma, mapped to the lemmas (any part of speech) that hold it.
  std::unordered_map<std::string_view, std::vector<std::string_view>> phrases_;
  // Tag counts of cntlist.rev, keyed by countKey(lemma, pos, sense number).
  std::unordered_map<std::string, uint32_t> counts_;
};

}  // namespace kivod::wordnet
