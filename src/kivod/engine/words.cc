#include "kivod/engine/words.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "kivod/engine/lexicon.h"
#include "kivod/engine/pronounce.h"

namespace kivod::words {
namespace {

using wordnet::PartOfSpeech;

// Usage domains whose senses a learner should not be handed as a word's meaning.
constexpr std::array<std::string_view, 6> kHiddenUsage = {"ethnic slur",   "obscenity", "vulgarism",
                                                          "disparagement", "slang",     "archaism"};

// Labels that mark a definition as offensive, vulgar, slang or archaic where WordNet has no
// usage pointer; a leading "(...)" label is checked for the words of kHiddenLabels.
constexpr std::array<std::string_view, 16> kHiddenPhrases = {
    "ethnic slur",    "racial slur",       "offensive term",   "offensive name",
    "offensive word", "obscene term",      "obscene word",     "vulgar term",
    "vulgar word",    "vulgar expression", "disparaging term", "derogatory term",
    "slang term",     "slang for",         "is archaic",       "race with skin pigmentation"};
constexpr std::array<std::string_view, 8> kHiddenLabels = {
    "slur", "slang", "archaic", "obscene", "vulgar", "offensive", "derogatory", "disparaging"};

// Typographic marks stripped from around a word, besides ASCII punctuation.
constexpr std::array<std::string_view, 13> kMarks = {
    "\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\x98", "\xE2\x80\x99", "\xC2\xAB",
    "\xC2\xBB",     "\xE2\x80\xB9", "\xE2\x80\xBA", "\xE2\x80\xA6", "\xC2\xA1",
    "\xC2\xBF",     "\xE2\x80\x93", "\xE2\x80\x94"};  // quotes, ellipsis, ¡ ¿, dashes

std::string spaced(std::string s) {
  std::replace(s.begin(), s.end(), '_', ' ');
  return s;
}

bool isPunct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// True when the sense is marked, by a usage pointer or its definition's wording, as offensive,
// vulgar, slang or archaic.
bool hidden(const wordnet::Sense& sense) {
  for (const auto& u : sense.usage) {
    if (std::find(kHiddenUsage.begin(), kHiddenUsage.end(), u) != kHiddenUsage.end()) {
      return true;
    }
  }
  std::string def = base::ASCIILower(sense.definition);
  for (auto phrase : kHiddenPhrases) {
    if (def.find(phrase) != std::string::npos) {
      return true;
    }
  }
  if (def.starts_with("(")) {
    std::string label = def.substr(1, def.find(')'));
    for (auto word : kHiddenLabels) {
      if (label.find(word) != std::string::npos) {
        return true;
      }
    }
  }
  return false;
}

// The first word of a lemma ("took" of "took_off").
std::string_view firstWord(std::string_view lemma) {
  return lemma.substr(0, lemma.find('_'));
}

// True when the exception list of pos names base forms of w (or of its first word).
bool isIrregular(const wordnet::Database& db, const std::string& w, PartOfSpeech pos) {
  std::string first(firstWord(w));
  return !db.Exceptions(w, pos).empty() ||
         (first.size() < w.size() && !db.Exceptions(first, pos).empty());
}

// False for a base form of w that a detachment rule found by leaving a letter or two, which
// is mostly an abbreviation: "was" is no plural of "wa", nor "has" of "ha".
bool believable(const wordnet::Database& db, const std::string& w, PartOfSpeech pos,
                std::string_view base) {
  size_t shortest = pos == PartOfSpeech::kNoun ? 3 : 2;
  return base == w || firstWord(base).size() >= shortest || isIrregular(db, w, pos);
}

// The name of a verb form; irregular forms come from the exception list, whose entries do not
// say which form they are, so their shape decides (and a form that may be either is called
// what it surely is).
std::string verbForm(const wordnet::Database& db, std::string_view form, std::string_view base,
                     bool irregular) {
  struct Known {
    std::string_view form;
    std::string_view name;
  };
  static constexpr std::array<Known, 10> kKnown = {{
      {"am", "present tense"},
      {"are", "present tense"},
      {"is", "third person singular"},
      {"was", "past tense"},
      {"were", "past tense"},
      {"been", "past participle"},
      {"has", "third person singular"},
      {"had", "past tense and past participle"},
      {"did", "past tense"},
      {"done", "past participle"},
  }};
  for (const auto& k : kKnown) {
    if (form == k.form) {
      return std::string(k.name);
    }
  }
  if (form.ends_with("ing")) {
    return "present participle";
  }
  if (form.ends_with("s") && !base.ends_with("s")) {
    return "third person singular";
  }
  if (!irregular) {
    return form.ends_with("ed") ? "past tense and past participle" : "";
  }
  std::string joined(form);
  joined.erase(std::remove(joined.begin(), joined.end(), '-'), joined.end());
  if (joined == base) {
    return "";  // a spelling variant: "co-ordinate"
  }
  for (std::string_view end : {"en", "wn", "ne", "rn", "ain"}) {
    if (form.ends_with(end)) {
      return "past participle";
    }
  }
  // "sung" beside "sang", "drunk" beside "drank".
  if (size_t u = form.find('u'); u != std::string_view::npos) {
    std::string past(form);
    past[u] = 'a';
    auto bases = db.Exceptions(past, PartOfSpeech::kVerb);
    if (std::find(bases.begin(), bases.end(), base) != bases.end()) {
      return "past participle";
    }
  }
  return "past tense";
}

// The words of an example, lower case, without the punctuation around them.
std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    while (!cur.empty() && (cur.back() == '\'' || cur.back() == '-')) {
      cur.pop_back();
    }
    size_t lead = 0;
    while (lead < cur.size() && (cur[lead] == '\'' || cur[lead] == '-')) {
      ++lead;
    }
    if (lead < cur.size()) {
      out.push_back(base::ASCIILower(cur.substr(lead)));
    }
    cur.clear();
  };
  for (char c : text) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '\'' || c == '-' || static_cast<unsigned char>(c) >= 0x80;
    if (letter) {
      cur += c;
    } else {
      flush();
    }
  }
  flush();
  return out;
}

