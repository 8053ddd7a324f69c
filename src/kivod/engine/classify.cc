#include "kivod/engine/classify.h"

#include <libstemmer.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

#include <utf8proc.h>

#include "base/utf8.h"
#include "kivod/engine/wordnet.h"

namespace kivod::classify {
namespace {

bool isWordRune(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
      return true;
    default:
      return false;
  }
}

// The slug's own segment: the part after the last "/".
std::string_view ownSegment(std::string_view slug) {
  size_t slash = slug.rfind('/');
  return slash == std::string_view::npos ? slug : slug.substr(slash + 1);
}

size_t runeTotal(const std::vector<std::string>& words) {
  size_t n = 0;
  for (const auto& w : words) {
    n += base::RuneCount(w);
  }
  return n;
}

constexpr size_t kMaxInstructionWords = 12;

// How a tag is mentioned, best first.
enum class Mention { kName = 0, kNameSynonym = 1, kInstructions = 2, kBroader = 3 };

// A phrase whose occurrence mentions a tag.
struct Phrase {
  std::vector<std::string> words;
  Mention how = Mention::kName;
};

const std::set<std::string, std::less<>>& functionWords() {
  static const std::set<std::string, std::less<>> kWords = {
      "about",      "above",      "after",     "again",   "against", "all",    "also",   "and",
      "any",        "are",        "aren",      "because", "been",    "before", "being",  "below",
      "between",    "both",       "but",       "can",     "cannot",  "could",  "did",    "didn",
      "does",       "doesn",      "doing",     "don",     "down",    "during", "each",   "few",
      "for",        "from",       "further",   "had",     "has",     "have",   "having", "her",
      "here",       "hers",       "herself",   "him",     "himself", "his",    "how",    "into",
      "its",        "itself",     "just",      "let",     "more",    "most",   "much",   "must",
      "myself",     "nor",        "not",       "now",     "off",     "once",   "only",   "other",
      "our",        "ours",       "ourselves", "out",     "over",    "own",    "same",   "she",
      "should",     "some",       "such",      "than",    "that",    "the",    "their",  "theirs",
      "them",       "themselves", "then",      "there",   "these",   "they",   "this",   "those",
      "through",    "too",        "under",     "until",   "very",    "was",    "wasn",   "were",
      "what",       "when",       "where",     "which",   "while",   "who",    "whom",   "why",
      "will",       "with",       "won",       "would",   "you",     "your",   "yours",  "yourself",
      "yourselves", "get",        "got",       "one",     "like",    "really", "thing",  "things",
      "today",      "yesterday",  "tomorrow",  "need",    "want",    "know"};
  return kWords;
}

// Words that instructions use about the note itself rather than about a topic ("add a short
// summary to the entry"); they say nothing about which notes a tag is for.
bool isInstructionWord(std::string_view word) {
  static const std::set<std::string, std::less<>> kWords = {
      "add",     "answer",   "ask",   "brief",   "capture",  "check",   "comment",   "detail",
      "details", "entries",  "entry", "example", "examples", "explain", "idea",      "ideas",
      "info",    "item",     "items", "key",     "line",     "link",    "list",      "log",
      "mention", "new",      "note",  "notes",   "page",     "pages",   "please",    "point",
      "points",  "question", "read",  "record",  "relate",   "related", "remind",    "reply",
      "save",    "sentence", "short", "show",    "suggest",  "summary", "summarise", "summarize",
      "tag",     "tags",     "tell",  "text",    "title",    "track",   "translate", "use",
      "way",     "word",     "words", "write"};
  return kWords.contains(word);
}

// Endings that make another form of the same English word: "work", "works", "worked",
// "working"; "study", "studies", "studied".
bool isInflection(std::string_view tail) {
  return tail.empty() || tail == "s" || tail == "es" || tail == "d" || tail == "ed" ||
         tail == "ing" || tail == "e" || tail == "y" || tail == "ies" || tail == "ied";
}

bool isASCIIWord(const std::string& w) {
  return std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// True when a and b, both lower-case ASCII words, differ only by inflection after their
// common beginning, a doubled final consonant included ("run", "running").
bool inflected(const std::string& a, const std::string& b) {
  size_t p = 0;
  while (p < a.size() && p < b.size() && a[p] == b[p]) {
    ++p;
  }
  if (p < 3) {
    return false;
  }
  auto tail = [&](const std::string& w) {
    std::string_view t = std::string_view(w).substr(p);
    const char last = w[p - 1];
    if (t.size() > 2 && t[0] == last &&
        std::string_view("aeiouy").find(last) == std::string::npos &&
        (t.substr(1) == "ed" || t.substr(1) == "ing")) {
      t.remove_prefix(1);
    }
    return t;
  };
  return isInflection(tail(a)) && isInflection(tail(b));
}

// The Snowball English stemmer, one per call (the library's stemmers are not thread-safe),
// remembering the stems it made; with WordNet, also the base forms of irregular nouns.
class Stemmer {
 public:
  explicit Stemmer(const wordnet::Database* wordnet)
      : stemmer_(sb_stemmer_new("english", "UTF_8"), sb_stemmer_delete), wordnet_(wordnet) {}

  // The base forms of word as a noun in WordNet ("children" -> "child"), without the word.
  const std::vector<std::string>& NounBases(const std::string& word) {
    auto [it, added] = bases_.try_emplace(word);
    if (added && wordnet_ != nullptr && isASCIIWord(word)) {
      for (auto& b : wordnet_->BaseForms(word, wordnet::PartOfSpeech::kNoun)) {
        if (b != word) {
          it->second.push_back(std::move(b));
        }
      }
    }
    return it->second;
  }

  // The stem of an ASCII word; empty when there is none (other words, or no stemmer).
  const std::string& Stem(const std::string& word) {
    auto [it, added] = stems_.try_emplace(word);
    if (added && stemmer_ && isASCIIWord(word)) {
      const sb_symbol* s =
          sb_stemmer_stem(stemmer_.get(), reinterpret_cast<const sb_symbol*>(word.data()),
                          static_cast<int>(word.size()));
      if (s != nullptr) {
        it->second.assign(reinterpret_cast<const char*>(s),
                          static_cast<size_t>(sb_stemmer_length(stemmer_.get())));
      }
    }
    return it->second;
  }

 private:
  std::unique_ptr<sb_stemmer, void (*)(sb_stemmer*)> stemmer_;
  const wordnet::Database* wordnet_;
  std::unordered_map<std::string, std::string> stems_;
  std::unordered_map<std::string, std::vector<std::string>> bases_;
};

// True when the text word stands for the tag word: the same, with a plural ending, another
// inflection of the same English word, or a noun's irregular plural.
bool sameWord(const std::string& text, const std::string& tag, Stemmer& stemmer) {
  if (text == tag) {
    return true;
  }
  if (text.size() > tag.size() && text.starts_with(tag)) {
    std::string_view rest = std::string_view(text).substr(tag.size());
    if (rest == "s" || rest == "es") {
      return true;
    }
  }
  if (!isASCIIWord(text) || !isASCIIWord(tag)) {
    return false;
  }
  const auto& bases = stemmer.NounBases(text);
  if (std::find(bases.begin(), bases.end(), tag) != bases.end()) {
    return true;
  }
  if (!inflected(text, tag)) {
    return false;
  }
  const std::string& a = stemmer.Stem(text);
  return !a.empty() && a == stemmer.Stem(tag);
}

// The index of the first place where phrase occurs in words, or npos.
size_t find(const std::vector<std::string>& words, const std::vector<std::string>& phrase,
            Stemmer& stemmer) {
  if (phrase.empty() || phrase.size() > words.size()) {
    return std::string::npos;
  }
  for (size_t i = 0; i + phrase.size() <= words.size(); ++i) {
    bool all = true;
    for (size_t j = 0; j < phrase.size() && all; ++j) {
      all = sameWord(words[i + j], phrase[j], stemmer);
    }
    if (all) {
      return i;
    }
  }
  return std::string::npos;
}

bool hasShortWord(const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(),
                     [](const std::string& w) { return base::RuneCount(w) < 3; });
}

// The sense a word is taken in: its first noun sense (tags name topics), else its first sense.
const wordnet::Sense* firstSense(const wordnet::Lookup& found) {
  for (const auto& sense : found.senses) {
    if (sense.pos == wordnet::PartOfSpeech::kNoun) {
      return &sense;
    }
  }
  return found.senses.empty() ? nullptr : &found.senses.front();
}

bool holds(const std::vector<std::string>& words, const std::string& word) {
  return std::any_of(words.begin(), words.end(),
                     [&](const std::string& w) { return Words(w) == Words(word); });
}

// WordNet lookups of one MatchTags call, each made once.
class Synonyms {
 public:
  explicit Synonyms(const wordnet::Database& db) : db_(db) {}

