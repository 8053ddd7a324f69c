#include "kivod/engine/grammar_edits.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kivod/engine/grammar_rules.h"

namespace kivod::grammar {
namespace {

// ---- Tokens ----

struct Token {
  size_t start = 0;   // in the sentence
  std::string space;  // what separates it from the token before
  std::string text;
  bool word = false;  // letters, digits, apostrophes and hyphens
};

bool wordByte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '\'' || c == '-';
}

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::string space;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r') {
      space += s[i++];
      continue;
    }
    size_t j = i + 1;
    bool word = wordByte(s[i]);
    if (word) {
      while (j < s.size() && wordByte(s[j])) {
        ++j;
      }
    }
    out.push_back(Token{i, std::move(space), std::string(s.substr(i, j - i)), word});
    space.clear();
    i = j;
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// replacement written with the capital of original when original begins with one.
std::string likeCase(std::string_view original, std::string replacement) {
  if (!original.empty() && !replacement.empty() &&
      std::isupper(static_cast<unsigned char>(original[0])) != 0) {
    replacement[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(replacement[0])));
  }
  return replacement;
}

// The sentence the tokens make.
std::string joined(const std::vector<Token>& tokens) {
  std::string out;
  for (const auto& t : tokens) {
    out += (out.empty() ? "" : t.space) + t.text;
  }
  return out;
}

// How many words edit puts in before the word it replaces ("a job", "to sell": one).
int wordsPutIn(const Edit& edit) {
  return static_cast<int>(std::count(edit.with.begin(), edit.with.end(), ' '));
}

// The sentence with edit made.
std::string applied(std::vector<Token> tokens, const Edit& edit) {
  if (!edit.with.empty()) {
    tokens[edit.at].text = likeCase(tokens[edit.at].text, edit.with);
    return joined(tokens);
  }
  if (edit.at == 0 && tokens.size() > 1) {
    // The first word dropped: the next one opens the sentence.
    tokens[1].text = likeCase(tokens[0].text, tokens[1].text);
  }
  tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(edit.at));
  return joined(tokens);
}

// ---- Word forms ----

struct Irregular {
  const char* base;
  const char* past;
  const char* participle;
};

// Verbs whose past or participle take no -ed.
constexpr std::array kIrregularVerbs = std::to_array<Irregular>({
    {"arise", "arose", "arisen"},
    {"awake", "awoke", "awoken"},
    {"bear", "bore", "born"},
    {"beat", "beat", "beaten"},
    {"become", "became", "become"},
    {"begin", "began", "begun"},
    {"bend", "bent", "bent"},
    {"bet", "bet", "bet"},
    {"bind", "bound", "bound"},
    {"bite", "bit", "bitten"},
    {"bleed", "bled", "bled"},
    {"blow", "blew", "blown"},
    {"break", "broke", "broken"},
    {"breed", "bred", "bred"},
    {"bring", "brought", "brought"},
    {"build", "built", "built"},
    {"burn", "burnt", "burnt"},
    {"burst", "burst", "burst"},
    {"buy", "bought", "bought"},
    {"catch", "caught", "caught"},
    {"choose", "chose", "chosen"},
    {"come", "came", "come"},
    {"cost", "cost", "cost"},
    {"creep", "crept", "crept"},
    {"cut", "cut", "cut"},
    {"deal", "dealt", "dealt"},
    {"dig", "dug", "dug"},
    {"draw", "drew", "drawn"},
    {"dream", "dreamt", "dreamt"},
    {"drink", "drank", "drunk"},
    {"drive", "drove", "driven"},
    {"eat", "ate", "eaten"},
    {"fall", "fell", "fallen"},
    {"feed", "fed", "fed"},
    {"feel", "felt", "felt"},
    {"fight", "fought", "fought"},
    {"find", "found", "found"},
    {"flee", "fled", "fled"},
    {"fly", "flew", "flown"},
    {"forbid", "forbade", "forbidden"},
    {"forget", "forgot", "forgotten"},
    {"forgive", "forgave", "forgiven"},
    {"freeze", "froze", "frozen"},
    {"get", "got", "got"},
    {"give", "gave", "given"},
    {"go", "went", "gone"},
    {"grow", "grew", "grown"},
    {"hang", "hung", "hung"},
    {"hear", "heard", "heard"},
    {"hide", "hid", "hidden"},
    {"hit", "hit", "hit"},
    {"hold", "held", "held"},
    {"hurt", "hurt", "hurt"},
    {"keep", "kept", "kept"},
    {"know", "knew", "known"},
    {"lay", "laid", "laid"},
    {"lead", "led", "led"},
    {"lean", "leant", "leant"},
    {"learn", "learnt", "learnt"},
    {"leave", "left", "left"},
    {"lend", "lent", "lent"},
    {"let", "let", "let"},
    {"lie", "lay", "lain"},
    {"light", "lit", "lit"},
    {"lose", "lost", "lost"},
    {"make", "made", "made"},
    {"mean", "meant", "meant"},
    {"meet", "met", "met"},
    {"pay", "paid", "paid"},
    {"put", "put", "put"},
    {"quit", "quit", "quit"},
    {"read", "read", "read"},
    {"ride", "rode", "ridden"},
    {"ring", "rang", "rung"},
    {"rise", "rose", "risen"},
    {"run", "ran", "run"},
    {"say", "said", "said"},
    {"see", "saw", "seen"},
    {"seek", "sought", "sought"},
    {"sell", "sold", "sold"},
    {"send", "sent", "sent"},
    {"set", "set", "set"},
    {"shake", "shook", "shaken"},
    {"shine", "shone", "shone"},
    {"shoot", "shot", "shot"},
    {"show", "showed", "shown"},
    {"shut", "shut", "shut"},
    {"sing", "sang", "sung"},
    {"sink", "sank", "sunk"},
    {"sit", "sat", "sat"},
    {"sleep", "slept", "slept"},
    {"slide", "slid", "slid"},
    {"speak", "spoke", "spoken"},
    {"spend", "spent", "spent"},
    {"spread", "spread", "spread"},
    {"stand", "stood", "stood"},
    {"steal", "stole", "stolen"},
    {"stick", "stuck", "stuck"},
    {"sting", "stung", "stung"},
    {"strike", "struck", "struck"},
    {"swear", "swore", "sworn"},
    {"sweep", "swept", "swept"},
    {"swim", "swam", "swum"},
    {"swing", "swung", "swung"},
    {"take", "took", "taken"},
    {"teach", "taught", "taught"},
    {"tear", "tore", "torn"},
    {"tell", "told", "told"},
    {"think", "thought", "thought"},
    {"throw", "threw", "thrown"},
    {"understand", "understood", "understood"},
    {"wake", "woke", "woken"},
    {"wear", "wore", "worn"},
    {"weep", "wept", "wept"},
    {"win", "won", "won"},
    {"withdraw", "withdrew", "withdrawn"},
    {"write", "wrote", "written"},
});

