/*
 * Finds common learner errors in one English sentence and returns the corrected sentence with a
 * named error, an explanation and examples. RuleError normalizes the text with WrittenForm, then
 * runs the regex rules of kErrorRules in order, each on the text the earlier rules produced.
 * Rewrites that change a verb's form leave the captured verb between pairs of control bytes, and
 * applyIngMarks turns those spans into real verb forms once all rules have run. Two article passes
 * follow, and the first rule that changed anything names the result. The rules' patterns are
 * expanded and compiled once into a shared static table, and a static_assert checks their
 * placeholder names at build time.
 */
#include <algorithm>
#include <cctype>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "kivod/engine/grammar_rules.h"

namespace kivod::grammar {
namespace {

// ---- Learner errors ----

// Base verbs that commonly follow a wrongly chosen to or a modal, and are seldom nouns there.
constexpr std::string_view kBaseVerbs =
    "hear|see|meet|receive|get|go|have|be|talk|speak|read|start|join|welcome|discuss|learn|do|"
    "make|come|play|swim|write|eat|live|watch|stay|try|buy|sit|wait|leave|take|give|find|know|"
    "think|tell|drive|wake|spend";

// The -ing form of one of kBaseVerbs.
std::string ingForm(std::string verb) {
  // Verbs whose last consonant doubles before -ing: swim -> swimming, sit -> sitting.
  static const std::set<std::string, std::less<>> kDouble = {"get", "swim",  "sit", "run", "stop",
                                                             "put", "begin", "win", "plan"};
  // Tests use a lowercased copy, but the result is built from verb, so "Swim" at a sentence start
  // gives "Swimming".
  std::string lower = verb;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Checked before the e-dropping rule below, which would otherwise turn be into bing.
  if (lower == "be" || lower == "see") {
    return verb + "ing";
  }
  if (kDouble.contains(lower)) {
    // Appends the original last character, so the doubled letter keeps its case.
    return verb + verb.back() + "ing";
  }
  // lie -> lying: the ie is replaced by y before -ing.
  if (lower.ends_with("ie")) {
    return verb.substr(0, verb.size() - 2) + "ying";
  }
  // make -> making drops the e, while verbs ending in ee keep it: see -> seeing.
  if (lower.ends_with("e") && !lower.ends_with("ee")) {
    return verb.substr(0, verb.size() - 1) + "ing";
  }
  return verb + "ing";
}

// Rewrites mark a verb to be put in its -ing form with these two bytes around it.
constexpr char kIngOpen = '\x01';
// Each form has its own pair of control bytes, so applyMarks can find each form's spans without
// confusing them with another form's.
constexpr char kIngClose = '\x02';

// The third person singular of a present verb: like -> likes, go -> goes, try -> tries.
std::string sForm(std::string verb) {
  // Tests run on a lowercased copy, and the output keeps the original case of the kept letters.
  std::string lower = verb;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Keeps the first two letters, so Have -> Has.
  if (lower == "have") {
    return verb.substr(0, 2) + "s";
  }
  // do -> does, go -> goes, wash -> washes, watch -> watches, fix -> fixes.
  if (lower == "do" || lower == "go" || lower.ends_with("sh") || lower.ends_with("ch") ||
      lower.ends_with("ss") || lower.ends_with("x")) {
    return verb + "es";
  }
  // A consonant before the final y makes -ies (study -> studies, try -> tries); a vowel keeps -ys
  // (play -> plays).
  if (lower.size() > 2 && lower.ends_with("y") &&
      std::string_view("aeiou").find(lower[lower.size() - 2]) == std::string_view::npos) {
    return verb.substr(0, verb.size() - 1) + "ies";
  }
  return verb + "s";
}

// Rewrites mark a verb to be put in its third person form with these two bytes around it.
constexpr char kSOpen = '\x03';
constexpr char kSClose = '\x04';

// The base form of a present verb's third person: likes -> like, goes -> go, tries -> try.
std::string baseForm(std::string verb) {
  // Tests run on a lowercased copy, and the output keeps the original case of the kept letters.
  std::string lower = verb;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Has -> Have: the first two letters keep their case.
  if (lower == "has") {
    return verb.substr(0, 2) + "ve";
  }
  // The size check needs at least one letter before ies: tries -> try, studies -> study.
  if (lower.size() > 3 && lower.ends_with("ies")) {
    return verb.substr(0, verb.size() - 3) + "y";
  }
  // Drops the -es these endings take: goes -> go, washes -> wash, fixes -> fix.
  if (lower == "does" || lower == "goes" || lower.ends_with("shes") || lower.ends_with("ches") ||
      lower.ends_with("sses") || lower.ends_with("xes")) {
    return verb.substr(0, verb.size() - 2);
  }
  // Other forms lose a final s (likes -> like, lives -> live); a word without one comes back as it
  // was.
  return lower.ends_with("s") ? verb.substr(0, verb.size() - 1) : verb;
}

// Rewrites mark a verb to be put in its base form with these two bytes around it.
constexpr char kBaseOpen = '\x05';
constexpr char kBaseClose = '\x06';

// Replaces each span from open_mark to the next close_mark, marks included, with form applied to
// the text between them.
void applyMarks(std::string& text, char open_mark, char close_mark,
                std::string (*form)(std::string)) {
  // Searches from the start each time because text changes length after each replacement; each
  // pass removes one open mark, so the loop ends.
  for (size_t open; (open = text.find(open_mark)) != std::string::npos;) {
    size_t close = text.find(close_mark, open);
    // An open mark with no close after it is dropped, and the text around it is left as it was.
    if (close == std::string::npos) {
      text.erase(open, 1);
      continue;
    }
    // For "he \x03like\x04 it" with the third person marks, the span becomes "likes", giving "he
    // likes it".
    text.replace(open, close - open + 1, form(text.substr(open + 1, close - open - 1)));
  }
}

// Resolves the three kinds of marks in one call, after every rule has run on the marked text.
void applyIngMarks(std::string& text) {
  applyMarks(text, kSOpen, kSClose, sForm);
  applyMarks(text, kBaseOpen, kBaseClose, baseForm);
  applyMarks(text, kIngOpen, kIngClose, ingForm);
}

// Third person forms of these verbs, as one alternation, are {s_forms}: likes|goes|has|...
constexpr std::string_view kSFormVerbs[] = {
    "like",  "love", "hate",   "want",  "need",   "go",         "play",    "work",  "live",
    "have",  "do",   "eat",    "drink", "watch",  "know",       "think",   "speak", "read",
    "write", "come", "get",    "make",  "take",   "say",        "see",     "study", "try",
    "teach", "wash", "finish", "swim",  "sing",   "dance",      "cook",    "drive", "run",
    "walk",  "help", "buy",    "visit", "listen", "understand", "remember"};

// The forms a rewrite writes as {ing:N}, {s:N} or {base:N}: group N goes between the form's two
// mark bytes, and applyIngMarks puts it in that form.
struct Mark {
  // The text before the colon in a placeholder, as "ing" in {ing:2}.
  std::string_view name;
  char open;
  char close;
};

constexpr Mark kMarks[] = {
    {"ing", kIngOpen, kIngClose}, {"s", kSOpen, kSClose}, {"base", kBaseOpen, kBaseClose}};

// The mark that placeholder ("ing:2") names; nullptr for none.
constexpr const Mark* findMark(std::string_view placeholder) {
  // Accepts only name:D with exactly one digit 1 to 9 after the colon: "ing:2" passes, while
  // "ing:10", "ing:0" and "ing" return nullptr.
  size_t colon = placeholder.find(':');
  if (colon == std::string_view::npos || colon + 2 != placeholder.size() ||
      placeholder.back() < '1' || placeholder.back() > '9') {
    return nullptr;
  }
  // The name before the colon must equal one of the three mark names exactly.
  for (const auto& mark : kMarks) {
    if (mark.name == placeholder.substr(0, colon)) {
      return &mark;
    }
  }
  return nullptr;
}

// Braces around any other name, such as a regex repetition count, are not placeholders and are
// left untouched by expand.
constexpr bool isPlaceholder(std::string_view name) {
  return name == "base_verbs" || name == "s_forms" || findMark(name) != nullptr;
}

// One rewrite of a rule: every match of pattern in the sentence is replaced by rewrite.
struct Fix {
  // Over the sentence as written, ASCII apostrophes; {base_verbs} and {s_forms} stand for
  // those alternations.
  const char* pattern = "";
  // RE2 rewrite; {ing:N}, {s:N} and {base:N} put group N in its -ing, third person or base form.
  const char* rewrite = "";
};

struct ErrorRule {
  // Shown as the error's name in the result; several rules share one name.
  const char* name = "";
  std::initializer_list<Fix> fixes = {};
  std::string_view unless = {};  // when this matches, the rule does not apply
  // The parser sees this error: with a parser at hand, named only when the sentence does not
  // parse whole.
  bool parser_sees = false;
  // Appended after the corrected sentence in the result message.
  const char* why = "";
  // Copied into the result as example sentences.
  std::initializer_list<const char*> examples = {};
};

constexpr const char* kAgreement = "Subject\u2013verb agreement error";
constexpr const char* kPreposition = "Preposition error";
constexpr const char* kVerbForm = "Verb form error";

// Tried in order, each on what the rules before it corrected; the first that finds an error
// names it.
constexpr ErrorRule kErrorRules[] = {
    {.name = kAgreement,
     .fixes = {{"(?i)\\b(he|she|it) don't\\b", "\\1 doesn't"},
               {"(?i)\\b(he|she|it) do not\\b", "\\1 does not"}},
     .why = "He, she and it take does in the present simple: doesn't (does not) + base verb. "
            "Don't goes with I, you, we and they.",
     .examples = {"She doesn't like apples.", "He doesn't work on Sundays.", "It doesn't matter."}},
    {.name = kAgreement,
     .fixes = {{"(?i)(^|[,;] |\\b(?:and|but|so|because|when|if) )(he|she|it) (like|love|hate|"
                "want|need|go|play|work|live|have|do|eat|drink|watch|know|think|speak|read|write|"
                "come|get|make|take|say|see|study|try|teach|wash|finish|look|seem|cost|mean|feel|"
                "sound|taste)\\b",
                "\\1\\2 {s:3}"}},
     .parser_sees = true,  // "Does he like it?", "Let it go" and "that he go" parse whole
     .why = "In the present simple, he, she and it take the verb with -s (or -es): he likes, "
            "she goes, it costs.",
     .examples = {"He likes apples.", "She goes to school every day.", "It costs ten euros."}},
    {.name = kAgreement,
     .fixes = {{"(?i)(^|[,;] |\\b(?:and|but|so|because|when|if) )((?:\\w+ )?\\w+ and i|i|you|we|"
                "they) ({s_forms})\\b",
                "\\1\\2 {base:3}"}},
     .parser_sees = true,  // "the cat and I" are no subject of "goes" in sentences that parse whole
     .why = "I, you, we and they, and subjects joined by and (my brother and I), take the base "
            "verb in the present simple, without -s: I like, they go, my brother and I walk.",
     .examples = {"My brother and I go to school.", "They like pizza.", "We live in Madrid."}},
    {.name = kVerbForm,
     .fixes = {{"(?i)\\b(can|could|must|should|might|would) ({s_forms})\\b", "\\1 {base:2}"}},
     // The nouns can and must: "the can has a dent", "a must has to be".
     .unless = "(?i)\\b(?:the|a|an|this|that|my|your|his|her|its|our|their|each|every|one|old|"
               "empty) (?:can|must)\\b",
     .why = "Modal verbs (can, could, must, should, might, would) are followed by the base verb, "
            "without -s: she can sing, he must go.",
     .examples = {"He can sing well.", "She must go now.", "It should work."}},
    {.name = kAgreement,
     .fixes = {{"(?i)\\b(they|we|you) was\\b", "\\1 were"}},
     .unless = "(?i)\\bthank you was\\b",
     .why = "In the past simple of be, was goes with I, he, she and it; were goes with you, we "
            "and they.",
     .examples = {"They were happy.", "We were at home.", "You were right."}},
    {.name = kAgreement,
     .fixes = {{"(?i)\\b(people|children) is\\b", "\\1 are"},
               {"(?i)\\b(people|children) was\\b", "\\1 were"}},
     .unless = "(?i)\\bof (?:people|children) (?:is|was)\\b",  // "the number of people is" agrees
     .why = "People and children are plural nouns, so the verb is plural: are, were, have.",
     .examples = {"People are friendly here.", "The children were tired.",
                  "People have different tastes."}},
    {.name = kPreposition,
     .fixes = {{"(?i)\\b(despite) of\\b", "\\1"}},
     .why = "Despite takes no of: despite + noun or -ing. In spite of means the same and does "
            "take of.",
     .examples = {"Despite the rain, we went out.", "In spite of the rain, we went out.",
                  "She passed despite being ill."}},
    {.name = kVerbForm,
     .fixes = {{"(?i)\\b(look|looks|looked|looking) forward to ({base_verbs})\\b",
                "\\1 forward to {ing:2}"}},
     .why = "In look forward to, to is a preposition, so a noun or a verb in -ing follows it, "
            "not the base verb.",
     .examples = {"I look forward to hearing from you.", "We're looking forward to meeting you.",
                  "She looks forward to the holidays."}},
    {.name = "Used to error",
     .fixes = {{"(?i)(^|[,;] ?|\\b(?:and|but|so|when) )(i|you|we|they|he|she) use to "
                "({base_verbs})\\b",
                "\\1\\2 used to \\3"}},
     .why = "For past habits and states use used to + base verb (I used to play). The form "
            "without -d belongs only after did: didn't use to, did you use to?",
     .examples = {"I used to play football.", "She used to live in Paris.",
                  "Did you use to walk to school?"}},
    {.name = "Used to error",
     .fixes = {{"(?i)\\b(i am|i'm|you are|you're|we are|we're|they are|they're|he is|he's|"
                "she is|she's|i was|he was|she was|we were|you were|they were|get|gets|got|"
                "getting) used to ({base_verbs})\\b",
                "\\1 used to {ing:2}"}},
     .why = "Be used to and get used to mean being or becoming accustomed to something; to is a "
            "preposition there, so a noun or -ing follows. For past habits, say used to + base "
            "verb without be.",
     .examples = {"I am used to playing football.", "She got used to living alone.",
                  "I used to play football."}},
    {.name = kVerbForm,
     .fixes = {{"(?i)\\b(enjoy|enjoys|enjoyed|enjoying|avoid|avoids|avoided|finish|finishes|"
                "finished|practise|practice|practised|practiced|suggest|suggests|suggested) to "
                "({base_verbs})\\b",
                "\\1 {ing:2}"}},
     .why = "Enjoy, avoid, finish, practise and suggest are followed by a verb in -ing, not by "
            "to + verb.",
     .examples = {"I enjoy swimming.", "She avoided answering the question.",
                  "He suggested going by bus."}},
    {.name = kVerbForm,
     .fixes = {{"(?i)\\b(can|could|must|should|might) to ({base_verbs})\\b", "\\1 \\2"}},
     .why = "Modal verbs (can, could, must, should, might) are followed by the base verb without "
            "to.",
     .examples = {"I can swim.", "You should see a doctor.", "We must leave now."}},
    {.name = kVerbForm,
     .fixes = {{"(?i)\\b(i|we|they|you) (?:am|are|'m|'re) not agree\\b", "\\1 don't agree"},
               {"(?i)\\b(he|she) (?:is|'s) not agree\\b", "\\1 doesn't agree"},
               {"(?i)\\b(i|we|they|you) (?:am|are|'m|'re) agree\\b", "\\1 agree"},
               {"(?i)\\b(he|she) (?:is|'s) agree\\b", "\\1 agrees"}},
     .why = "Agree is a verb, not an adjective: I agree, she agrees, I don't agree, without am "
            "or is.",
     .examples = {"I agree with you.", "She doesn't agree.", "We agree on most things."}},
    {.name = "Double comparative",
     .fixes = {{"(?i)\\bmore (better|worse|bigger|smaller|easier|harder|faster|cheaper|taller|"
                "older|younger|happier|larger|longer|shorter|stronger|higher|lower)"
                "( than\\b|\\s*[.!?,;]|$)",
                "\\1\\2"}},
     .why = "A comparative takes either -er or more, never both: better, bigger, more expensive.",
     .examples = {"This one is better than that one.", "The city is bigger than I thought.",
                  "This book is more interesting."}},
    {.name = kPreposition,
     .fixes = {{"(?i)\\b(am|is|are|was|were|be|been|being|get|gets|got|getting|'s|'m|'re) "
                "married with\\b",
                "\\1 married to"},
               {"(?i)\\b(marry|marries|married|marrying) with\\b", "\\1"}},
     // "married with two children" tells of a family, and is right.
     .unless = "(?i)\\bmarried with (?:\\w+ )?(?:children|child|kids|sons|daughters|a (?:son|"
               "daughter|baby|family)|\\d+|one|two|three|four|five|no)\\b",
     .why = "Marry takes a direct object (she married him); be married and get married take to.",
     .examples = {"She married him in 2010.", "He is married to a doctor.",
                  "They got married to each other in June."}},
    {.name = kPreposition,
     .fixes = {{"(?i)\\b(depend|depends|depended|depending|dependent) of\\b", "\\1 on"}},
     .why = "Depend and dependent take on: it depends on the weather.",
     .examples = {"It depends on the weather.", "Children depend on their parents.",
                  "The price depends on the size."}},
    {.name = kPreposition,
     .fixes = {{"(?i)\\b(discuss|discusses|discussed|discussing) about\\b", "\\1"}},
     .why = "Discuss takes a direct object, without about (the noun discussion does take about).",
     .examples = {"We discussed the plan.", "They are discussing the problem.",
                  "We had a discussion about the plan."}},
    {.name = kPreposition,
     .fixes = {{"\\b((?i)arrive|arrives|arrived|arriving) to ([A-Z][a-z]+)\\b", "\\1 in \\2"},
               {"(?i)\\b(arrive|arrives|arrived|arriving) to (the|my|our|your|his|her|their) "
                "(airport|station|office|hotel|school|party|meeting|house|restaurant|museum|"
                "hospital|cinema|concert|conclusion)\\b",
                "\\1 at \\2 \\3"}},
     .why = "Arrive takes in for cities and countries and at for buildings, events and points; "
            "never to.",
     .examples = {"We arrived in London at noon.", "She arrived at the airport early.",
                  "They arrived at a decision."}},
    {.name = kPreposition,
     .fixes = {{"(?i)\\b(listen|listens|listened|listening) (music|me|him|her|us|them|the radio|"
                "the music|my music)\\b",
                "\\1 to \\2"}},
     .why = "Listen takes to before its object: listen to music, listen to me.",
     .examples = {"I listen to music every day.", "Listen to me.",
                  "She was listening to the radio."}},
};

// Hands isPlaceholder to NamesKnownPlaceholders as its test for names; being constexpr lets the
// static_assert below run it at compile time.
constexpr bool namesKnownPlaceholders(std::string_view text) {
  return NamesKnownPlaceholders(text, [](std::string_view name) { return isPlaceholder(name); });
}

// The build fails if any rule's unless, pattern or rewrite uses a braced name that isPlaceholder
// rejects, so expand never meets an unknown placeholder from these rules.
static_assert(std::all_of(std::begin(kErrorRules), std::end(kErrorRules),
                          [](const ErrorRule& rule) {
                            return namesKnownPlaceholders(rule.unless) &&
                                   std::all_of(rule.fixes.begin(), rule.fixes.end(),
                                               [](const Fix& f) {
                                                 return namesKnownPlaceholders(f.pattern) &&
                                                        namesKnownPlaceholders(f.rewrite);
                                               });
                          }),
              "an error rule names a placeholder that expand lacks");

// text with each placeholder filled in: {base_verbs} and {s_forms} by their alternations, and
// a mark ({ing:2}) by the group's reference between that form's two bytes.
std::string expand(std::string_view text) {
  // Built once on first use by joining the third person of each verb in kSFormVerbs with |, as
  // "likes|loves|hates|...".
  static const std::string kSForms = [] {
    std::string out;
    for (std::string_view verb : kSFormVerbs) {
      out += (out.empty() ? "" : "|") + sForm(std::string(verb));
    }
    return out;
  }();
  std::string out;
  size_t copied = 0;
  // Walks each opening brace; text between placeholders is copied in one piece when the next
  // placeholder is found.
  for (size_t open = text.find('{'); open != std::string_view::npos;
       open = text.find('{', open + 1)) {
    size_t close = text.find('}', open);
    // An opening brace with no closing one ends the scan, and the rest is copied verbatim below.
    if (close == std::string_view::npos) {
      break;
    }
    std::string_view name = text.substr(open + 1, close - open - 1);
    // A non-placeholder, such as {2,3}, stays in the stretch that is copied later with the text
    // around it.
    if (!isPlaceholder(name)) {
      continue;
    }
    out.append(text.substr(copied, open - copied));
    if (name == "base_verbs") {
      out.append(kBaseVerbs);
    } else if (name == "s_forms") {
      out.append(kSForms);
    } else if (const Mark* mark = findMark(name); mark != nullptr) {
      out += mark->open;
      out += '\\';
      out += name.back();
      out += mark->close;
    }
    // Skips past the closing brace so the placeholder itself is never copied.
    copied = close + 1;
  }
  out.append(text.substr(copied));
  return out;
}

// A rule's pattern compiled after expand, with its rewrite expanded the same way.
struct CompiledFix {
  std::unique_ptr<RE2> re;
  std::string rewrite;
};

struct CompiledError {
  // Points into kErrorRules, which has static storage, so the pointer stays valid.
  const ErrorRule* rule;
  std::vector<CompiledFix> fixes;
  // Null when the rule has no unless pattern.
  std::unique_ptr<RE2> unless;
};

const std::vector<CompiledError>& compiledErrors() {
  // Compiled on first call and shared by every later call; C++ makes the initialization of this
  // local static happen once, even across threads.
  static const std::vector<CompiledError> kCompiled = [] {
    std::vector<CompiledError> out;
    RE2::Options options;
    // Keeps RE2 from logging; a failed pattern is handled below.
    options.set_log_errors(false);
    for (const auto& rule : kErrorRules) {
      CompiledError c{&rule, {}, nullptr};
      for (const auto& f : rule.fixes) {
        auto re = std::make_unique<RE2>(expand(f.pattern), options);
        // A pattern RE2 rejects is left out, and the rule runs with its remaining fixes.
        if (re->ok()) {
          c.fixes.push_back(CompiledFix{std::move(re), expand(f.rewrite)});
        }
      }
      if (!rule.unless.empty()) {
        c.unless = std::make_unique<RE2>(expand(rule.unless), options);
      }
      // Keeps the order of kErrorRules, which RuleError relies on to try rules in order and name
      // the first one that hits.
      out.push_back(std::move(c));
    }
    return out;
  }();
  return kCompiled;
}

// ---- Articles ----

enum class Sound { Vowel, Consonant, Unsure };

// True when w starts with at least one of the prefixes.
bool startsWithAny(std::string_view w, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view p) { return w.starts_with(p); });
}