// True when the example holds the sense's lemma or one of its forms (or the word asked for).
bool holdsWord(const wordnet::Database& db, const std::vector<std::string>& words,
               const std::string& lemma, const std::string& query, PartOfSpeech pos) {
  size_t n = static_cast<size_t>(std::count(lemma.begin(), lemma.end(), '_')) + 1;
  for (size_t i = 0; i + n <= words.size(); ++i) {
    std::string window = words[i];
    for (size_t k = 1; k < n; ++k) {
      window += "_" + words[i + k];
    }
    if (window == lemma || window == query) {
      return true;
    }
    auto bases = db.BaseForms(window, pos);
    if (std::find(bases.begin(), bases.end(), lemma) != bases.end()) {
      return true;
    }
  }
  return false;
}

// Appends the items not seen yet (without regard to ASCII case) until out holds max.
void addUnique(std::vector<std::string>& out, const std::vector<std::string>& items, size_t max,
               std::set<std::string>& seen) {
  for (const auto& item : items) {
    if (out.size() >= max) {
      return;
    }
    if (seen.insert(base::ASCIILower(item)).second) {
      out.push_back(item);
    }
  }
}

// True for a word written in capitals, two letters or more: an abbreviation ("US", "IT").
bool isAbbreviation(std::string_view word) {
  size_t letters = 0;
  for (char c : word) {
    if (c >= 'a' && c <= 'z') {
      return false;
    }
    letters += (c >= 'A' && c <= 'Z') ? 1 : 0;
  }
  return letters >= 2;
}