// Nouns whose plural takes no -s.
constexpr std::array kIrregularNouns = std::to_array<std::pair<const char*, const char*>>({
    {"child", "children"},
    {"man", "men"},
    {"woman", "women"},
    {"person", "people"},
    {"foot", "feet"},
    {"tooth", "teeth"},
    {"mouse", "mice"},
    {"goose", "geese"},
    {"life", "lives"},
    {"wife", "wives"},
    {"knife", "knives"},
    {"leaf", "leaves"},
    {"half", "halves"},
    {"shelf", "shelves"},
    {"wolf", "wolves"},
    {"thief", "thieves"},
});

bool vowel(char c) {
  return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}

// The -s form of a base word: go -> goes, try -> tries, watch -> watches, like -> likes.
std::string withS(const std::string& w) {
  if (w.size() > 1 && w.back() == 'y' && !vowel(w[w.size() - 2])) {
    return w.substr(0, w.size() - 1) + "ies";
  }
  if (w.ends_with("s") || w.ends_with("x") || w.ends_with("z") || w.ends_with("ch") ||
      w.ends_with("sh") || w == "go" || w == "do") {
    return w + "es";
  }
  return w + "s";
}

// The forms of a regular base with a suffix that begins with a vowel (-ed, -ing): the final e
// dropped, y turned to i before -ed, the final consonant doubled or not (the dictionary then
// tells which is a word).
std::vector<std::string> withVowelSuffix(const std::string& w, const std::string& suffix) {
  std::vector<std::string> out;
  if (w.empty()) {
    return out;
  }
  if (suffix == "ed" && w.size() > 1 && w.back() == 'y' && !vowel(w[w.size() - 2])) {
    out.push_back(w.substr(0, w.size() - 1) + "ied");
    return out;
  }
  if (w.back() == 'e' && !(suffix == "ing" && (w.ends_with("ee") || w.ends_with("ye")))) {
    out.push_back(w.substr(0, w.size() - 1) + suffix);
    return out;
  }
  if (suffix == "ing" && w.ends_with("ie")) {
    out.push_back(w.substr(0, w.size() - 2) + "ying");
    return out;
  }
  out.push_back(w + suffix);
  size_t n = w.size();
  if (n >= 3 && !vowel(w[n - 1]) && w[n - 1] != 'w' && w[n - 1] != 'x' && w[n - 1] != 'y' &&
      vowel(w[n - 2]) && !vowel(w[n - 3])) {
    out.push_back(w + w.back() + suffix);
  }
  return out;
}

// Bases that an -s, -ed or -ing form may come from, the most likely first.
std::vector<std::string> strippedBases(const std::string& w) {
  std::vector<std::string> out;
  auto strip = [&](std::string_view suffix, std::string_view add) {
    if (w.size() > suffix.size() + 1 && w.ends_with(suffix)) {
      out.push_back(w.substr(0, w.size() - suffix.size()) + std::string(add));
    }
  };
  strip("ies", "y");
  strip("es", "");
  strip("s", "");
  strip("ied", "y");
  strip("ed", "");
  strip("ed", "e");
  strip("ing", "");
  strip("ing", "e");
  strip("ying", "ie");
  // Doubled consonants undone: stopped -> stop, running -> run.
  for (std::string_view suffix : {"ed", "ing"}) {
    if (w.size() > suffix.size() + 2 && w.ends_with(suffix)) {
      size_t n = w.size() - suffix.size();
      if (w[n - 1] == w[n - 2] && !vowel(w[n - 1])) {
        out.push_back(w.substr(0, n - 1));
      }
    }
  }
  return out;
}

bool hasTag(const std::vector<std::string>& tags, std::initializer_list<std::string_view> want) {
  return std::any_of(tags.begin(), tags.end(), [&](const std::string& t) {
    return std::find(want.begin(), want.end(), t) != want.end();
  });
}

bool isVerbTag(const std::vector<std::string>& tags) {
  return std::any_of(tags.begin(), tags.end(),
                     [](const std::string& t) { return t == "v" || t.starts_with("v-"); });
}

bool isNounTag(const std::vector<std::string>& tags) {
  return hasTag(tags, {"n", "s", "p", "n-u", "n-c"});
}

// Verbs whose number and form change by table: be, have, do, and their negatives.
const std::vector<std::vector<std::string_view>>& alternativesByTable() {
  static const std::vector<std::vector<std::string_view>> kSets = {
      {"is", "are", "am"}, {"was", "were"},       {"be", "been", "being"},
      {"has", "have"},     {"does", "do"},        {"doesn't", "don't"},
      {"isn't", "aren't"}, {"wasn't", "weren't"}, {"hasn't", "haven't"},
  };
  return kSets;
}

// Words that are present forms agreeing with their subject: changing one for another of these
// is an agreement error, any other change of a verb's form a verb form error.
bool agreementPair(std::string_view a, std::string_view b, bool a_plain, bool b_plain) {
  static const std::set<std::string_view> kFinite = {
      "is",      "are",   "am",    "was",    "were",   "has",     "have",   "does",   "do",
      "doesn't", "don't", "isn't", "aren't", "wasn't", "weren't", "hasn't", "haven't"};
  if (kFinite.contains(a) && kFinite.contains(b)) {
    return true;
  }
  return a_plain && b_plain;
}

struct VerbForms {
  std::string base;
  std::vector<std::string> forms;  // base, -s, past, participle, -ing (those that are words)
};

class Words {
 public:
  explicit Words(const parser::Parser& parser) : parser_(parser) {}

  const std::vector<std::string>& Tags(const std::string& w) {
    auto it = tags_.find(w);
    if (it == tags_.end()) {
      it = tags_.emplace(w, parser_.Tags(w)).first;
    }
    return it->second;
  }

  bool Known(const std::string& w) { return !Tags(w).empty(); }

  // The forms of the verb w belongs to; empty when w is no form of a verb the dictionary holds.
  std::optional<VerbForms> Verb(const std::string& w) {
    for (const auto& v : kIrregularVerbs) {
      if (w == v.base || w == v.past || w == v.participle || w == withS(v.base)) {
        return paradigm(v.base);
      }
    }
    if (isVerbTag(Tags(w)) && isBase(w)) {
      return paradigm(w);
    }
    for (const auto& base : strippedBases(w)) {
      if (isVerbTag(Tags(base)) && isBase(base)) {
        auto p = paradigm(base);
        if (std::find(p.forms.begin(), p.forms.end(), w) != p.forms.end()) {
          return p;
        }
      }
    }
    return std::nullopt;
  }