// The sound a word begins with, from its spelling; Unsure where spelling does not tell
// (abbreviations, "herb", "historic", letters).
Sound firstSound(std::string_view word) {
  // A single letter, or an empty word, is Unsure: letters are read by name, so "a" and "an" both
  // occur before them.
  if (word.size() < 2) {
    return Sound::Unsure;
  }
  // A capital after the first letter marks an abbreviation or a brand, as in the comment below;
  // the check runs on the word as written.
  for (size_t i = 1; i < word.size(); ++i) {
    if (word[i] >= 'A' && word[i] <= 'Z') {
      return Sound::Unsure;  // FBI, MBA, iPhone
    }
  }
  std::string w(word);
  std::transform(w.begin(), w.end(), w.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Decides by the first letter of the lowercased word, and then by known prefixes.
  switch (w[0]) {
    case 'a':
    case 'i':
      return Sound::Vowel;
    case 'e':
      // euro and ewe start with a y sound: "a euro", but "an egg".
      return startsWithAny(w, {"eu", "ewe"}) ? Sound::Consonant : Sound::Vowel;
    case 'o':
      // one and once start with a w sound: "a one-way ticket", but "an orange".
      return startsWithAny(w, {"one", "once"}) ? Sound::Consonant : Sound::Vowel;
    case 'u':
      // uni, use and the like start with a y sound (a university, a useful tip), so they take a.
      if (startsWithAny(w, {"uni", "unan", "use", "usu", "uti", "ute", "ura", "uri", "euro"})) {
        return Sound::Consonant;
      }
      // um, un and the like start with a vowel sound (an umbrella, an uncle); other u words are
      // Unsure, so neither article is changed before them.
      return startsWithAny(w, {"um", "un", "ug", "up", "ult", "utter"}) ? Sound::Vowel
                                                                        : Sound::Unsure;
    case 'h':
      // A silent h gives a vowel sound: an hour, an honest man.
      if (startsWithAny(w, {"hour", "honest", "honour", "honor", "heir"})) {
        return Sound::Vowel;
      }
      // herb, histor- and hotel are Unsure, since a and an are both in use before them; any other
      // h word is a consonant sound.
      return startsWithAny(w, {"herb", "histor", "hotel"}) ? Sound::Unsure : Sound::Consonant;
    case 'x':
    case 'y':
      // y is a consonant sound (a year); x is Unsure.
      return w[0] == 'y' ? Sound::Consonant : Sound::Unsure;
    default:
      // Any other letter is a consonant sound; a word starting with an apostrophe, a hyphen or any
      // other non-letter is Unsure.
      return (w[0] >= 'a' && w[0] <= 'z') ? Sound::Consonant : Sound::Unsure;
  }
}

// Words after which a or an is the letter or a label ("vitamin A is", "plan A or B").
const std::set<std::string, std::less<>> kNotArticleNext = {
    "is",  "are",  "am", "was", "and", "or", "of",  "in",   "on", "at",   "as",  "if", "it",
    "its", "into", "an", "a",   "the", "to", "for", "with", "by", "from", "nor", "but"};

// Whether a word with these dictionary subscripts may follow a or an: an unknown word, a
// countable noun, an adjective, an adverb or a number; not a verb, a pronoun or a noun that is
// only uncountable.
bool mayFollowArticle(const std::vector<std::string>& tags) {
  // A word with no tags is taken as unknown and allowed.
  if (tags.empty()) {
    return true;
  }
  // One accepted tag is enough: tags {"v", "n"} pass because of "n", while {"n-u"} alone fails.
  return std::any_of(tags.begin(), tags.end(), [](const std::string& t) {
    return t == "n" || t == "s" || t == "p" || (t.starts_with("n-") && t != "n-u") ||
           t.starts_with("a") || t == "e";
  });
}

// a before a vowel sound becomes an, and an before a consonant sound a. Returns the number of
// articles changed.
int fixArticles(std::string& text, const TagsFn& tags) {
  // A word as a range of byte offsets in text.
  struct Token {
    size_t start;
    size_t end;
  };
  std::vector<Token> tokens;
  // Splits text into runs of ASCII letters, apostrophes and hyphens, so "don't" and "one-way" are
  // single words; everything else separates words.
  for (size_t i = 0; i < text.size();) {
    auto letter = [&](size_t k) {
      char c = text[k];
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'' || c == '-';
    };
    if (!letter(i)) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && letter(j)) {
      ++j;
    }
    tokens.push_back(Token{i, j});
    i = j;
  }
  int changed = 0;
  std::string out;
  size_t copied = 0;
  // Looks at each pair of neighbouring words, the first as a possible article and the second as
  // the word after it.
  for (size_t t = 0; t + 1 < tokens.size(); ++t) {
    std::string_view article(text.data() + tokens[t].start, tokens[t].end - tokens[t].start);
    std::string_view next(text.data() + tokens[t + 1].start,
                          tokens[t + 1].end - tokens[t + 1].start);
    bool a = article == "a" || article == "A";
    bool an = article == "an" || article == "An";
    // Only an a or an followed by exactly one space and then the next word is checked; "a, apple"
    // and "a  apple" are left as they are.
    if ((!a && !an) || tokens[t + 1].start != tokens[t].end + 1 || text[tokens[t].end] != ' ') {
      continue;
    }
    // A capital A inside a sentence is a letter or a name ("vitamin A", "Plan A").
    if (article == "A" && t > 0) {
      continue;
    }
    std::string lower_next(next);
    std::transform(lower_next.begin(), lower_next.end(), lower_next.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Skips labels such as "vitamin A is", and any next word the tag check rejects.
    if (kNotArticleNext.contains(lower_next) || (t > 0 && text[tokens[t].start - 1] == '\'') ||
        !mayFollowArticle(tags ? tags(lower_next) : std::vector<std::string>{})) {
      continue;
    }
    // Uses the next word as written, so a capital inside it (an FBI agent) gives Unsure and leaves
    // the article alone.
    Sound s = firstSound(next);
    std::string replacement;
    // "a apple" -> "an apple", "A apple" -> "An apple": n is added to the article as written.
    if (a && s == Sound::Vowel) {
      replacement = std::string(article) + "n";
    } else if (an && s == Sound::Consonant) {
      // "an car" -> "a car", "An car" -> "A car": only the first letter is kept.
      replacement = std::string(article.substr(0, 1));
    } else {
      continue;
    }
    // Copies the text since the last change, then the new article in place of the old one.
    out.append(text, copied, tokens[t].start - copied);
    out += replacement;
    copied = tokens[t].end;
    ++changed;
  }
  // text is replaced only when something changed, so an unchanged sentence is never copied.
  if (changed > 0) {
    out.append(text, copied, std::string::npos);
    text = std::move(out);
  }
  return changed;
}

// "I am student": a job or role after a subject and be, without its article.
const char* const kConsonantRoles =
    "student|teacher|doctor|nurse|lawyer|dentist|pilot|farmer|waiter|waitress|writer|singer|"
    "scientist|programmer|manager|journalist|photographer|mechanic|firefighter|policeman|"
    "policewoman|chef|baker|driver|soldier|musician|designer|developer|secretary|cashier|"
    "plumber|translator|vet|tourist|beginner";
// Roles starting with a vowel sound, which take an.
const char* const kVowelRoles =
    "engineer|actor|actress|artist|architect|accountant|electrician|astronaut|employee|"
    "only child|orphan";

bool fixMissingArticle(std::string& text) {
  // Group 1 is the subject with be; the space after it is matched outside the group and written
  // back by the rewrite.
  static const std::string kSubjects =
      "(?i)\\b(i am|i'm|he is|he's|she is|she's|you are|you're|i was|he was|she was|you were|"
      "my (?:mother|father|sister|brother|wife|husband|friend|son|daughter) (?:is|was)) ";
  static const RE2 kConsonant(kSubjects + "(" + kConsonantRoles + ")([.!?,;]|$| in\\b| at\\b)");
  static const RE2 kVowel(kSubjects + "(" + kVowelRoles + ")([.!?,;]|$| in\\b| at\\b)");
  // Both replacements are computed before combining, so the vowel pass runs even when the
  // consonant pass already changed the text.
  bool a = RE2::GlobalReplace(&text, kConsonant, "\\1 a \\2\\3") > 0;
  bool an = RE2::GlobalReplace(&text, kVowel, "\\1 an \\2\\3") > 0;
  return a || an;
}

}  // namespace

