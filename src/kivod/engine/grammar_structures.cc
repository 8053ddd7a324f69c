/*
 * Names the grammar structure of an English sentence by running a table of regular-expression
 * rules over a normalized copy of it. Normalize lower-cases the words, splits them at anything but
 * letters, digits, apostrophes and non-ASCII bytes, opens contractions (n't to not, 's to _s, 'd
 * to _d) and keeps a final question mark as its own " ?" token. compiledRules expands each rule's
 * {pieces} from kPieces and compiles the patterns once, on first use, into a static vector that
 * keeps kRules' order. RuleStructure walks that vector and returns the first rule that is not
 * vetoed by quotes or by its unless pattern and has a pattern that matches with its captured word
 * outside the rule's skip set.
 */
#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "kivod/engine/grammar.h"
#include "kivod/engine/grammar_rules.h"

namespace kivod::grammar {
namespace {

// A piece that several patterns share, written {name} in them and put in when the rules are
// compiled.
struct Piece {
  // The placeholder as patterns write it between braces; it must start with a lower-case letter,
  // or NamesKnownPlaceholders does not check it, though expand still replaces it.
  std::string_view name;
  // Regex text put in verbatim; every piece wraps itself in a non-capturing (?:...) group, because
  // a capturing group here would give a pattern such as "({pp})" two groups, and compiledRules
  // drops any pattern with more than one.
  std::string_view text;
};

constexpr Piece kPieces[] = {
    // Irregular past participles, and the regular ones (-ed), as one alternation.
    {"pp",
     "(?:\\w{2,}ed|been|done|gone|seen|taken|given|written|eaten|made|known|found|thought|"
     "told|said|built|bought|brought|caught|taught|left|felt|kept|held|sent|spent|lost|met|"
     "paid|sold|read|put|cut|set|hit|let|shut|begun|broken|chosen|driven|fallen|forgotten|"
     "forgiven|frozen|gotten|got|grown|hidden|ridden|risen|shaken|spoken|stolen|sworn|torn|"
     "thrown|woken|worn|drawn|flown|shown|blown|drunk|sung|sunk|swum|rung|run|become|come|"
     "understood|stood|won|sat|slept|heard|had|hung|led|lent|meant|fed|fought|dealt|dug|bent|"
     "bound|burnt|dreamt|learnt|lit|spun|struck|stuck|swept|wept|shot|sought|shone|fled|"
     "forbidden|bitten|beaten|born|borne|hurt|cost|quit|spread|split|burst|upset|awoken|"
     "withdrawn|mistaken|overtaken|undertaken|sewn|shown|sown|proven|laid|paid|said)"},
    // One optional adverb between an auxiliary and its verb.
    {"adverb",
     "(?:(?:not|never|ever|just|already|also|always|still|often|usually|recently|really|"
     "yet|even|\\w+ly) )?"},
    {"had", "(?:had|_d)"},
    {"have", "(?:have|has)"},
    {"will", "(?:will|shall)"},
    {"subject", "(?:i|you|he|she|it|we|they|there|this|that)"},
    // The subject of an inverted conditional, which may be a noun: "Had the train left".
    {"subject_phrase",
     "(?:i|you|he|she|it|we|they|there|(?:the|my|your|his|her|our|their|this|that) \\w+)"},
    // Embedded questions: "I don't know if", "she asked me whether".
    {"embedded_if",
     "\\b(?:know|knew|wonder|wondered|ask|asked|asks|see|check|sure|doubt|tell|told)"
     " (?:\\w+ )?(?:if|whether)\\b"},
};

// Words that end like a participle but are none, or that follow "be" as adjectives.
const std::set<std::string, std::less<>> kNotParticiples = {
    "bed",        "red",         "need",        "seed",      "feed",       "speed",
    "shed",       "weed",        "breed",       "greed",     "deed",       "hundred",
    "sacred",     "naked",       "wicked",      "tired",     "interested", "bored",
    "excited",    "married",     "worried",     "surprised", "scared",     "pleased",
    "satisfied",  "embarrassed", "confused",    "amazed",    "annoyed",    "disappointed",
    "frightened", "relaxed",     "shocked",     "terrified", "delighted",  "exhausted",
    "ashamed",    "retired",     "engaged",     "talented",  "determined", "prepared",
    "convinced",  "involved",    "related",     "located",   "based",      "crowded",
    "divorced",   "qualified",   "experienced", "old",       "concerned",  "focused",
    "dressed"};

// After "be", also these: "be been" is no passive, and "I am done" or "it is used to" are
// adjectives more often than passives.
const std::set<std::string, std::less<>> kNotPassive = [] {
  // kNotParticiples is defined earlier in this file, so it is already built when this initializer
  // runs; placed after this set, it would be copied while still empty.
  auto out = kNotParticiples;
  // Adds to the copy only; the Past perfect and other rules that skip kNotParticiples still count
  // "been" or "done" as participles.
  out.insert({"been", "done", "gone", "used", "supposed"});
  return out;
}();

// -ing words that are nouns or adjectives after "be".
const std::set<std::string, std::less<>> kNotProgressive = {
    "thing",       "nothing",       "something",    "everything",  "anything",    "morning",
    "evening",     "king",          "ring",         "sing",        "bring",       "spring",
    "string",      "wing",          "ceiling",      "interesting", "boring",      "amazing",
    "exciting",    "surprising",    "charming",     "annoying",    "tiring",      "confusing",
    "frightening", "disappointing", "embarrassing", "relaxing",    "shocking",    "terrifying",
    "worrying",    "fascinating",   "satisfying",   "amusing",     "inspiring",   "challenging",
    "thrilling",   "refreshing",    "appalling",    "stunning",    "outstanding", "willing"};

// Words after "going to" that make it a movement, not a plan.
const std::set<std::string, std::less<>> kNotGoingTo = {
    "the",   "a",      "an",     "my",    "your",     "his",        "her",     "its",
    "our",   "their",  "this",   "that",  "these",    "those",      "some",    "school",
    "work",  "bed",    "church", "town",  "hospital", "university", "college", "class",
    "sleep", "market", "london", "paris", "be"};

// Words before who/which/where that introduce a question or a noun clause.
const std::set<std::string, std::less<>> kNotRelative = {
    "know",       "knew",     "known",    "wonder", "wondered", "ask",     "asked",     "tell",
    "told",       "see",      "saw",      "decide", "decided",  "explain", "explained", "show",
    "understand", "remember", "forget",   "forgot", "idea",     "sure",    "is",        "was",
    "are",        "were",     "and",      "but",    "or",       "matter",  "no",        "me",
    "you",        "him",      "her",      "us",     "them",     "out",     "learn",     "find",
    "guess",      "imagine",  "discover", "check",  "whether",  "about",   "_s"};

// Words ending in -est that the Superlative rule's (\w+est) group captures but that are no
// superlative: "the rest", "the west". "the best" or "the most ..." capture nothing, and matches
// counts an empty group as a hit.
const std::set<std::string, std::less<>> kNotSuperlative = {
    "rest",    "west",     "test",    "interest", "guest",  "chest",    "forest",
    "nest",    "request",  "protest", "contest",  "quest",  "honest",   "harvest",
    "midwest", "conquest", "inquest", "arrest",   "unrest", "manifest", "priest",
    "pest",    "vest",     "crest",   "east",     "breast", "feast",    "beast",
    "least",   "most",     "modest",  "suggest",  "digest", "invest",   "protest"};

// Words ending in -er before "than" that are no comparative, as in "other than" or "rather than";
// only the first Comparative pattern has a group, so "as ... as" is never checked against this.
const std::set<std::string, std::less<>> kNotComparative = {
    "other",   "rather",  "later",  "under", "after", "over",  "never", "ever",  "either",
    "neither", "whether", "number", "order", "water", "paper", "power", "matter"};

// Words after will or shall, captured by the Future with will rule, for which that match does not
// count, as in "will power" or "will is".
const std::set<std::string, std::less<>> kNotFuture = {"of", "and", "power", "to", "is", "was"};

// The default skip, so Rule::skip is never null and matches can dereference it; a rule left on it
// counts every match of a grouped pattern.
const std::set<std::string, std::less<>> kNone = {};

// Words after "used to" that make it "be used to" + noun, or no verb at all.
const std::set<std::string, std::less<>> kNotUsedTo = {
    "it",  "the", "a",   "an",    "this", "that", "these", "those", "my",    "your",  "his",
    "her", "its", "our", "their", "him",  "them", "me",    "us",    "being", "having"};

// -ing words that are nouns or prepositions, not gerunds.
const std::set<std::string, std::less<>> kNotGerund = [] {
  // kNotProgressive is defined earlier in this file and is complete here; this copy gains noun and
  // preposition -ing words only for the gerund rule.
  auto out = kNotProgressive;
  out.insert({"during", "beijing", "pudding", "wedding", "darling", "sibling", "ceiling"});
  return out;
}();

// Words after "verb + to" that make to a preposition.
const std::set<std::string, std::less<>> kNotInfinitive = {
    "the",  "a",    "an",     "my",    "your",  "his",    "her",  "our",    "their",
    "its",  "this", "that",   "these", "those", "me",     "him",  "us",     "them",
    "it",   "you",  "school", "work",  "bed",   "church", "town", "london", "paris",
    "some", "any",  "every",  "all",   "no",    "one"};

// Every field holds a literal or a pointer to a set with static storage, so kRules can be
// constexpr and the static_assert below can read its patterns at compile time.
struct Rule {
  // Several entries may share a name, as the three inverted conditionals do, each with its own
  // patterns, unless and explanation.
  const char* name = "";
  // Patterns over the normalized sentence, with {pieces}; with a group, a match counts only
  // when the group's text is not in skip.
  std::initializer_list<const char*> patterns = {};
  // Applies to the single capturing group of each pattern in the rule; it is matched against the
  // group's exact, lower-cased text.
  const std::set<std::string, std::less<>>* skip = &kNone;
  // When this matches, the rule does not apply.
  std::string_view unless = {};
  bool not_with_quotes = false;  // not for quoted (direct) speech
  // Returned with name and examples as the GrammarResult when this rule names the sentence.
  const char* explanation = "";
  // Copied into a vector in the result, in the order written.
  std::initializer_list<const char*> examples = {};
};

// The structures, the most specific first: the first that matches names the sentence.
constexpr Rule kRules[] = {
    {.name = "Inverted conditional",
     .patterns = {"^had {subject_phrase} {adverb}{pp}\\b.*\\b(?:would|could|might|_d)\\b"},
     .unless = "\\?$",
     .explanation = "An inverted third conditional: formal English drops if and puts had first. "
                    "Had I known = If I had known; the result takes would, could or might have + "
                    "past participle.",
     .examples = {"Had I known, I would have helped.",
                  "Had she left earlier, she would have caught the train.",
                  "Had we not met, my life would have been different."}},
    {.name = "Inverted conditional",
     .patterns = {"^were {subject_phrase} .*\\b(?:would|could|might|_d)\\b"},
     .unless = "\\?$",
     .explanation = "An inverted second conditional: formal English drops if and puts were "
                    "first. Were I rich = If I were rich; the result takes would, could or might "
                    "+ base verb.",
     .examples = {"Were I rich, I would travel.", "Were I you, I would accept the offer.",
                  "Were it not for your help, we could not finish."}},
    {.name = "Inverted conditional",
     .patterns = {"^should {subject_phrase} \\w+ "
                  ".*\\b(?:will|shall|can|may|please|call|contact|let|ask|tell|feel|do not)\\b"},
     .unless = "\\?$",
     .explanation = "An inverted first conditional: formal English drops if and puts should "
                    "first. Should you need help = If you need help; the result is an imperative "
                    "or will, can or may + verb.",
     .examples = {"Should you need help, call me.",
                  "Should you have any questions, please contact us.",
                  "Should it rain, the match will be cancelled."}},
    {.name = "Wish clause",
     .patterns = {"\\bwish(?:es|ed)? (?:that )?(?:i|you|he|she|it|we|they) "
                  "(?:were|was|had|could|would|_d|did|knew|\\w+ed)\\b",
                  "^if only\\b", "\\bif only (?:i|you|he|she|it|we|they)\\b"},
     .explanation = "After wish and if only, English moves one tense back for what is unreal: "
                    "past simple for the present (I wish I were taller), past perfect for regrets "
                    "about the past (I wish I had known), would for changes we want (I wish you "
                    "would stop).",
     .examples = {"I wish I were taller.", "I wish I had studied harder.",
                  "If only it would stop raining."}},
    {.name = "Third conditional",
     .patterns = {"\\bif\\b.*\\b{had} {adverb}{pp}\\b"
                  ".*\\b(?:would|could|might|_d) {adverb}have {adverb}{pp}\\b",
                  "\\b(?:would|could|might|_d) {adverb}have {adverb}{pp}\\b"
                  ".*\\bif\\b.*\\b{had} {adverb}{pp}\\b"},
     .unless = "{embedded_if}",
     .explanation = "The third conditional imagines a different past and its result: if + past "
                    "perfect, then would, could or might have + past participle. It talks about "
                    "things that did not happen.",
     .examples = {"If I had known, I would have come.",
                  "If she had studied, she could have passed.",
                  "We would have missed the train if we had left later."}},
    {.name = "Second conditional",
     .patterns = {"\\bif\\b.*\\b(?:would|could|might|_d)\\b",
                  "\\b(?:would|could|might)\\b.*\\bif\\b", "\\bif {subject} were\\b"},
     .unless = "{embedded_if}",
     .explanation = "The second conditional talks about an unreal or unlikely present or future: "
                    "if + past simple, then would, could or might + base verb.",
     .examples = {"If I had more time, I would learn Japanese.", "If I were you, I would call her.",
                  "She could buy a house if she saved more money."}},
    {.name = "First conditional",
     .patterns = {"\\b(?:if|unless)\\b.*\\b(?:will|shall|can|may|must|should)\\b",
                  "\\b(?:will|shall)\\b.*\\b(?:if|unless)\\b"},
     .unless = "{embedded_if}",
     .explanation = "The first conditional talks about a real possibility in the future: if + "
                    "present simple, then will (or can, may, must) + base verb.",
     .examples = {"If it rains, we will stay at home.", "You will miss the bus unless you hurry.",
                  "If you finish early, you can leave."}},
    {.name = "Zero conditional",
     .patterns = {"\\b(?:if|unless|whenever)\\b"},
     .unless = "{embedded_if}",
     .explanation = "The zero conditional states general truths and habits: if (or when) + "
                    "present simple, then present simple (or an imperative). The result always "
                    "follows the condition.",
     .examples = {"If you heat ice, it melts.", "If I drink coffee late, I can't sleep.",
                  "Plants die if they don't get water."}},
    {.name = "Reported speech",
     .patterns = {"\\b(?:said|told|asked|explained|replied|answered|claimed|reported|mentioned|"
                  "admitted|promised|warned|announced|insisted|complained|wondered|denied|added|"
                  "suggested) (?:(?:me|him|her|us|them|you|everyone|everybody) )?"
                  "(?:that|if|whether|what|where|when|why|how|who|to|i|you|he|she|it|we|they)\\b"},
     .not_with_quotes = true,
     .explanation = "Reported (indirect) speech tells what someone said without quoting them: a "
                    "reporting verb (said, told, asked), often that, and the words moved one "
                    "tense back, with pronouns and time words changed.",
     .examples = {"She said that she was tired.", "He told me he would call later.",
                  "They asked whether the shop was open."}},
    {.name = "Question tag",
     .patterns = {"\\b(?:is|are|was|were|am|do|does|did|have|has|had|can|could|will|would|"
                  "should|shall) not {subject} \\?$"},
     .explanation = "A question tag turns a statement into a question that asks for agreement: "
                    "a short auxiliary + pronoun at the end, negative after a positive statement "
                    "and positive after a negative one.",
     .examples = {"You're coming, aren't you?", "It was a great film, wasn't it?",
                  "She can swim, can't she?"}},
    {.name = "Causative",
     .patterns =
         {"\\b(?:make|makes|made|making|let|lets|letting|have|has|had|having) (?:me|you|him|her|"
          "us|them|it|everyone|everybody|people) (?:laugh|cry|feel|think|wait|go|do|come|stay|"
          "leave|work|clean|pay|sign|try|be|see|know|understand|believe|smile|sing|dance|read|"
          "write|eat|drink|sleep|stop|help|change|buy|open|close|repeat|redo|wash|call|take|tidy|"
          "finish)\\b",
          "\\b(?:have|has|had|having|get|gets|got|getting) (?:my|your|his|her|its|our|their|the|"
          "this|that) (?:\\w+ )?\\w+ ({pp})(?: (?:by|yesterday|today|tomorrow|last|next|every|"
          "once|twice|again|recently|this|on|at|in|for|before|after|when|while|because)\\b.*)?"
          "(?: \\?)?$",
          "\\b(?:get|gets|got|getting) (?:it|this|that|them|something|everything|things) "
          "({pp})\\b"},
     .skip = &kNotParticiples,
     .explanation = "A causative tells that someone makes or lets another person do something "
                    "(make, let or have + person + base verb), or arranges for something to be "
                    "done by someone else (have or get + thing + past participle).",
     .examples = {"She made me laugh.", "I had my hair cut yesterday.",
                  "We need to get the roof repaired."}},
    {.name = "Be used to / get used to",
     .patterns = {"\\b(?:am|is|are|was|were|be|been|being|_s|get|gets|got|getting|become|became) "
                  "(?:not |never |really |still |already |quite |so )?used to "
                  "(?:\\w+ing|it|the|a|an|this|that|my|your|his|her|our|their|him|them|me|us|"
                  "people)\\b"},
     .explanation = "Be used to and get used to (+ noun or -ing) mean being or becoming "
                    "accustomed to something; to is a preposition here. Not to be mixed up with "
                    "used to + base verb for past habits.",
     .examples = {"I'm used to working late.", "She soon got used to the cold.",
                  "You'll get used to driving on the left."}},
    {.name = "Used to (past habit)",
     .patterns = {"\\bused to (\\w+)", "\\bdid (?:not |\\w+ )?use to (\\w+)"},
     .skip = &kNotUsedTo,
     .unless =
         "\\b(?:am|is|are|was|were|be|been|being|_s|get|gets|got|getting) (?:\\w+ )?used to\\b",
     .explanation = "Used to + base verb tells of past habits and states that are no longer "
                    "true; the negative and question take did and use to.",
     .examples = {"I used to play football.", "She used to live in Paris.",
                  "We didn't use to have a car."}},
    {.name = "Passive voice",
     .patterns = {"\\b(?:am|is|are|was|were|be|been|being) {adverb}({pp})\\b",
                  // "is used to cut bread": purpose after a passive (be used to + -ing came first)
                  "\\b(?:is|are|was|were|be|been|being) used (?:to|for|as|by|in)\\b"},
     .skip = &kNotPassive,
     .explanation = "The passive voice puts the thing acted on first: a form of be + past "
                    "participle, with the doer after by when it matters. It is used when the "
                    "action matters more than who did it.",
     .examples = {"The letter was written by my grandmother.",
                  "English is spoken all over the world.",
                  "The bridge will be finished next year."}},
    {.name = "Past perfect continuous",
     .patterns = {"\\b{had} {adverb}been {adverb}\\w+ing\\b"},
     .explanation = "The past perfect continuous (had been + -ing) tells how long an action had "
                    "been going on before another moment in the past.",
     .examples = {"She had been waiting for an hour when the bus came.",
                  "They had been living there for years.",
                  "I was tired because I had been running."}},
    {.name = "Past perfect",
     .patterns = {"\\b{had} {adverb}({pp})\\b", "\\bhad {subject} {adverb}({pp})\\b"},
     .skip = &kNotParticiples,
     .explanation = "The past perfect (had + past participle) shows that one past action "
                    "happened before another past action or moment.",
     .examples = {"When we arrived, the film had already started.",
                  "She had never seen the sea before.", "I had finished my work by six."}},
    {.name = "Future perfect",
     .patterns = {"\\b{will} {adverb}have {adverb}({pp})\\b"},
     .skip = &kNotParticiples,
     .explanation = "The future perfect (will have + past participle) says that an action will "
                    "be complete before a moment in the future.",
     .examples = {"By next year, I will have finished my degree.",
                  "They will have left by the time we arrive.",
                  "She will have read the book by Monday."}},
    {.name = "Modal perfect",
     .patterns = {"\\b(?:would|could|should|might|must|may|_d) {adverb}have {adverb}({pp})\\b"},
     .skip = &kNotParticiples,
     .explanation = "A modal perfect (should, could, would, might or must + have + past "
                    "participle) looks back at the past: regret or criticism, missed "
                    "possibilities, or guesses about what happened.",
     .examples = {"You should have told me.", "She must have forgotten the meeting.",
                  "We could have won the game."}},
    {.name = "Present perfect continuous",
     .patterns = {"\\b(?:{have}|_s) {adverb}been {adverb}\\w+ing\\b",
                  "\\b{have} {subject} {adverb}been \\w+ing\\b"},
     .explanation = "The present perfect continuous (have/has been + -ing) tells about an "
                    "activity that started in the past and is still going on, or has just "
                    "stopped, often with for or since.",
     .examples = {"I have been learning English for three years.", "She has been working all day.",
                  "How long have you been waiting?"}},
    {.name = "Present perfect",
     .patterns = {"\\b{have} {adverb}({pp})\\b", "\\b{have} {subject} {adverb}({pp})\\b",
                  "\\b_s {adverb}been\\b"},
     .skip = &kNotParticiples,
     .explanation = "The present perfect (have/has + past participle) links the past with the "
                    "present: experiences, changes, and actions whose result matters now, with "
                    "no finished time given.",
     .examples = {"I have visited Paris twice.", "She has just finished her homework.",
                  "Have you ever eaten sushi?"}},
    {.name = "Future continuous",
     .patterns = {"\\b{will} {adverb}be {adverb}(\\w+ing)\\b"},
     .skip = &kNotProgressive,
     .explanation = "The future continuous (will be + -ing) describes an action that will be in "
                    "progress at a moment in the future.",
     .examples = {"This time tomorrow, I will be flying to Rome.",
                  "She will be working late tonight.", "Will you be using the car this evening?"}},
    {.name = "Future with going to",
     .patterns = {"\\bgoing to (\\w+)\\b", "\\bgonna\\b"},
     .skip = &kNotGoingTo,
     .explanation = "Be going to + base verb talks about plans and intentions already decided, "
                    "and about predictions based on what we can see now.",
     .examples = {"I'm going to start a new job next month.",
                  "Look at those clouds: it's going to rain.", "Are you going to tell her?"}},
    {.name = "Future with will",
     .patterns = {"\\b{will} (\\w+)"},
     .skip = &kNotFuture,
     .explanation = "Will + base verb is used for decisions made at the moment of speaking, "
                    "promises, offers and predictions about the future.",
     .examples = {"I will help you with your bags.", "It will be sunny tomorrow.",
                  "I won't tell anyone, I promise."}},
    {.name = "Past continuous",
     .patterns = {"\\b(?:was|were) {adverb}(\\w+ing)\\b",
                  "\\b(?:was|were) {subject} {adverb}(\\w+ing)\\b"},
     .skip = &kNotProgressive,
     .explanation = "The past continuous (was/were + -ing) describes an action in progress at a "
                    "moment in the past, often interrupted by a shorter action in the past "
                    "simple.",
     .examples = {"I was reading when the phone rang.",
                  "They were playing football at five o'clock.",
                  "What were you doing last night?"}},
    {.name = "Present continuous",
     .patterns = {"\\b(?:am|is|are|_s) {adverb}(\\w+ing)\\b",
                  "\\b(?:am|is|are) {subject} {adverb}(\\w+ing)\\b"},
     .skip = &kNotProgressive,
     .explanation = "The present continuous (am/is/are + -ing) describes actions happening now or "
                    "around now, temporary situations, and fixed future arrangements.",
     .examples = {"She is working from home today.", "I'm meeting Tom at six.",
                  "Are you listening to me?"}},
    {.name = "Relative clause",
     .patterns = {"\\b(\\w+) (?:who|whom|whose|which|where)\\b",
                  "\\b(?:the|a|an|every|any|some) \\w+ that (?:i|you|he|she|we|they|is|was|are|"
                  "were|has|have|had|can|could|will|would|makes|made)\\b"},
     .skip = &kNotRelative,
     .explanation = "A relative clause adds information about a noun. It begins with who "
                    "(people), which (things), that (people or things), whose (possession) or "
                    "where (places).",
     .examples = {"The woman who lives next door is a doctor.",
                  "This is the book that I told you about.",
                  "That's the café where we first met."}},
    {.name = "Superlative",
     .patterns = {"\\bthe (?:(\\w+est)|most \\w+|least \\w+|best|worst)\\b"},
     .skip = &kNotSuperlative,
     .explanation = "A superlative compares one thing with all others of its group: the + "
                    "adjective + -est, or the most / the least + adjective (irregular: the best, "
                    "the worst).",
     .examples = {"This is the tallest building in the city.",
                  "She is the most talented player on the team.",
                  "It was the worst day of my life."}},
    {.name = "Comparative",
     .patterns = {"\\b(?:(\\w+er)|more \\w+|less \\w+|worse|further|farther|fewer) than\\b",
                  "\\bas (?:\\w+ )?\\w+ as\\b"},
     .skip = &kNotComparative,
     .explanation = "A comparative compares two things: adjective + -er or more / less + "
                    "adjective, followed by than (irregular: better, worse); as + adjective + as "
                    "says they are equal.",
     .examples = {"My brother is taller than me.", "This book is more interesting than the film.",
                  "She is as clever as her sister."}},
    {.name = "Verb + -ing (gerund)",
     .patterns = {"\\b(?:enjoy|enjoys|enjoyed|mind|minds|minded|avoid|avoids|avoided|finish|"
                  "finishes|finished|keep|keeps|kept|consider|considers|considered|suggest|"
                  "suggests|suggested|miss|misses|missed|practise|practice|practised|practiced|"
                  "imagine|imagined|risk|risked|deny|denied|admit|admitted|quit|recommend|"
                  "recommended|stop|stops|stopped|like|likes|liked|love|loves|loved|hate|hates|"
                  "hated|prefer|prefers|preferred|start|starts|started|began|begin|give up|"
                  "gave up|given up|can not stand|forward to) (\\w+ing)\\b"},
     .skip = &kNotGerund,
     .explanation = "Some verbs are followed by another verb in -ing (a gerund): enjoy, mind, "
                    "avoid, finish, keep, suggest, miss, practise, and look forward to; like, "
                    "love, hate and start take -ing or to + verb.",
     .examples = {"I enjoy swimming.", "She avoided answering the question.",
                  "I look forward to hearing from you."}},
    {.name = "Verb + to-infinitive",
     .patterns = {"\\b(?:want|wants|wanted|need|needs|needed|decide|decides|decided|hope|hopes|"
                  "hoped|plan|plans|planned|expect|expects|expected|would like|_d like|"
                  "would love|_d love|agree|agrees|agreed|promise|promises|promised|refuse|"
                  "refuses|refused|learn|learns|learned|learnt|manage|manages|managed|offer|"
                  "offers|offered|afford|seem|seems|seemed|try|tries|tried|choose|chose|intend|"
                  "intends|intended|forget|forgot|remember|remembered|prefer|like|love|hate|"
                  "begin|began|start|started) (?:not )?to (\\w+)"},
     .skip = &kNotInfinitive,
     .explanation = "Some verbs are followed by to + base verb (a to-infinitive): want, need, "
                    "decide, hope, plan, expect, would like, agree, promise, refuse, learn, "
                    "manage and others.",
     .examples = {"I want to go home.", "She decided to stay.", "We hope to see you soon."}},
    {.name = "Modal verb",
     .patterns = {"\\b(?:can|could|may|might|must|should|would|ought to|have to|has to|"
                  "had better|need to)\\b"},
     .explanation = "Modal verbs (can, could, may, might, must, should, would) come before a "
                    "verb in its base form and add ability, possibility, permission, obligation "
                    "or advice.",
     .examples = {"You should see a doctor.", "She can speak three languages.",
                  "We must leave before dark."}},
    {.name = "Imperative",
     .patterns = {"^(?:please )?(?:do not |never |always |just )?(?:be|go|come|take|give|make|"
                  "let|put|open|close|shut|sit|stand|look|listen|wait|stop|turn|read|write|call|"
                  "tell|bring|help|try|keep|leave|remember|forget|check|send|find|get|pay|watch|"
                  "eat|drink|move|run|walk|pick|choose|add|mix|pour|use|follow|click|press|enter|"
                  "select|buy|ask|show|hold|think|say|speak|start|finish|clean|wash|cook|meet|"
                  "visit|tidy|switch|hurry|relax|enjoy|imagine|consider|note|avoid|remove|fill|"
                  "cut|drive|sleep|learn|practice|practise)\\b[^?]*$",
                  "^let _s\\b", "^please\\b[^?]*$", "^do not \\w+[^?]*$"},
     .explanation = "The imperative gives orders, instructions, advice or invitations: the base "
                    "form of the verb without a subject; don't + verb for the negative, let's for "
                    "suggestions.",
     .examples = {"Close the door, please.", "Don't touch that!", "Let's go to the beach."}},
    {.name = "Wh- question",
     .patterns = {"^(?:what|where|when|why|who|whom|whose|which|how)\\b.*\\?$",
                  "^(?:what|where|when|why|who|how) (?:do|does|did|is|are|was|were|can|could|will|"
                  "would|should|have|has)\\b"},
     .explanation = "A wh- question asks for information: a question word (what, where, when, "
                    "why, who, which, how), then an auxiliary, the subject and the main verb.",
     .examples = {"Where do you live?", "Why did she leave so early?", "How long will it take?"}},
    {.name = "Yes/no question",
     .patterns = {"^(?:do|does|did|is|are|was|were|am|can|could|will|would|shall|should|may|"
                  "might|must|have|has|had)\\b.*\\?$",
                  "^(?:do|does|did|is|are|was|were|am|can|could|will|would|shall|should|may|"
                  "might|must|have|has|had) {subject}\\b",
                  "\\?$"},
     .explanation = "A yes/no question puts an auxiliary or a form of be before the subject and "
                    "is answered with yes or no; do, does or did carry the question when there is "
                    "no other auxiliary.",
     .examples = {"Do you like coffee?", "Is she at home?", "Can you help me?"}},
};

// A constexpr linear search, so that namesKnownPieces can call it inside the static_assert; at run
// time expand calls it once for each brace it meets.
constexpr const Piece* findPiece(std::string_view name) {
  for (const auto& piece : kPieces) {
    if (piece.name == name) {
      return &piece;
    }
  }
  // Unknown names come back as null: expand then leaves the braces as written (a regex count such
  // as {2,}), and namesKnownPieces reports the pattern as bad.
  return nullptr;
}

// An empty unless has no braces and passes; a brace before a non-letter, as in {2,}, is never
// looked up.
constexpr bool namesKnownPieces(std::string_view pattern) {
  return NamesKnownPlaceholders(pattern,
                                [](std::string_view name) { return findPiece(name) != nullptr; });
}

// Checks every rule's unless and every pattern at compile time, so a misspelt placeholder such as
// {subjet} stops the build with this message instead of reaching expand and staying in the regex
// as literal text.
static_assert(std::all_of(std::begin(kRules), std::end(kRules),
                          [](const Rule& rule) {
                            // unless is checked as well, because it may name pieces too: the
                            // conditionals use {embedded_if}.
                            return namesKnownPieces(rule.unless) &&
                                   std::all_of(rule.patterns.begin(), rule.patterns.end(),
                                               [](const char* p) { return namesKnownPieces(p); });
                          }),
              "a structure rule names a piece that kPieces lacks");

// pattern with each {name} replaced by that piece's text.
std::string expand(std::string_view pattern) {
  // Worked example: "\\b{had} {adverb}been" becomes "\\b(?:had|_d) (?:(?:not|never|...|\\w+ly)
  // )?been".
  std::string out;
  // Index in pattern up to which text is already in out; everything from here to the next replaced
  // brace is still to be copied.
  size_t copied = 0;
  // Only pattern is scanned, never the inserted piece text, so a {name} inside a piece's text
  // would stay as written; pieces do not nest.
  for (size_t open = pattern.find('{'); open != std::string_view::npos;
       open = pattern.find('{', open + 1)) {
    // With no closing brace there is no name to look up, and the rest of the pattern is copied as
    // written.
    size_t close = pattern.find('}', open);
    const Piece* piece = close == std::string_view::npos
                             ? nullptr
                             : findPiece(pattern.substr(open + 1, close - open - 1));
    // An unknown name is passed over without copying; the final append or a later replacement
    // copies it as written.
    if (piece != nullptr) {
      // Copies the text since the last replacement, then the piece, and moves copied past the
      // closing brace. The next search starts inside the replaced name, which holds no '{'.
      out.append(pattern.substr(copied, open - copied));
      out.append(piece->text);
      copied = close + 1;
    }
  }
  // Copies whatever follows the last replaced piece, or the whole pattern when none was replaced.
  out.append(pattern.substr(copied));
  return out;
}

// One kRules entry with its compiled regexes; patterns may hold fewer entries than the rule lists,
// and unless is null when the rule has none.
struct CompiledRule {
  // Points into kRules, which has static storage, so the pointer stays valid for the program's
  // life.
  const Rule* rule;
  std::vector<std::unique_ptr<RE2>> patterns;
  std::unique_ptr<RE2> unless;
};

// Built once, on the first call, under C++'s thread-safe initialization of function-local statics.
// Its order mirrors kRules, which RuleStructure relies on, because the first matching rule wins.
const std::vector<CompiledRule>& compiledRules() {
  static const std::vector<CompiledRule> kCompiled = [] {
    std::vector<CompiledRule> out;
    RE2::Options options;
    // A pattern that does not compile is dropped below without a message in RE2's log.
    options.set_log_errors(false);
    for (const auto& rule : kRules) {
      // Starts with no patterns; those that fail the check below are never added.
      CompiledRule c{&rule, {}, nullptr};
      for (const auto& p : rule.patterns) {
        auto re = std::make_unique<RE2>(expand(p), options);
        // matches reads at most one group into a single string, so a pattern that fails to compile
        // or has two or more capturing groups is dropped. A rule left with no patterns can never
        // name a sentence.
        if (re->ok() && re->NumberOfCapturingGroups() <= 1) {
          c.patterns.push_back(std::move(re));
        }
      }
      // An empty unless leaves the pointer null, and RuleStructure tests it before use.
      if (!rule.unless.empty()) {
        c.unless = std::make_unique<RE2>(expand(rule.unless), options);
      }
      // Moved because CompiledRule owns its regexes through unique_ptr and cannot be copied.
      out.push_back(std::move(c));
    }
    return out;
  }();
  return kCompiled;
}

// True when re matches text somewhere with its group (if any) outside skip.
bool matches(const RE2& re, std::string_view text, const std::set<std::string, std::less<>>& skip) {
  // Without a group there is nothing to check against skip: any match anywhere in the text counts.
  if (re.NumberOfCapturingGroups() == 0) {
    return RE2::PartialMatch(text, re);
  }
  // FindAndConsume moves input past each match, so every try starts after the last. Example: the
  // Superlative pattern on "the rest is the best" first captures "rest", which is in
  // kNotSuperlative, and then matches "the best" with an empty group, which counts.
  re2::StringPiece input(text.data(), text.size());
  std::string group;
  while (RE2::FindAndConsume(&input, re, &group)) {
    // An empty group means the group took no part in the match, as when the Superlative
    // alternative "best" matched instead of (\w+est); such a match always counts.
    if (group.empty() || !skip.contains(group)) {
      return true;
    }
  }
  // Every match had its group in skip, or there was no match at all.
  return false;
}

// Looks for the straight double quote and for typographic double quotes in UTF-8. Single quotes
// are not counted, since they are also apostrophes.
bool hasQuotes(std::string_view s) {
  return s.find('"') != std::string_view::npos ||
         s.find("\xE2\x80\x9C") != std::string_view::npos ||  // U+201C
         s.find("\xE2\x80\x9D") != std::string_view::npos;    // U+201D
}

// True when the sentence, without closing quotes, brackets and spaces, ends with "?".
bool endsWithQuestionMark(std::string_view s) {
  // Strips from the end, one at a time, closing typographic quotes and spaces, tabs, line breaks,
  // straight quotes and closing brackets. Example: He asked, "Why?" followed by a space loses the
  // space and the quote and then ends with "?". A full stop is not stripped, so "Why?." gives
  // false.
  while (!s.empty()) {
    if (s.ends_with("\xE2\x80\x9D") || s.ends_with("\xE2\x80\x99")) {
      // The typographic closing quotes are three bytes each in UTF-8.
      s.remove_suffix(3);
    } else if (std::string_view(" \t\r\n\"')]").find(s.back()) != std::string_view::npos) {
      s.remove_suffix(1);
    } else {
      break;
    }
  }
  return s.ends_with("?");
}

// Appends the words of one token, contractions opened up.
void appendToken(std::string token, std::vector<std::string>& out) {
  // Strips apostrophes used as quote marks, so 'yes' gives yes; a token made only of apostrophes
  // gives no word at all.
  while (!token.empty() && token.front() == '\'') {
    token.erase(0, 1);
  }
  while (!token.empty() && token.back() == '\'') {
    token.pop_back();
  }
  if (token.empty()) {
    return;
  }
  // Contractions whose stem changes, tested before the suffix table so that "won't" gives "will
  // not" rather than "wo not". Each replacement holds exactly one space, which the split below
  // relies on.
  static const std::vector<std::pair<std::string, std::string>> kWhole = {{"won't", "will not"},
                                                                          {"can't", "can not"},
                                                                          {"cannot", "can not"},
                                                                          {"shan't", "shall not"},
                                                                          {"ain't", "is not"}};
  for (const auto& [from, to] : kWhole) {
    if (token == from) {
      // Splits the replacement at its one space into two words, so "can't" adds "can" and "not".
      size_t sp = to.find(' ');
      out.push_back(to.substr(0, sp));
      out.push_back(to.substr(sp + 1));
      return;
    }
  }
  // Splits off the first suffix that matches and stops there: "shouldn't've" gives "shouldn't" and
  // "have", and the stem is not split again. 's and 'd become _s and _d because each may stand for
  // more than one word (is, has or a possessive; had or would), and the patterns name them that
  // way.
  static const std::vector<std::pair<std::string, std::string>> kSuffixes = {
      {"n't", "not"}, {"'re", "are"}, {"'ve", "have"}, {"'ll", "will"},
      {"'m", "am"},   {"'s", "_s"},   {"'d", "_d"}};
  for (const auto& [suffix, word] : kSuffixes) {
    // The stem must be at least one character long, so a token such as "n't" on its own is kept
    // whole.
    if (token.size() > suffix.size() && token.ends_with(suffix)) {
      out.push_back(token.substr(0, token.size() - suffix.size()));
      out.push_back(word);
      return;
    }
  }
  // A token without a contraction is kept as one word.
  out.push_back(std::move(token));
}

}  // namespace

std::string Normalize(std::string_view sentence) {
  std::vector<std::string> words;
  std::string token;
  // Works byte by byte: bytes of 0x80 and above are kept inside the token, so "café" stays one
  // word; ASCII letters are lower-cased; any other byte, such as a space, comma, hyphen or '?',
  // ends the token, so "well-known" gives "well known".
  for (size_t i = 0; i < sentence.size(); ++i) {
    auto c = static_cast<unsigned char>(sentence[i]);
    // U+2018 and U+2019, typographic apostrophes.
    if (c == 0xE2 && i + 2 < sentence.size() && sentence[i + 1] == '\x80' &&
        (sentence[i + 2] == '\x98' || sentence[i + 2] == '\x99')) {
      token += '\'';
      i += 2;
      continue;
    }
    if (c >= 'A' && c <= 'Z') {
      token += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'' || c >= 0x80) {
      token += static_cast<char>(c);
    } else {
      // appendToken ignores an empty token, so a run of separators adds no empty word.
      appendToken(std::move(token), words);
      token.clear();
    }
  }
  // Flushes the word that ends the sentence with no separator after it.
  appendToken(std::move(token), words);
  std::string out;
  // Joins with single spaces, which the patterns rely on, since they write exactly one space
  // between words.
  for (const auto& w : words) {
    out += (out.empty() ? "" : " ") + w;
  }
  // The question mark is the only punctuation kept, as a final token that patterns test with
  // "\\?$". Example: "Isn't it?" becomes "is not it ?", and a sentence that is only "?" becomes
  // "?".
  if (endsWithQuestionMark(sentence)) {
    out += out.empty() ? "?" : " ?";
  }
  return out;
}

std::optional<domain::GrammarResult> RuleStructure(std::string_view sentence) {
  std::string text = Normalize(sentence);
  // Read from the raw sentence, because Normalize drops quote marks.
  bool quoted = hasQuotes(sentence);
  for (const auto& c : compiledRules()) {
    if (c.rule->not_with_quotes && quoted) {
      continue;
    }
    if (c.unless && RE2::PartialMatch(text, *c.unless)) {
      continue;
    }
    // Any one pattern of the rule is enough; each is tried with the same skip set.
    bool hit = std::any_of(c.patterns.begin(), c.patterns.end(),
                           [&](const auto& re) { return matches(*re, text, *c.rule->skip); });
    if (hit) {
      return domain::GrammarResult{
          c.rule->name, c.rule->explanation,
          std::vector<std::string>(c.rule->examples.begin(), c.rule->examples.end())};
    }
  }
  // Reached only when the normalized text does not end in "?", since the last rule's pattern
  // "\\?$" has no veto and matches any text that does.
  return std::nullopt;
}

}  // namespace kivod::grammar