  // The other number of noun w (reason -> reasons, children -> child), "" when none.
  std::string OtherNumber(const std::string& w) {
    for (const auto& [one, many] : kIrregularNouns) {
      if (w == one) {
        return many;
      }
      if (w == many) {
        return one;
      }
    }
    const auto& tags = Tags(w);
    if (hasTag(tags, {"p"}) || (w.ends_with("s") && !w.ends_with("ss"))) {
      for (const auto& base : strippedBases(w)) {
        if (base.size() + 3 >= w.size() && isNounTag(Tags(base)) && withS(base) == w) {
          return base;
        }
      }
      return "";
    }
    if (isNounTag(tags) && !onlyMass(tags)) {
      std::string plural = withS(w);
      if (isNounTag(Tags(plural))) {
        return plural;
      }
    }
    return "";
  }

  // Whether the noun w is singular: not an irregular plural, nor an -s form of another noun.
  bool IsSingular(const std::string& w) {
    for (const auto& [one, many] : kIrregularNouns) {
      if (w == one) {
        return true;
      }
      if (w == many) {
        return false;
      }
    }
    if (hasTag(Tags(w), {"p"})) {
      return false;
    }
    if (w.ends_with("s") && !w.ends_with("ss")) {
      for (const auto& base : strippedBases(w)) {
        if (isNounTag(Tags(base)) && withS(base) == w) {
          return false;
        }
      }
    }
    return true;
  }

  // Whether every noun reading of w is a mass noun (information, advice, furniture).
  static bool onlyMass(const std::vector<std::string>& tags) {
    bool mass = false;
    for (const auto& t : tags) {
      if (t == "n-u") {
        mass = true;
      } else if (t == "n" || t == "s" || t == "p" || t == "n-c") {
        return false;
      }
    }
    return mass;
  }

 private:
  // Whether w reads as a base form rather than an -s, -ed or -ing form of another verb.
  bool isBase(const std::string& w) {
    for (const auto& base : strippedBases(w)) {
      if (base != w && isVerbTag(Tags(base))) {
        auto forms = regularForms(base);
        if (std::find(forms.begin() + 1, forms.end(), w) != forms.end()) {
          return false;
        }
      }
    }
    return true;
  }

  std::vector<std::string> regularForms(const std::string& base) {
    std::vector<std::string> out = {base, withS(base)};
    for (const char* suffix : {"ed", "ing"}) {
      auto forms = withVowelSuffix(base, suffix);
      auto known =
          std::find_if(forms.begin(), forms.end(), [&](const std::string& f) { return Known(f); });
      out.push_back(known != forms.end() ? *known : forms.front());
    }
    return out;
  }

  VerbForms paradigm(const std::string& base) {
    VerbForms out{base, {}};
    for (const auto& v : kIrregularVerbs) {
      if (base == v.base) {
        auto ing = withVowelSuffix(base, "ing");
        auto known =
            std::find_if(ing.begin(), ing.end(), [&](const std::string& f) { return Known(f); });
        out.forms = {base, withS(base), v.past, v.participle,
                     known != ing.end() ? *known : ing.front()};
        return out;
      }
    }
    auto r = regularForms(base);
    out.forms = {r[0], r[1], r[2], r[2], r[3]};
    return out;
  }

  const parser::Parser& parser_;
  std::unordered_map<std::string, std::vector<std::string>> tags_;
};

// ---- Candidates ----

// What a parse gives of the tokens: which ones hold an unlinked word.
std::vector<bool> unlinkedTokens(const std::vector<Token>& tokens, const parser::Parse& parse) {
  std::vector<bool> out(tokens.size(), false);
  for (const auto& w : parse.words) {
    if (w.linked) {
      continue;
    }
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (w.start >= tokens[i].start && w.start < tokens[i].start + tokens[i].text.size()) {
        out[i] = true;
        break;
      }
    }
  }
  return out;
}

// Whether the noun after the article at i (the next word, or the one after an adjective) is one
// that a and an cannot go with: uncountable only (information), or plural (reasons).
bool noSingularAfter(const std::vector<Token>& tokens, size_t i, Words& words) {
  for (size_t k = i + 1; k < tokens.size() && k <= i + 2 && tokens[k].word; ++k) {
    std::string w = lower(tokens[k].text);
    const auto& tags = words.Tags(w);
    if (Words::onlyMass(tags) || (hasTag(tags, {"p"}) && !hasTag(tags, {"s", "n"}))) {
      return true;
    }
    if (!words.Known(w) && w.size() > 3 && w.ends_with("s") &&
        Words::onlyMass(words.Tags(w.substr(0, w.size() - 1)))) {
      return true;  // informations
    }
    if (k == i + 1 && !tags.empty() && !isNounTag(tags) &&
        !hasTag(tags, {"a", "a-c", "a-s", "e"}) && !isVerbTag(tags)) {
      return true;  // a word that takes no article at all: everything, someone
    }
    if (!hasTag(tags, {"a"})) {
      return false;
    }
  }
  return false;
}

enum class Before { kBase, kHave, kBe, kOther };

// What stands before the word at i, adverbs and "not" passed over: a word that wants the base
// form (modals, to, do), have, be, or anything else.
Before wordBefore(const std::vector<Token>& tokens, size_t i, Words& words) {
  static const std::set<std::string_view> kBase = {
      "can",       "could",   "will",     "would", "shall", "should",   "may",
      "might",     "must",    "cannot",   "can't", "won't", "wouldn't", "couldn't",
      "shouldn't", "mustn't", "mightn't", "to",    "do",    "does",     "did",
      "don't",     "doesn't", "didn't",   "let",   "lets",  "help"};
  static const std::set<std::string_view> kHave = {"have",    "has",    "had",    "having",
                                                   "haven't", "hasn't", "hadn't", "'ve"};
  static const std::set<std::string_view> kBe = {"am",    "is",     "are",    "was",    "were",
                                                 "be",    "been",   "being",  "'m",     "'re",
                                                 "isn't", "aren't", "wasn't", "weren't"};
  for (size_t k = i; k-- > 0 && k + 4 > i;) {
    if (!tokens[k].word) {
      return Before::kOther;
    }
    std::string w = lower(tokens[k].text);
    if (kBase.contains(w)) {
      return Before::kBase;
    }
    if (kHave.contains(w)) {
      return Before::kHave;
    }
    if (kBe.contains(w) || w.ends_with("'s") || w.ends_with("'m") || w.ends_with("'re")) {
      return kBe.contains(w) || w.ends_with("'m") || w.ends_with("'re") ? Before::kBe
                                                                        : Before::kOther;
    }
    if (w.ends_with("'ve")) {
      return Before::kHave;
    }
    if (w == "not" || w == "never" || w == "also" || w == "always" || w == "just" || w == "still" ||
        w == "already" || w == "often" || w == "really" || w == "even" || w.ends_with("ly")) {
      continue;
    }
    (void)words;
    return Before::kOther;
  }
  return Before::kOther;
}