  const wordnet::Lookup& Find(const std::string& word) {
    auto it = found_.find(word);
    if (it == found_.end()) {
      it = found_.emplace(word, db_.Find(word)).first;
    }
    return it->second;
  }

  bool IsNoun(const std::string& word) {
    const auto& senses = Find(word).senses;
    return std::any_of(senses.begin(), senses.end(), [](const wordnet::Sense& s) {
      return s.pos == wordnet::PartOfSpeech::kNoun;
    });
  }

  // The synonyms of word in the sense it is taken in, each as its words; only those whose own
  // most frequent sense is that one ("minor" is no synonym of "kids": it is most often an
  // adjective), and none with a word under three letters.
  std::vector<std::vector<std::string>> Of(const std::string& word) {
    std::vector<std::vector<std::string>> out;
    const wordnet::Sense* sense = firstSense(Find(word));
    if (sense == nullptr) {
      return out;
    }
    // Copied: later lookups may rehash the map that holds it.
    const wordnet::Sense taken = *sense;
    for (const auto& synonym : taken.synonyms) {
      auto words = Words(synonym);
      if (words.empty() || hasShortWord(words)) {
        continue;
      }
      const auto& own = Find(synonym).senses;
      if (!own.empty() && own.front().pos == taken.pos &&
          own.front().definition == taken.definition && holds(own.front().synonyms, taken.lemma)) {
        out.push_back(std::move(words));
      }
    }
    return out;
  }