// Unsure gives "a": "hour" -> "an", "herb" -> "a", "FBI" -> "a".
std::string_view IndefiniteArticle(std::string_view word) {
  return firstSound(word) == Sound::Vowel ? "an" : "a";
}

// Returns the sentence with curly single quotes made ASCII and surrounding whitespace trimmed, as
// the rule patterns expect.
std::string WrittenForm(std::string_view sentence) {
  std::string out;
  for (size_t i = 0; i < sentence.size(); ++i) {
    // E2 80 98 and E2 80 99 are the UTF-8 bytes of the left and right single quotation marks,
    // U+2018 and U+2019.
    if (i + 2 < sentence.size() && sentence[i] == '\xE2' && sentence[i + 1] == '\x80' &&
        (sentence[i + 2] == '\x98' || sentence[i + 2] == '\x99')) {
      out += '\'';
      // Skips the two continuation bytes of the replaced character.
      i += 2;
    } else {
      out += sentence[i];
    }
  }
  size_t b = out.find_first_not_of(" \t\r\n");
  // A sentence that is empty or all whitespace becomes "".
  if (b == std::string::npos) {
    return "";
  }
  size_t e = out.find_last_not_of(" \t\r\n");
  return out.substr(b, e - b + 1);
}

std::optional<domain::GrammarResult> RuleError(std::string_view sentence,
                                               const std::function<bool()>& parses_whole,
                                               const TagsFn& tags) {
  // An empty or all-whitespace sentence has no error.
  std::string corrected = WrittenForm(sentence);
  if (corrected.empty()) {
    return std::nullopt;
  }

  const ErrorRule* first = nullptr;
  // Each rule runs on corrected, which already holds the fixes of the rules before it.
  for (const auto& c : compiledErrors()) {
    // unless is tested against the text as corrected so far, not the original sentence.
    if (c.unless && RE2::PartialMatch(corrected, *c.unless)) {
      continue;
    }
    // Fixes go to a copy, so a rule that is dropped below leaves the text unchanged.
    std::string fixed = corrected;
    bool hit = false;
    for (const auto& f : c.fixes) {
      // Every fix of the rule runs: hit comes after the ||, so a match in one fix never skips the
      // next.
      hit = RE2::GlobalReplace(&fixed, *f.re, f.rewrite) > 0 || hit;
    }
    // parses_whole is called only for a parser_sees rule that matched; it is called without a
    // check, so it must hold a target, or std::function throws bad_function_call.
    if (!hit || (c.rule->parser_sees && parses_whole())) {
      continue;
    }
    corrected = std::move(fixed);
    // Later rules still correct the text, but only the first rule that hit names the error and
    // gives the explanation.
    if (first == nullptr) {
      first = c.rule;
    }
  }
  // Marks are resolved before the article passes, so those passes see finished verbs rather than
  // control bytes.
  applyIngMarks(corrected);

  static constexpr ErrorRule kArticleA{
      .name = "Article error",
      .why =
          "Use a before a consonant sound and an before a vowel sound: it is the sound "
          "that counts, not the letter (an hour, a university).",
      .examples = {"He bought an apple.", "She is a teacher.", "It took an hour."}};
  static constexpr ErrorRule kArticleMissing{
      .name = "Article error",
      .why = "A singular job or role after be needs a or an: I am a student, she is an engineer.",
      .examples = {"I am a student.", "She is an engineer.", "My brother is a doctor."}};
  // The parser lets "a hour" and "she is engineer" pass, so these two go by the rules, which
  // only act on a sound or a role they are sure of.
  bool articles = fixArticles(corrected, tags) > 0;
  // Runs whether or not the article pass changed anything, so both kinds of article fix reach the
  // corrected text.
  bool missing = fixMissingArticle(corrected);
  if ((articles || missing) && first == nullptr) {
    // An article error names the result only when no regex rule hit; a wrong a or an takes
    // precedence over a missing one.
    first = articles ? &kArticleA : &kArticleMissing;
  }
  // Nothing was changed, so the sentence has no error these rules find.
  if (first == nullptr) {
    return std::nullopt;
  }
  // The message is "Correct: " followed by the fully corrected sentence and the naming rule's
  // explanation, with that rule's examples.
  return domain::GrammarResult{
      first->name, "Correct: " + corrected + " " + first->why,
      std::vector<std::string>(first->examples.begin(), first->examples.end())};
}

}  // namespace kivod::grammar