// Whether the verb at i has no subject of its own to agree with right before it: it follows a
// coordinating conjunction or a verb that is no noun, and so shares the subject of the verb
// before it, or a word in lower case that the dictionary does not hold (a mistyped subject, "thez
// are"), whose number cannot be told.
bool sharesSubject(const std::vector<Token>& tokens, size_t i, Words& words) {
  if (i == 0 || !tokens[i - 1].word) {
    return false;
  }
  std::string before = lower(tokens[i - 1].text);
  if (before == "and" || before == "or" || before == "but" || before == "nor" ||
      (before == tokens[i - 1].text && !words.Known(before))) {
    return true;
  }
  const auto& tags = words.Tags(before);
  return isVerbTag(tags) && !isNounTag(tags) && !hasTag(tags, {"a", "e"});
}

enum class Number { kSingular, kPlural, kAny };

// The number that the determiner or quantifier before the noun at i asks for (adjectives passed
// over): plural after several, many, few, both, these, those and numbers above one (in words
// or digits); singular after a, an, one, each, every, this, that, another, either and neither.
Number numberBefore(const std::vector<Token>& tokens, size_t i, Words& words) {
  static const std::set<std::string_view> kPlural = {
      "several",  "many",  "few",     "both",    "these",    "those",     "various",
      "numerous", "two",   "three",   "four",    "five",     "six",       "seven",
      "eight",    "nine",  "ten",     "dozens",  "hundreds", "thousands", "millions",
      "twenty",   "fifty", "hundred", "thousand"};
  static const std::set<std::string_view> kSingular = {"a",     "an",      "one",    "each",
                                                       "every", "another", "either", "neither"};
  for (size_t k = i; k-- > 0 && k + 3 > i;) {
    if (!tokens[k].word) {
      return Number::kAny;
    }
    std::string w = lower(tokens[k].text);
    bool digits = std::all_of(w.begin(), w.end(),
                              [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    if (kPlural.contains(w) || (digits && w != "1" && w != "0")) {
      return Number::kPlural;
    }
    if (kSingular.contains(w)) {
      return Number::kSingular;
    }
    // "a number of", "a couple of": plural. ("A lot of" takes uncountable nouns too, and the
    // dictionary counts some nouns that writers use uncounted: a lot of opportunity.)
    if (w == "of" && k >= 1) {
      std::string before = lower(tokens[k - 1].text);
      if (before == "number" || before == "couple") {
        return Number::kPlural;
      }
    }
    const auto& tags = words.Tags(w);
    if (!hasTag(tags, {"a", "e"}) || isNounTag(tags)) {
      return Number::kAny;
    }
  }
  return Number::kAny;
}

// Where the noun phrase that the word at i opens ends, when it ends on a singular countable
// noun and has no determiner (have job, without tour guide, on particular person): a phrase
// that needs an article. Names and phrases after a number, a possessive or a determiner are
// left alone.
std::optional<size_t> bareSingular(const std::vector<Token>& tokens, size_t i, Words& words) {
  static const std::set<std::string_view> kDeterminers = {
      "a",     "an",      "the",  "this",    "that",   "these",   "those",    "my",
      "your",  "his",     "her",  "its",     "our",    "their",   "some",     "any",
      "no",    "every",   "each", "another", "either", "neither", "such",     "what",
      "which", "whose",   "one",  "many",    "much",   "more",    "most",     "few",
      "less",  "several", "all",  "both",    "by",     "per",     "whatever", "whichever"};
  auto lowerCase = [&](size_t k) {
    return std::islower(static_cast<unsigned char>(tokens[k].text[0])) != 0 ||
           (k == 0 && std::isupper(static_cast<unsigned char>(tokens[k].text[0])) != 0);
  };
  auto adjective = [](const std::vector<std::string>& tags) {
    return hasTag(tags, {"a", "a-c", "a-s"});
  };
  if (!tokens[i].word || !lowerCase(i)) {
    return std::nullopt;
  }
  if (i > 0 && tokens[i - 1].word) {
    std::string before = lower(tokens[i - 1].text);
    const auto& tags = words.Tags(before);
    if (kDeterminers.contains(before) || before.ends_with("'s") || before.ends_with("s'") ||
        std::isdigit(static_cast<unsigned char>(before[0])) != 0 || adjective(tags) ||
        isNounTag(tags)) {
      return std::nullopt;
    }
  }
  // The phrase: adjectives and nouns up to the noun that ends it.
  size_t head = SIZE_MAX;
  for (size_t k = i; k < tokens.size() && k < i + 3 && tokens[k].word && (k == i || lowerCase(k));
       ++k) {
    const auto& tags = words.Tags(lower(tokens[k].text));
    bool noun = isNounTag(tags);
    if (!noun && !adjective(tags)) {
      break;
    }
    if (noun) {
      head = k;
    }
  }
  if (head == SIZE_MAX) {
    return std::nullopt;
  }
  if (head + 1 < tokens.size() && tokens[head + 1].word) {
    const auto& after = words.Tags(lower(tokens[head + 1].text));
    if (isNounTag(after)) {
      return std::nullopt;  // the phrase goes on with a noun the loop stopped short of
    }
  }
  // Nouns that go without an article in set phrases are left alone: at university, in
  // hospital, go to bed, on time, during rush hour.
  static const std::set<std::string_view> kSetPhrases = {"university", "hospital", "bed"};
  std::string noun = lower(tokens[head].text);
  const auto& tags = words.Tags(noun);
  // A word alone that may be an adjective is left alone too: the dictionary lists some nouns
  // that are also adjectives as nouns only (I am vegetarian, they are adult).
  bool predicate = wordBefore(tokens, i, words) == Before::kBe;
  if (!hasTag(tags, {"n"}) || hasTag(tags, {"p", "n-u", "s", "i", "u"}) ||
      kSetPhrases.contains(noun) || (head == i && (adjective(tags) || predicate))) {
    return std::nullopt;
  }
  return head;
}

// Words that take to before the verb after them: want to go, able to see.
const std::set<std::string_view> kWantTo = {
    "want",    "wants",   "wanted",   "need",     "needs",    "needed",  "try",      "tries",
    "tried",   "decide",  "decides",  "decided",  "hope",     "hopes",   "hoped",    "plan",
    "plans",   "planned", "going",    "able",     "unable",   "ought",   "seem",     "seems",
    "seemed",  "wish",    "wishes",   "wished",   "expect",   "expects", "expected", "refuse",
    "refused", "promise", "promised", "prefer",   "prefers",  "learn",   "learned",  "learnt",
    "manage",  "managed", "afford",   "continue", "continued"};

// Modal verbs, which take be before an adjective: will be able, can be sure.
const std::set<std::string_view> kModals = {"can",    "could", "will",  "would", "shall",
                                            "should", "may",   "might", "must"};

// How far an edit may stand from a word the parser left unlinked, in words.
constexpr size_t kReach = 1;

// The dictionary's subscript of the word the parse shows at start, "" when none.
const std::string& tagAt(const parser::Parse& parse, size_t start) {
  static const std::string kNone;
  for (const auto& w : parse.words) {
    if (w.start == start) {
      return w.tag;
    }
  }
  return kNone;
}

std::vector<Edit> candidates(const std::vector<Token>& tokens, const std::vector<bool>& unlinked,
                             const parser::Parse& parse, Words& words) {
  // The word tokens within reach of an unlinked one, nearest first.
  std::vector<std::pair<size_t, size_t>> near;  // distance, token
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!tokens[i].word) {
      continue;
    }
    size_t best = SIZE_MAX;
    for (size_t u = 0; u < tokens.size(); ++u) {
      if (unlinked[u]) {
        best = std::min(best, i > u ? i - u : u - i);
      }
    }
    if (best <= kReach) {
      near.emplace_back(best, i);
    }
  }
  std::stable_sort(near.begin(), near.end());

  std::vector<Edit> out;
  auto add = [&](size_t at, std::string with, ErrorKind kind) {
    out.push_back(Edit{at, std::move(with), kind});
  };
  auto wordAt = [&](size_t i) { return i < tokens.size() ? lower(tokens[i].text) : ""; };
  for (const auto& [distance, i] : near) {
    std::string w = wordAt(i);
    std::string next = wordAt(i + 1);
    bool by_table = false;
    for (const auto& set : alternativesByTable()) {
      if (std::find(set.begin(), set.end(), w) == set.end()) {
        continue;
      }
      by_table = true;
      Before before = wordBefore(tokens, i, words);
      for (std::string_view other : set) {
        // After modals, to and do only the base; after have only the participle.
        bool allowed = before == Before::kBase   ? other == "be" || other == "have" || other == "do"
                       : before == Before::kHave ? other == "been"
                                                 : other != "am" || (i > 0 && wordAt(i - 1) == "i");
        bool agreement = agreementPair(w, other, false, false);
        if (other != w && allowed && !(agreement && sharesSubject(tokens, i, words))) {
          add(i, std::string(other), agreement ? ErrorKind::kAgreement : ErrorKind::kVerbForm);
        }
      }
    }
    // A word the parse has linked keeps the class it was read as: a noun gets no verb's forms,
    // a verb no noun's number.
    const std::string& read_as = tagAt(parse, tokens[i].start);
    bool read_noun = !unlinked[i] && isNounTag({read_as});
    bool read_verb = !unlinked[i] && (read_as == "v" || read_as.starts_with("v-"));
    if (!by_table && !read_noun) {
      if (auto verb = words.Verb(w)) {
        // The forms the word before allows: the base after modals, to and do; the participle
        // after have; -ing or the participle after be; elsewhere a finite form of another
        // number or tense.
        Before before = wordBefore(tokens, i, words);
        bool plain = w == verb->forms[0] || w == verb->forms[1];
        // After be, a participle and an -ing form both read well (are trained, are training):
        // which one is meant is the writer's choice. A present verb changes its
        // number for a subject, not right after a conjunction or another verb, whose subject
        // it shares (to study and get, whatever I choose do).
        bool participle = w == verb->forms[3] || w == verb->forms[4];
        if ((before == Before::kBe && participle) ||
            (before == Before::kOther && plain && sharesSubject(tokens, i, words))) {
          continue;
        }
        std::set<std::string> seen = {w};
        for (size_t f = 0; f < verb->forms.size(); ++f) {
          const std::string& form = verb->forms[f];
          bool allowed = false;
          switch (before) {
            case Before::kBase:
              allowed = f == 0;
              break;
            case Before::kHave:
              allowed = f == 3;
              break;
            case Before::kBe:
              allowed = f == 3 || f == 4;
              break;
            case Before::kOther:
              // The present's number; a change of tense is the writer's to make.
              allowed = f <= 1 && plain;
              break;
          }
          if (!allowed || !seen.insert(form).second || !words.Known(form)) {
            continue;
          }
          add(i, form,
              agreementPair(w, form, plain, f <= 1) && before == Before::kOther
                  ? ErrorKind::kAgreement
                  : ErrorKind::kVerbForm);
        }
      }
    }
    if (!by_table && !read_verb) {
      Number wanted = numberBefore(tokens, i, words);
      std::string number = wanted == Number::kAny ? "" : words.OtherNumber(w);
      bool plural = hasTag(words.Tags(w), {"p"}) || (w.ends_with("s") && !w.ends_with("ss"));
      if (!number.empty() && (wanted == Number::kPlural) != plural) {
        add(i, number, ErrorKind::kNounNumber);
      } else if (!words.Known(w) && w.size() > 3 && w.ends_with("s") && wanted != Number::kPlural) {
        // A plural the dictionary does not hold of a noun that has none: informations.
        std::string one = w.substr(0, w.size() - 1);
        if (Words::onlyMass(words.Tags(one))) {
          add(i, one, ErrorKind::kNounNumber);
        }
      }
    }
    if (auto head = !read_verb ? bareSingular(tokens, i, words) : std::nullopt) {
      // The article goes before the whole phrase (without a tour guide): the before a noun that
      // of makes a particular one (the cost of the product), a or an before any other.
      std::string phrase = i == 0 ? w : tokens[i].text;
      bool particular = wordAt(*head + 1) == "of" && wordAt(*head) != "lot";
      add(i, std::string(particular ? "the" : IndefiniteArticle(phrase)) + " " + phrase,
          ErrorKind::kMissingArticle);
    }
    if ((w == "a" || w == "an") && noSingularAfter(tokens, i, words)) {
      add(i, "", ErrorKind::kArticle);
    }
    std::string previous = i > 0 && tokens[i - 1].word ? lower(tokens[i - 1].text) : "";
    if (previous == w && !unlinked[i - 1]) {
      add(i, "", ErrorKind::kRepeatedWord);  // the the, must must
    }
    if (!read_noun && !previous.empty() && kWantTo.contains(previous)) {
      if (auto verb = words.Verb(w); verb && w == verb->forms[0]) {
        add(i, "to " + tokens[i].text, ErrorKind::kMissingWord);  // want sell, able go
      }
    }
    if (kModals.contains(previous) && hasTag(words.Tags(w), {"a"}) && !words.Verb(w)) {
      add(i, "be " + tokens[i].text, ErrorKind::kMissingWord);  // will able, can sure
    }
    if (w == "an" && !next.empty() && !vowel(next[0]) && next[0] != 'h') {
      add(i, "and", ErrorKind::kSpelling);
    }
    if ((w == "more" || w == "most") && hasTag(words.Tags(next), {"a-c", "a-s"})) {
      add(i, "", ErrorKind::kComparative);
    }
    if (w == "that" || w == "then") {
      for (size_t k = i; k-- > 0 && k + 6 > i;) {
        std::string before = wordAt(k);
        if (before == "more" || before == "less" || before == "rather" ||
            hasTag(words.Tags(before), {"a-c"})) {
          add(i, "than", ErrorKind::kComparative);
          break;
        }
      }
    }
  }
  return out;
}