 private:
  const wordnet::Database& db_;
  std::map<std::string, wordnet::Lookup> found_;
};

// The phrases of tags already worked out with a WordNet database, which never changes: a tag's
// phrases depend only on its name, slug and instructions, and finding its synonyms costs far
// more than matching them. Bounded: emptied when full.
class PhraseCache {
 public:
  std::vector<Phrase> Get(const domain::Tag& tag, const wordnet::Database& db,
                          const std::function<std::vector<Phrase>()>& make) {
    std::string key;
    key.reserve(tag.name.size() + tag.slug.size() + tag.instructions.size() + 2);
    key.append(tag.name).append(1, '\0').append(tag.slug).append(1, '\0').append(tag.instructions);
    {
      std::lock_guard lock(mu_);
      if (db_ == db.Id()) {
        if (auto it = phrases_.find(key); it != phrases_.end()) {
          return it->second;
        }
      }
    }
    auto made = make();
    std::lock_guard lock(mu_);
    if (db_ != db.Id() || phrases_.size() >= kMaxTags) {
      phrases_.clear();
      db_ = db.Id();
    }
    phrases_.emplace(std::move(key), made);
    return made;
  }

 private:
  static constexpr size_t kMaxTags = 8192;
  std::mutex mu_;
  uint64_t db_ = 0;  // the Id of the database the phrases were made with
  std::unordered_map<std::string, std::vector<Phrase>> phrases_;
};

PhraseCache& phraseCache() {
  static PhraseCache cache;
  return cache;
}

// True when a definition that opens with word names a broader activity: another "-ing" word
// that is one ("running", "cooking", "riding") or a word for a kind of pastime ("sport"). The
// general words that definitions also open with ("the act of", "the work of", "the making of")
// say nothing about a topic.
bool namesActivity(std::string_view word) {
  static const std::set<std::string, std::less<>> kGeneralIng = {
      "being",   "bringing", "coming",  "doing",   "getting", "giving", "going",   "having",
      "keeping", "making",   "putting", "setting", "taking",  "using",  "working", "causing"};
  static const std::set<std::string, std::less<>> kPastimes = {
      "art",   "craft", "dance",   "diversion",   "exercise",   "game",
      "hobby", "music", "pastime", "performance", "recreation", "sport"};
  if (word.ends_with("ing")) {
    return !kGeneralIng.contains(word);
  }
  return kPastimes.contains(word);
}

// The broader activity that an activity word of the text is a kind of, as its definition names
// it: "jogging" is "running at a jog trot ...", "cycling" "the sport of traveling on a
// bicycle". Only "-ing" words that WordNet holds as nouns of acts and activities, and only when
// the definition opens (after an article) with a word that names one; "" otherwise.
std::string broaderActivity(const std::string& word, Synonyms& wordnet) {
  if (word.size() < 5 || !word.ends_with("ing") || !isASCIIWord(word) || IsFunctionWord(word)) {
    return "";
  }
  for (const auto& sense : wordnet.Find(word).senses) {
    if (sense.pos != wordnet::PartOfSpeech::kNoun || sense.lemma != word) {
      continue;
    }
    if (sense.lexfile != wordnet::kNounAct) {
      return "";
    }
    for (const auto& w : Words(sense.definition)) {
      if (w == "a" || w == "an" || w == "the") {
        continue;
      }
      if (w.size() < 3 || !isASCIIWord(w) || IsFunctionWord(w) || !namesActivity(w) || w == word ||
          !wordnet.IsNoun(w)) {
        return "";
      }
      return w;
    }
    return "";
  }
  return "";
}

// The phrases that mention tag, by name first.
std::vector<Phrase> phrasesOf(const domain::Tag& tag, Synonyms* synonyms) {
  std::vector<Phrase> out;
  std::set<std::vector<std::string>> seen;
  auto add = [&](std::vector<std::string> words, Mention how) {
    if (runeTotal(words) >= 2 && seen.insert(words).second) {
      out.push_back(Phrase{std::move(words), how});
    }
  };
  const auto name = Words(tag.name);
  const auto segment = Words(ownSegment(tag.slug));
  add(name, Mention::kName);
  add(segment, Mention::kName);
  if (synonyms == nullptr) {
    return out;
  }
  for (const auto* phrase : {&name, &segment}) {
    if (phrase->empty() || hasShortWord(*phrase)) {
      continue;
    }
    std::string joined;
    for (const auto& w : *phrase) {
      joined += (joined.empty() ? "" : " ") + w;
    }
    for (auto& s : synonyms->Of(joined)) {
      add(std::move(s), Mention::kNameSynonym);
    }
  }
  size_t taken = 0;
  for (const auto& w : Words(tag.instructions)) {
    if (taken >= kMaxInstructionWords) {
      break;
    }
    if (base::RuneCount(w) < 3 || !isASCIIWord(w) || IsFunctionWord(w) || isInstructionWord(w) ||
        seen.contains({w}) || !synonyms->IsNoun(w)) {
      continue;
    }
    ++taken;
    add({w}, Mention::kInstructions);
    for (auto& s : synonyms->Of(w)) {
      add(std::move(s), Mention::kInstructions);
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = base::DecodeRune(text, pos);
    if (isWordRune(c)) {
      base::AppendRune(word,
                       static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    } else if (!word.empty()) {
      out.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) {
    out.push_back(std::move(word));
  }
  return out;
}

bool IsFunctionWord(std::string_view word) {
  return functionWords().contains(word);
}

std::vector<int64_t> MatchTags(std::string_view text, const std::vector<domain::Tag>& tags,
                               size_t limit, const wordnet::Database* wordnet) {
  const auto words = Words(text);
  Stemmer stemmer(wordnet);
  std::optional<Synonyms> synonyms;
  if (wordnet != nullptr) {
    synonyms.emplace(*wordnet);
  }
  // The broader activities of the text's words, by position ("" for none).
  std::vector<std::string> broader(words.size());
  if (synonyms) {
    for (size_t i = 0; i < words.size(); ++i) {
      broader[i] = broaderActivity(words[i], *synonyms);
    }
  }
  // (how, -depth, -phrase words, -phrase runes, position, id): smaller sorts first.
  using Key = std::tuple<Mention, int64_t, int64_t, int64_t, size_t, int64_t>;
  std::vector<Key> found;
  std::set<int64_t> seen;
  for (const auto& tag : tags) {
    if (limit == 0 || words.empty()) {
      break;
    }
    if (seen.contains(tag.id)) {
      continue;
    }
    std::optional<Key> best;
    const auto phrases =
        synonyms ? phraseCache().Get(tag, *wordnet, [&] { return phrasesOf(tag, &*synonyms); })
                 : phrasesOf(tag, nullptr);
    for (const auto& phrase : phrases) {
      size_t at = find(words, phrase.words, stemmer);
      Mention how = phrase.how;
      if (at == std::string::npos && phrase.words.size() == 1) {
        for (size_t i = 0; i < broader.size(); ++i) {
          if (!broader[i].empty() && sameWord(broader[i], phrase.words[0], stemmer)) {
            at = i;
            how = Mention::kBroader;
            break;
          }
        }
      }
      if (at == std::string::npos) {
        continue;
      }
      auto depth = static_cast<int64_t>(std::count(tag.slug.begin(), tag.slug.end(), '/'));
      Key key{how,
              -depth,
              -static_cast<int64_t>(phrase.words.size()),
              -static_cast<int64_t>(runeTotal(phrase.words)),
              at,
              tag.id};
      if (!best || key < *best) {
        best = key;
      }
    }
    if (best) {
      seen.insert(tag.id);
      found.push_back(*best);
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<int64_t> out;
  for (size_t i = 0; i < found.size() && i < limit; ++i) {
    out.push_back(std::get<5>(found[i]));
  }
  return out;
}

}  // namespace kivod::classify