// True when the synset writes the sense's word with a capital: a name, a symbol or an
// abbreviation ("He", "IT", "OR").
bool capitalized(const wordnet::Sense& sense) {
  return std::any_of(sense.written.begin(), sense.written.end(),
                     [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The senses to show, at most kMaxMeaningsPerPart of each part of speech; without those the
// synset writes with a capital when dropCapitals.
std::vector<const wordnet::Sense*> chooseSenses(const wordnet::Database& db,
                                                const wordnet::Lookup& found,
                                                const std::string& query, bool dropCapitals) {
  std::vector<const wordnet::Sense*> senses;
  std::set<std::pair<PartOfSpeech, std::string>> definitions;
  size_t perPart[4] = {0, 0, 0, 0};
  for (const auto& sense : found.senses) {
    size_t& n = perPart[static_cast<size_t>(sense.pos)];
    if (n >= kMaxMeaningsPerPart || sense.definition.empty() || hidden(sense) ||
        (dropCapitals && capitalized(sense)) ||
        !believable(db, query, sense.pos, wordnet::NormalizeLemma(sense.lemma)) ||
        !definitions.emplace(sense.pos, sense.definition).second) {
      continue;
    }
    ++n;
    senses.push_back(&sense);
  }
  return senses;
}

// The synonyms of one sense: the synset's other words, without the word itself, its base
// forms and its other forms ("best" beside "better", both good's), at most kMaxSynonyms.
std::vector<std::string> synonymsOf(const wordnet::Database& db, const wordnet::Sense& sense,
                                    const std::string& query, const std::set<std::string>& selves) {
  auto bases = db.BaseForms(query, sense.pos);
  std::vector<std::string> candidates;
  for (const auto& synonym : sense.synonyms) {
    auto theirs = db.BaseForms(wordnet::NormalizeLemma(synonym), sense.pos);
    if (std::none_of(theirs.begin(), theirs.end(), [&](const std::string& b) {
          return std::find(bases.begin(), bases.end(), b) != bases.end();
        })) {
      candidates.push_back(synonym);
    }
  }
  std::vector<std::string> out;
  std::set<std::string> seen = selves;
  addUnique(out, candidates, kMaxSynonyms, seen);
  return out;
}

domain::WordResult emptyResult() {
  domain::WordResult out;
  out.meanings = std::vector<domain::WordMeaning>{};
  out.collocations = std::vector<std::string>{};
  out.synonyms = std::vector<std::string>{};
  out.antonyms = std::vector<std::string>{};
  return out;
}

}  // namespace

std::string StripPunctuation(std::string_view word) {
  bool changed = true;
  while (changed && !word.empty()) {
    changed = false;
    if (isSpace(word.front()) || isPunct(word.front())) {
      word.remove_prefix(1);
      changed = true;
      continue;
    }
    if (isSpace(word.back()) || isPunct(word.back())) {
      word.remove_suffix(1);
      changed = true;
      continue;
    }
    for (auto mark : kMarks) {
      if (word.starts_with(mark)) {
        word.remove_prefix(mark.size());
        changed = true;
      } else if (word.ends_with(mark)) {
        word.remove_suffix(mark.size());
        changed = true;
      }
    }
  }
  return std::string(word);
}

std::string InflectionNote(const wordnet::Database& db, std::string_view word, PartOfSpeech pos) {
  std::string w = wordnet::NormalizeLemma(word);
  bool irregular = isIrregular(db, w, pos);
  if (!irregular) {
    for (PartOfSpeech p : wordnet::kPartsOfSpeech) {
      if (db.HasLemma(w, p)) {
        return "";
      }
    }
  }
  std::vector<std::string> bases;
  for (auto& base : db.BaseForms(w, pos)) {
    if (base != w && believable(db, w, pos, base)) {
      bases.push_back(std::move(base));
    }
  }
  if (bases.empty()) {
    return "";
  }
  std::string form;
  std::string_view f = firstWord(w);
  switch (pos) {
    case PartOfSpeech::kNoun:
      form = "plural";
      break;
    case PartOfSpeech::kVerb:
      form = verbForm(db, f, firstWord(bases.front()), irregular);
      break;
    case PartOfSpeech::kAdjective:
    case PartOfSpeech::kAdverb:
      if (f.ends_with("er") || f == "worse" || f == "more" || f == "less") {
        form = "comparative";
      } else if (f.ends_with("st")) {
        form = "superlative";
      }
      break;
  }
  if (form.empty()) {
    return "";
  }
  std::string out = form + " of ";
  for (size_t i = 0; i < bases.size(); ++i) {
    out += (i > 0 ? "/" : "") + spaced(bases[i]);
  }
  return out;
}

domain::WordResult Lookup(const wordnet::Database& db, std::string_view word,
                          const PronounceFn& pronounce) {
  domain::WordResult out = emptyResult();
  // The word as given first ("U.S."), then without the punctuation around it ("cat.").
  std::string asked(base::TrimSpace(word));
  wordnet::Lookup found = db.Find(asked);
  if (found.senses.empty()) {
    asked = StripPunctuation(asked);
    found = db.Find(asked);
  }
  std::string query = wordnet::NormalizeLemma(asked);
  if (IsSpeakableWord(asked)) {
    out.pronunciation = pronounce(asked);
  }

  // A word in capitals ("US", "IT") is read as the abbreviation, not as the function word.
  std::span<const lexicon::Meaning> lexical;
  if (!isAbbreviation(asked)) {
    lexical = lexicon::Meanings(asked);
  }
  // Typed in lower case, or a function word, the word is not a symbol or an abbreviation: "he"
  // is no helium, "who" no World Health Organization, unless the database knows nothing else.
  bool lowerCase =
      std::none_of(asked.begin(), asked.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  std::vector<const wordnet::Sense*> senses =
      chooseSenses(db, found, query, lowerCase || !lexical.empty());
  if (senses.empty() && lexical.empty()) {
    senses = chooseSenses(db, found, query, false);
  }
  // The parts in the order found, unless a left-out sense was what put a part first.
  std::vector<std::pair<PartOfSpeech, uint32_t>> parts;  // with the first shown sense's frequency
  for (const auto* sense : senses) {
    if (std::none_of(parts.begin(), parts.end(),
                     [&](const auto& p) { return p.first == sense->pos; })) {
      parts.emplace_back(sense->pos, sense->frequency);
    }
  }
  std::stable_sort(parts.begin(), parts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });

  // The word and its base forms are no synonyms or antonyms of themselves.
  std::set<std::string> selves = {base::ASCIILower(asked), base::ASCIILower(spaced(query))};
  for (const auto& sense : found.senses) {
    selves.insert(base::ASCIILower(sense.lemma));
  }

  // The lexicon's meanings first, then the database's; an inflection note is no meaning of
  // its own, so the first meaning whose synonyms the answer names is the first that is not one.
  std::vector<domain::WordMeaning> meanings;
  std::optional<size_t> first;
  for (const auto& m : lexical) {
    if (meanings.size() >= kMaxMeanings) {
      break;
    }
    domain::WordMeaning meaning{std::string(m.part_of_speech), std::string(m.definition)};
    std::vector<std::string> synonyms;
    for (auto s : m.synonyms) {
      if (!s.empty()) {
        synonyms.emplace_back(s);
      }
    }
    if (!synonyms.empty()) {
      meaning.synonyms = std::move(synonyms);
    }
    first = first.value_or(meanings.size());
    meanings.push_back(std::move(meaning));
  }
  std::vector<const wordnet::Sense*> listed;
  for (const auto& part : parts) {
    PartOfSpeech pos = part.first;
    std::string name = wordnet::PartOfSpeechName(pos);
    bool firstOfPart = true;
    for (const auto* sense : senses) {
      if (sense->pos != pos || meanings.size() >= kMaxMeanings) {
        continue;
      }
      if (firstOfPart) {
        firstOfPart = false;
        // The note only with room for a meaning after it.
        std::string note = InflectionNote(db, query, pos);
        if (!note.empty() && meanings.size() + 2 <= kMaxMeanings) {
          meanings.push_back(domain::WordMeaning{name, note});
        }
      }
      domain::WordMeaning meaning{name, sense->definition};
      if (auto synonyms = synonymsOf(db, *sense, query, selves); !synonyms.empty()) {
        meaning.synonyms = std::move(synonyms);
      }
      first = first.value_or(meanings.size());
      meanings.push_back(std::move(meaning));
      listed.push_back(sense);
    }
  }
  if (meanings.empty()) {
    return out;
  }
  if (first && meanings[*first].synonyms) {
    out.synonyms = meanings[*first].synonyms;
  }
  std::set<std::pair<PartOfSpeech, uint32_t>> shown;
  for (const auto* sense : listed) {
    shown.emplace(sense->pos, sense->offset);
  }

  if (!lexical.empty()) {
    out.example = std::string(lexical.front().example);
  }
  for (const auto* sense : listed) {
    if (!out.example.empty()) {
      break;
    }
    // The lemma's forms, and those of its spellings in the synset ("color" for "colour").
    std::vector<std::string> forms = {wordnet::NormalizeLemma(sense->lemma)};
    for (const auto& synonym : sense->synonyms) {
      std::string s = wordnet::NormalizeLemma(synonym);
      if (wordnet::IsSpellingVariant(s, forms.front())) {
        forms.push_back(std::move(s));
      }
    }
    for (const auto& example : sense->examples) {
      auto words = tokens(example);
      if (words.size() <= kMaxExampleWords &&
          std::any_of(forms.begin(), forms.end(), [&](const std::string& lemma) {
            return holdsWord(db, words, lemma, query, sense->pos);
          })) {
        out.example = example;
        break;
      }
    }
  }

  std::set<std::string> seenAntonyms = selves;
  for (const auto* sense : listed) {
    addUnique(*out.antonyms, sense->antonyms, kMaxAntonyms, seenAntonyms);
  }

  // A collocation that shares a synset with a sense not shown, or is a kind of one ("sea bass"
  // beside the musical "bass"), belongs to that sense.
  std::set<std::pair<PartOfSpeech, uint32_t>> unshown;
  for (const auto& sense : found.senses) {
    if (shown.count({sense.pos, sense.offset}) == 0) {
      unshown.emplace(sense.pos, sense.offset);
    }
  }
  std::vector<std::string> lemmas;
  for (const auto* sense : listed) {
    std::string lemma = wordnet::NormalizeLemma(sense->lemma);
    if (std::find(lemmas.begin(), lemmas.end(), lemma) == lemmas.end()) {
      lemmas.push_back(std::move(lemma));
    }
  }
  for (const auto& c : db.Collocations(lemmas)) {
    if (out.collocations->size() >= kMaxCollocations) {
      break;
    }
    auto kinds = db.Kinds(wordnet::NormalizeLemma(c));
    if (std::none_of(kinds.begin(), kinds.end(),
                     [&](const auto& h) { return unshown.count(h) > 0; })) {
      out.collocations->push_back(c);
    }
  }

  out.meanings = std::move(meanings);
  return out;
}

}  // namespace kivod::words