// Whether edit puts a present verb of the wrong number right after a personal pronoun (they
// does, he have) or a noun (the sites is, the teacher are): the parser may link such a pair
// across a clause, a learner would not be helped by it. A noun that ends a list (my mother and
// father are) is no subject of its own.
bool disagreesWithSubject(const std::vector<Token>& tokens, const Edit& edit, Words& words) {
  if (edit.at == 0 || edit.with.empty() ||
      (edit.kind != ErrorKind::kAgreement && edit.kind != ErrorKind::kVerbForm)) {
    return false;
  }
  static const std::set<std::string_view> kSingularVerbs = {"is",      "was",   "has",    "does",
                                                            "doesn't", "isn't", "wasn't", "hasn't"};
  static const std::set<std::string_view> kPluralVerbs = {"are",   "were",   "have",    "do",
                                                          "don't", "aren't", "weren't", "haven't"};
  bool singular_verb = kSingularVerbs.contains(edit.with) ||
                       (edit.with.ends_with("s") && !kPluralVerbs.contains(edit.with));
  std::string before = lower(tokens[edit.at - 1].text);
  if (before == "he" || before == "she" || before == "it") {
    return kPluralVerbs.contains(edit.with);
  }
  if (before == "i" || before == "you" || before == "we" || before == "they") {
    return singular_verb;
  }
  const auto& tags = words.Tags(before);
  if (!tokens[edit.at - 1].word || !isNounTag(tags) || hasTag(tags, {"a"})) {
    return false;
  }
  for (size_t k = edit.at - 1; k-- > 0 && k + 4 > edit.at;) {
    std::string w = lower(tokens[k].text);
    if (w == "and" || w == "or" || w == "nor") {
      return false;
    }
  }
  bool plural_noun = !words.IsSingular(before);
  // An amount is one thing: twenty years is a long time, ten dollars is enough.
  static const std::set<std::string_view> kUnits = {
      "years", "months", "weeks", "days",   "hours",  "minutes",    "seconds",   "dollars",
      "euros", "pounds", "miles", "metres", "meters", "kilometres", "kilometers"};
  if (kUnits.contains(before) && edit.at >= 2 &&
      (std::isdigit(static_cast<unsigned char>(tokens[edit.at - 2].text[0])) != 0 ||
       numberBefore(tokens, edit.at - 1, words) == Number::kPlural)) {
    return kPluralVerbs.contains(edit.with);
  }
  return (plural_noun && singular_verb) || (!plural_noun && kPluralVerbs.contains(edit.with));
}

// The order in which kinds are preferred when two edits do equally well: the verb's number and
// form before the noun's, what learners get wrong most often first.
int preference(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kAgreement:
      return 0;
    case ErrorKind::kVerbForm:
      return 1;
    case ErrorKind::kComparative:
      return 2;
    case ErrorKind::kSpelling:
      return 3;
    case ErrorKind::kRepeatedWord:
      return 2;
    case ErrorKind::kMissingWord:
      return 3;
    case ErrorKind::kMissingArticle:
      return 4;
    case ErrorKind::kNounNumber:
      return 5;
    case ErrorKind::kArticle:
      break;
  }
  return 6;
}

// The kind of a replaced word's edit as the parse reads the new word: a noun's number, or a
// verb's agreement or form ("reasons" is both).
void reclassify(Edit& edit, const std::vector<Token>& tokens, std::string_view candidate,
                const parser::Parse& parse) {
  if (edit.with.empty() ||
      (edit.kind != ErrorKind::kAgreement && edit.kind != ErrorKind::kVerbForm &&
       edit.kind != ErrorKind::kNounNumber)) {
    return;
  }
  size_t start = applied(tokens, Edit{edit.at, "\x01", edit.kind}).find('\x01');
  for (const auto& w : parse.words) {
    if (w.start == start && start < candidate.size()) {
      bool noun = w.tag == "n" || w.tag == "s" || w.tag == "p" || w.tag.starts_with("n-");
      bool verb = w.tag == "v" || w.tag.starts_with("v-") || w.tag == "g";
      if (noun && edit.kind != ErrorKind::kNounNumber) {
        edit.kind = ErrorKind::kNounNumber;
      } else if (verb && edit.kind == ErrorKind::kNounNumber) {
        edit.kind = ErrorKind::kAgreement;
      }
      return;
    }
  }
}

struct Tried {
  Edit edit;
  parser::Parse parse;
  std::string text;
};

// Whether b does better than a: fewer unlinked words, then a lower cost, then the preferred
// kind. A noun without a determiner is given an article rather than made plural whatever the
// cost (without a tour guide, not without tour guides): learners leave articles out far more
// often.
bool better(const Tried& b, const Tried& a) {
  if (b.parse.null_count != a.parse.null_count) {
    return b.parse.null_count < a.parse.null_count;
  }
  auto articleOverNumber = [](const Tried& x, const Tried& y) {
    return x.edit.kind == ErrorKind::kMissingArticle && y.edit.kind == ErrorKind::kNounNumber;
  };
  if (articleOverNumber(b, a) || articleOverNumber(a, b)) {
    return articleOverNumber(b, a);
  }
  if (b.parse.cost != a.parse.cost) {
    return b.parse.cost < a.parse.cost;
  }
  return preference(b.edit.kind) < preference(a.edit.kind);
}

// Whether the parse reads the word that begins at start as a verb.
bool readAsVerb(const parser::Parse* parse, size_t start) {
  if (parse == nullptr) {
    return false;
  }
  return std::any_of(parse->words.begin(), parse->words.end(), [&](const parser::Word& w) {
    return w.start == start && (w.tag == "v" || w.tag.starts_with("v-"));
  });
}

// The words one typing slip away from w that the dictionary holds: a letter dropped, added,
// changed, or two swapped.
std::vector<std::string> oneSlipAway(const std::string& w, Words& words) {
  std::set<std::string> out;
  auto consider = [&](std::string c) {
    // A slip seldom hits the first letter.
    if (c != w && c.size() > 1 && c[0] == w[0] && words.Known(c)) {
      out.insert(std::move(c));
    }
  };
  for (size_t i = 0; i < w.size(); ++i) {
    consider(w.substr(0, i) + w.substr(i + 1));
    if (i + 1 < w.size()) {
      std::string t = w;
      std::swap(t[i], t[i + 1]);
      consider(std::move(t));
    }
  }
  for (size_t i = 0; i <= w.size(); ++i) {
    for (char c = 'a'; c <= 'z'; ++c) {
      if (i < w.size() && c != w[i]) {
        std::string t = w;
        t[i] = c;
        consider(std::move(t));
      }
      consider(w.substr(0, i) + c + w.substr(i));
    }
  }
  return {out.begin(), out.end()};
}

// Whether w is a word the dictionary holds with a suffix it may not list (wear -> wearers,
// kind -> kindness, quick -> quickly).
bool derived(const std::string& w, Words& words) {
  for (std::string_view suffix : {"ers", "er", "ness", "ly", "ings", "ment", "ments"}) {
    if (w.size() > suffix.size() + 2 && w.ends_with(suffix) &&
        words.Known(w.substr(0, w.size() - suffix.size()))) {
      return true;
    }
  }
  return false;
}

// Whether a and b, a typing slip apart, are one word's American and British spellings (rigor,
// rigour; center, centre; realize, realise; defense, defence; traveling, travelling), which the
// dictionary does not both hold.
bool regionalSpellings(std::string_view a, std::string_view b) {
  if (a.size() > b.size()) {
    std::swap(a, b);
  }
  size_t at = 0;  // the first letter where they differ
  while (at < a.size() && a[at] == b[at]) {
    ++at;
  }
  if (a.size() == b.size()) {
    if (at + 2 == a.size() && a.substr(at) == "er" && b.substr(at) == "re") {
      return true;  // center, centre
    }
    if (at + 2 == a.size() && a.substr(at) == "re" && b.substr(at) == "er") {
      return true;
    }
    bool one_letter = at < a.size() && a.substr(at + 1) == b.substr(at + 1);
    auto pair = [&](char x, char y) {
      return (a[at] == x && b[at] == y) || (a[at] == y && b[at] == x);
    };
    return one_letter && (pair('z', 's') || pair('s', 'c'));  // realize, defense
  }
  if (b.size() != a.size() + 1 || a.substr(at) != b.substr(at + 1)) {
    return false;
  }
  // b has one letter more: the u of -our (rigour) or a doubled l (travelling).
  return (b[at] == 'u' && b.substr(at + 1).starts_with("r")) ||
         (b[at] == 'l' && at > 0 && b[at - 1] == 'l');
}

// w as the two words it runs together, the first a short word that is often run into the next
// ("inorder" -> "in order", "ispossible" -> "is possible"); "" when it is no such pair.
std::string runTogether(const std::string& w, Words& words) {
  static const std::set<std::string_view> kShort = {"a",  "an", "in", "on",  "at",  "to", "of",
                                                    "is", "be", "by", "it",  "all", "no", "so",
                                                    "as", "or", "my", "the", "and"};
  for (const auto& first : kShort) {
    if (w.size() >= first.size() + 3 && w.starts_with(first) &&
        words.Known(w.substr(first.size()))) {
      return std::string(first) + " " + w.substr(first.size());
    }
  }
  return "";
}

// The past of an irregular verb that w gives a regular -ed (choosed -> chose, teached -> taught),
// "" when w is none.
std::string wrongPast(const std::string& w, Words& words) {
  if (!w.ends_with("ed")) {
    return "";
  }
  for (const auto& v : kIrregularVerbs) {
    for (const auto& form : withVowelSuffix(v.base, "ed")) {
      if (form == w && form != v.past && words.Known(v.past)) {
        return v.past;
      }
    }
  }
  return "";
}

}  // namespace

std::optional<Correction> Correct(std::string_view sentence, const parser::Parse& parse,
                                  const parser::Parser& parser) {
  if (parse.Complete() || parse.null_count > kMaxUnlinked) {
    return std::nullopt;
  }
  Words words(parser);
  std::string text(sentence);
  parser::Parse current = parse;
  Correction out;
  std::vector<bool> edited(tokenize(text).size(), false);  // tokens no later edit may change
  int parses = 0;
  const int length = static_cast<int>(parse.words.size());
  const int budget =
      length <= kShortSentence
          ? kMaxCandidateParses
          : std::max(kMinCandidateParses, kMaxCandidateParses * kShortSentence / length);
  while (out.edits.size() < kMaxEdits && current.null_count > 0 && parses < budget) {
    auto tokens = tokenize(text);
    auto unlinked = unlinkedTokens(tokens, current);
    std::optional<Tried> best;
    std::set<std::string> seen;
    for (auto& edit : candidates(tokens, unlinked, current, words)) {
      if (parses >= budget) {
        break;
      }
      if (edited[edit.at]) {
        continue;
      }
      std::string candidate = applied(tokens, edit);
      if (!seen.insert(candidate).second || disagreesWithSubject(tokens, edit, words)) {
        continue;
      }
      ++parses;
      auto p = parser.Run(candidate, current.null_count - 1);
      // Each word newly linked may cost kSlack, a word put in among them.
      if (!p || p->null_count >= current.null_count ||
          p->cost > current.cost + kSlack * static_cast<float>(current.null_count - p->null_count +
                                                               wordsPutIn(edit))) {
        continue;
      }
      reclassify(edit, tokens, candidate, *p);
      Tried tried{std::move(edit), *std::move(p), std::move(candidate)};
      if (!best || better(tried, *best)) {
        best = std::move(tried);
      }
    }
    if (!best) {
      break;
    }
    if (best->edit.with.empty()) {
      edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(best->edit.at));
    } else {
      // A word put in before the word is a token of its own from now on.
      edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(best->edit.at),
                    static_cast<size_t>(wordsPutIn(best->edit)), true);
      edited[best->edit.at] = true;
    }
    out.edits.push_back(best->edit);
    current = std::move(best->parse);
    text = std::move(best->text);
  }
  // A correction that leaves words unlinked is no more than a guess.
  if (out.edits.empty() || current.null_count > 0) {
    return std::nullopt;
  }
  out.sentence = std::move(text);
  return out;
}

std::optional<Correction> NounNumber(std::string_view sentence, const parser::Parse* parse,
                                     const parser::Parser& parser) {
  Words words(parser);
  auto tokens = tokenize(sentence);
  Correction out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!tokens[i].word || (i > 0 && std::isupper(static_cast<unsigned char>(tokens[i].text[0])))) {
      continue;
    }
    std::string w = lower(tokens[i].text);
    std::string with;
    Number wanted = numberBefore(tokens, i, words);
    if (!words.Known(w) && w.size() > 3 && w.ends_with("s") && wanted != Number::kPlural &&
        Words::onlyMass(words.Tags(w.substr(0, w.size() - 1)))) {
      // informations, advices; but after many or several the writer counts the noun (many
      // different intelligences), which some nouns allow.
      with = w.substr(0, w.size() - 1);
    } else if (wanted == Number::kPlural && !readAsVerb(parse, tokens[i].start)) {
      // A singular countable noun, not the first of two nouns ("two bus stops").
      const auto& tags = words.Tags(w);
      bool noun = isNounTag(tags) || std::any_of(tags.begin(), tags.end(),
                                                 [](const auto& t) { return t.starts_with("n-"); });
      bool compound = i + 1 < tokens.size() && tokens[i + 1].word &&
                      isNounTag(words.Tags(lower(tokens[i + 1].text)));
      std::string plural = noun && !compound && !Words::onlyMass(tags) && !hasTag(tags, {"a", "e"})
                               ? words.OtherNumber(w)
                               : "";
      if (!plural.empty() && words.OtherNumber(plural) == w && words.IsSingular(w)) {
        with = plural;
      }
    }
    if (!with.empty()) {
      Edit edit{i, with, ErrorKind::kNounNumber};
      out.edits.push_back(edit);
      tokens[i].text = likeCase(tokens[i].text, with);
    }
  }
  if (out.edits.empty()) {
    return std::nullopt;
  }
  out.sentence = joined(tokens);
  return out;
}

std::optional<Correction> Spelling(std::string_view sentence, const parser::Parser& parser) {
  // Negatives typed without their apostrophe, and "a lot" run together.
  static const std::unordered_map<std::string_view, std::string_view> kApostrophe = {
      {"dont", "don't"},         {"doesnt", "doesn't"},   {"didnt", "didn't"},
      {"cant", "can't"},         {"isnt", "isn't"},       {"arent", "aren't"},
      {"wasnt", "wasn't"},       {"werent", "weren't"},   {"havent", "haven't"},
      {"hasnt", "hasn't"},       {"couldnt", "couldn't"}, {"wouldnt", "wouldn't"},
      {"shouldnt", "shouldn't"}, {"alot", "a lot"}};
  Words words(parser);
  auto tokens = tokenize(sentence);
  Correction out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& text = tokens[i].text;
    bool letters = std::all_of(text.begin(), text.end(), [](char c) {
      return std::isalpha(static_cast<unsigned char>(c)) != 0;
    });
    // Names, abbreviations and short words are left as written.
    bool lower_case = std::all_of(text.begin() + 1, text.end(), [](char c) {
      return std::islower(static_cast<unsigned char>(c)) != 0;
    });
    if (!tokens[i].word || !letters || !lower_case || text.size() < 4 ||
        (i > 0 && std::isupper(static_cast<unsigned char>(text[0])) != 0)) {
      continue;
    }
    std::string w = lower(text);
    if (words.Known(w) || (text != w && !parser.Tags(text).empty())) {
      continue;  // a word, or a name the dictionary holds (Marco)
    }
    std::string with;
    ErrorKind kind = ErrorKind::kSpelling;
    std::string noun = w.substr(0, w.size() - 1);
    if (w.ends_with("s") && isNounTag(words.Tags(noun)) && !words.IsSingular(noun)) {
      // A plural given a second -s: childrens, medias.
      with = noun;
      kind = ErrorKind::kNounNumber;
    } else if (auto it = kApostrophe.find(w); it != kApostrophe.end()) {
      with = it->second;
    } else if (auto past = wrongPast(w, words); !past.empty()) {
      with = past;
    } else if (Words::onlyMass(words.Tags(w.substr(0, w.size() - 1)))) {
      continue;  // informations: a noun's number, told of as such
    } else if (std::string one = w.substr(0, w.size() - 1);
               w.ends_with("s") && hasTag(words.Tags(one), {"a", "a-c"}) &&
               !isNounTag(words.Tags(one)) && !isVerbTag(words.Tags(one))) {
      with = one;  // smallers, importants: adjectives take no plural
    } else if (derived(w, words)) {
      continue;  // wearers: a word made from one the dictionary holds, not mistyped
    } else if (std::string apart = runTogether(w, words); !apart.empty()) {
      with = apart;  // inorder, ispossible: two words run together
    } else if (w.ends_with("full") && words.Known(w.substr(0, w.size() - 1))) {
      with = w.substr(0, w.size() - 1);  // carefull, successfull: -ful has one l
    } else if (auto near = oneSlipAway(w, words); !near.empty()) {
      // Of several, the one with a letter the writer left out, the commonest slip (succeded:
      // succeeded, not succeed).
      if (near.size() > 1) {
        std::erase_if(near, [&](const std::string& c) { return c.size() != w.size() + 1; });
      }
      if (near.size() == 1 && !regionalSpellings(w, near.front())) {
        with = near.front();
      }
    }
    if (!with.empty()) {
      out.edits.push_back(Edit{i, with, kind});
      tokens[i].text = likeCase(text, with);
    }
  }
  if (out.edits.empty()) {
    return std::nullopt;
  }
  out.sentence = joined(tokens);
  return out;
}

std::optional<Correction> ThereIsPlural(std::string_view sentence, const parser::Parser& parser) {
  Words words(parser);
  auto tokens = tokenize(sentence);
  Correction out;
  for (size_t i = 1; i + 1 < tokens.size(); ++i) {
    std::string verb = lower(tokens[i].text);
    if (lower(tokens[i - 1].text) != "there" || (verb != "is" && verb != "was")) {
      continue;
    }
    // The noun right after the verb, or after an adjective or two.
    for (size_t k = i + 1; k < tokens.size() && k <= i + 3 && tokens[k].word; ++k) {
      std::string w = lower(tokens[k].text);
      const auto& tags = words.Tags(w);
      if (isNounTag(tags) && !hasTag(tags, {"a", "e"})) {
        if (!words.IsSingular(w) && !words.OtherNumber(w).empty() && !isVerbTag(tags)) {
          out.edits.push_back(Edit{i, verb == "is" ? "are" : "were", ErrorKind::kAgreement});
          tokens[i].text = likeCase(tokens[i].text, verb == "is" ? "are" : "were");
        }
        break;
      }
      if (!hasTag(tags, {"a"}) || isVerbTag(tags)) {
        break;  // a determiner, a number, anything else: what follows is not counted here
      }
    }
  }
  if (out.edits.empty()) {
    return std::nullopt;
  }
  out.sentence = joined(tokens);
  return out;
}

std::optional<Correction> DoubleComparative(std::string_view sentence,
                                            const parser::Parser& parser) {
  Words words(parser);
  auto tokens = tokenize(sentence);
  Correction out;
  for (size_t i = tokens.size(); i-- > 1;) {
    std::string w = lower(tokens[i - 1].text);
    const auto& tags = words.Tags(lower(tokens[i].text));
    // "More older people" counts people: a noun after the adjective makes more a quantity.
    bool noun_after = i + 1 < tokens.size() && tokens[i + 1].word &&
                      isNounTag(words.Tags(lower(tokens[i + 1].text)));
    if (((w == "more" && hasTag(tags, {"a-c"})) || (w == "most" && hasTag(tags, {"a-s"}))) &&
        !noun_after) {
      Edit edit{i - 1, "", ErrorKind::kComparative};
      out.sentence = applied(tokens, edit);
      tokens = tokenize(out.sentence);
      out.edits.insert(out.edits.begin(), edit);
    }
  }
  if (out.edits.empty()) {
    return std::nullopt;
  }
  return out;
}

}  // namespace kivod::grammar
