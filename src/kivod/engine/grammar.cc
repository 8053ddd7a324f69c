#include "kivod/engine/grammar.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <re2/re2.h>

namespace kivod::grammar {
namespace {

// Irregular past participles, and the regular ones (-ed), as one alternation.
const std::string& participle() {
  static const std::string kPattern =
      "(?:\\w{2,}ed|been|done|gone|seen|taken|given|written|eaten|made|known|found|thought|"
      "told|said|built|bought|brought|caught|taught|left|felt|kept|held|sent|spent|lost|met|"
      "paid|sold|read|put|cut|set|hit|let|shut|begun|broken|chosen|driven|fallen|forgotten|"
      "forgiven|frozen|gotten|got|grown|hidden|ridden|risen|shaken|spoken|stolen|sworn|torn|"
      "thrown|woken|worn|drawn|flown|shown|blown|drunk|sung|sunk|swum|rung|run|become|come|"
      "understood|stood|won|sat|slept|heard|had|hung|led|lent|meant|fed|fought|dealt|dug|bent|"
      "bound|burnt|dreamt|learnt|lit|spun|struck|stuck|swept|wept|shot|sought|shone|fled|"
      "forbidden|bitten|beaten|born|borne|hurt|cost|quit|spread|split|burst|upset|awoken|"
      "withdrawn|mistaken|overtaken|undertaken|sewn|shown|sown|proven|laid|paid|said)";
  return kPattern;
}

// One optional adverb between an auxiliary and its verb.
const std::string kAdverb =
    "(?:(?:not|never|ever|just|already|also|always|still|often|usually|recently|really|"
    "yet|even|\\w+ly) )?";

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
  auto out = kNotParticiples;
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

const std::set<std::string, std::less<>> kNotSuperlative = {
    "rest",    "west",     "test",    "interest", "guest",  "chest",    "forest",
    "nest",    "request",  "protest", "contest",  "quest",  "honest",   "harvest",
    "midwest", "conquest", "inquest", "arrest",   "unrest", "manifest", "priest",
    "pest",    "vest",     "crest",   "east",     "breast", "feast",    "beast",
    "least",   "most",     "modest",  "suggest",  "digest", "invest",   "protest"};

const std::set<std::string, std::less<>> kNotComparative = {
    "other",   "rather",  "later",  "under", "after", "over",  "never", "ever",  "either",
    "neither", "whether", "number", "order", "water", "paper", "power", "matter"};

const std::set<std::string, std::less<>> kNotFuture = {"of", "and", "power", "to", "is", "was"};

const std::set<std::string, std::less<>> kNone = {};

// Words after "used to" that make it "be used to" + noun, or no verb at all.
const std::set<std::string, std::less<>> kNotUsedTo = {
    "it",  "the", "a",   "an",    "this", "that", "these", "those", "my",    "your",  "his",
    "her", "its", "our", "their", "him",  "them", "me",    "us",    "being", "having"};

// -ing words that are nouns or prepositions, not gerunds.
const std::set<std::string, std::less<>> kNotGerund = [] {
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

struct Rule {
  const char* name;
  // Patterns over the normalized sentence; with a group, a match counts only when the group's
  // text is not in skip.
  std::vector<std::string> patterns;
  const std::set<std::string, std::less<>>* skip = &kNone;
  // When this matches, the rule does not apply.
  std::string unless;
  bool not_with_quotes = false;  // not for quoted (direct) speech
  const char* explanation;
  std::vector<std::string> examples;
};

// Embedded questions: "I don't know if", "she asked me whether".
const std::string kEmbeddedIf =
    "\\b(?:know|knew|wonder|wondered|ask|asked|asks|see|check|sure|doubt|tell|told)"
    " (?:\\w+ )?(?:if|whether)\\b";

const std::string kSubject = "(?:i|you|he|she|it|we|they|there|this|that)";

std::vector<Rule> buildRules() {
  const std::string pp = participle();
  const std::string had = "(?:had|_d)";
  const std::string have = "(?:have|has)";
  const std::string will = "(?:will|shall)";
  std::vector<Rule> rules;
  const std::string subject =
      "(?:i|you|he|she|it|we|they|there|(?:the|my|your|his|her|our|their|this|that) \\w+)";
  rules.push_back(Rule{
      "Inverted conditional",
      {"^had " + subject + " " + kAdverb + pp + "\\b.*\\b(?:would|could|might|_d)\\b"},
      &kNone,
      "\\?$",
      false,
      "An inverted third conditional: formal English drops if and puts had first. Had I known = "
      "If I had known; the result takes would, could or might have + past participle.",
      {"Had I known, I would have helped.",
       "Had she left earlier, she would have caught the train.",
       "Had we not met, my life would have been different."}});
  rules.push_back(Rule{
      "Inverted conditional",
      {"^were " + subject + " .*\\b(?:would|could|might|_d)\\b"},
      &kNone,
      "\\?$",
      false,
      "An inverted second conditional: formal English drops if and puts were first. Were I rich "
      "= If I were rich; the result takes would, could or might + base verb.",
      {"Were I rich, I would travel.", "Were I you, I would accept the offer.",
       "Were it not for your help, we could not finish."}});
  rules.push_back(Rule{
      "Inverted conditional",
      {"^should " + subject +
       " \\w+ .*\\b(?:will|shall|can|may|please|call|contact|let|ask|tell|feel|do not)\\b"},
      &kNone,
      "\\?$",
      false,
      "An inverted first conditional: formal English drops if and puts should first. Should you "
      "need help = If you need help; the result is an imperative or will, can or may + verb.",
      {"Should you need help, call me.", "Should you have any questions, please contact us.",
       "Should it rain, the match will be cancelled."}});
  rules.push_back(Rule{
      "Wish clause",
      {"\\bwish(?:es|ed)? (?:that )?(?:i|you|he|she|it|we|they) (?:were|was|had|could|would|_d|"
       "did|knew|\\w+ed)\\b",
       "^if only\\b", "\\bif only (?:i|you|he|she|it|we|they)\\b"},
      &kNone,
      "",
      false,
      "After wish and if only, English moves one tense back for what is unreal: past simple for "
      "the present (I wish I were taller), past perfect for regrets about the past (I wish I had "
      "known), would for changes we want (I wish you would stop).",
      {"I wish I were taller.", "I wish I had studied harder.", "If only it would stop raining."}});
  rules.push_back(Rule{
      "Third conditional",
      {"\\bif\\b.*\\b" + had + " " + kAdverb + pp + "\\b.*\\b(?:would|could|might|_d) " + kAdverb +
           "have " + kAdverb + pp + "\\b",
       "\\b(?:would|could|might|_d) " + kAdverb + "have " + kAdverb + pp + "\\b.*\\bif\\b.*\\b" +
           had + " " + kAdverb + pp + "\\b"},
      &kNone,
      kEmbeddedIf,
      false,
      "The third conditional imagines a different past and its result: if + past perfect, then "
      "would, could or might have + past participle. It talks about things that did not happen.",
      {"If I had known, I would have come.", "If she had studied, she could have passed.",
       "We would have missed the train if we had left later."}});
  rules.push_back(
      Rule{"Second conditional",
           {"\\bif\\b.*\\b(?:would|could|might|_d)\\b", "\\b(?:would|could|might)\\b.*\\bif\\b",
            "\\bif " + kSubject + " were\\b"},
           &kNone,
           kEmbeddedIf,
           false,
           "The second conditional talks about an unreal or unlikely present or future: if + past "
           "simple, then would, could or might + base verb.",
           {"If I had more time, I would learn Japanese.", "If I were you, I would call her.",
            "She could buy a house if she saved more money."}});
  rules.push_back(
      Rule{"First conditional",
           {"\\b(?:if|unless)\\b.*\\b(?:will|shall|can|may|must|should)\\b",
            "\\b(?:will|shall)\\b.*\\b(?:if|unless)\\b"},
           &kNone,
           kEmbeddedIf,
           false,
           "The first conditional talks about a real possibility in the future: if + present "
           "simple, then will (or can, may, must) + base verb.",
           {"If it rains, we will stay at home.", "You will miss the bus unless you hurry.",
            "If you finish early, you can leave."}});
  rules.push_back(
      Rule{"Zero conditional",
           {"\\b(?:if|unless|whenever)\\b"},
           &kNone,
           kEmbeddedIf,
           false,
           "The zero conditional states general truths and habits: if (or when) + present simple, "
           "then present simple (or an imperative). The result always follows the condition.",
           {"If you heat ice, it melts.", "If I drink coffee late, I can't sleep.",
            "Plants die if they don't get water."}});
  rules.push_back(Rule{
      "Reported speech",
      {"\\b(?:said|told|asked|explained|replied|answered|claimed|reported|mentioned|admitted|"
       "promised|warned|announced|insisted|complained|wondered|denied|added|suggested) "
       "(?:(?:me|him|her|us|them|you|everyone|everybody) )?"
       "(?:that|if|whether|what|where|when|why|how|who|to|i|you|he|she|it|we|they)\\b"},
      &kNone,
      "",
      true,
      "Reported (indirect) speech tells what someone said without quoting them: a reporting "
      "verb (said, told, asked), often that, and the words moved one tense back, with pronouns "
      "and time words changed.",
      {"She said that she was tired.", "He told me he would call later.",
       "They asked whether the shop was open."}});
  rules.push_back(
      Rule{"Question tag",
           {"\\b(?:is|are|was|were|am|do|does|did|have|has|had|can|could|will|would|should|shall)"
            " not " +
            kSubject + " \\?$"},
           &kNone,
           "",
           false,
           "A question tag turns a statement into a question that asks for agreement: a short "
           "auxiliary + pronoun at the end, negative after a positive statement and positive after "
           "a negative one.",
           {"You're coming, aren't you?", "It was a great film, wasn't it?",
            "She can swim, can't she?"}});
  rules.push_back(Rule{
      "Causative",
      {"\\b(?:make|makes|made|making|let|lets|letting|have|has|had|having) (?:me|you|him|her|us|"
       "them|it|everyone|everybody|people) (?:laugh|cry|feel|think|wait|go|do|come|stay|leave|"
       "work|clean|pay|sign|try|be|see|know|understand|believe|smile|sing|dance|read|write|eat|"
       "drink|sleep|stop|help|change|buy|open|close|repeat|redo|wash|call|take|tidy|finish)\\b",
       "\\b(?:have|has|had|having|get|gets|got|getting) (?:my|your|his|her|its|our|their|the|"
       "this|that) (?:\\w+ )?\\w+ (" +
           pp +
           ")(?: (?:by|yesterday|today|tomorrow|last|next|every|once|twice|again|recently|this|on|"
           "at|in|for|before|after|when|while|because)\\b.*)?(?: \\?)?$",
       "\\b(?:get|gets|got|getting) (?:it|this|that|them|something|everything|things) (" + pp +
           ")\\b"},
      &kNotParticiples,
      "",
      false,
      "A causative tells that someone makes or lets another person do something (make, let or "
      "have + person + base verb), or arranges for something to be done by someone else (have "
      "or get + thing + past participle).",
      {"She made me laugh.", "I had my hair cut yesterday.", "We need to get the roof repaired."}});
  rules.push_back(Rule{
      "Be used to / get used to",
      {"\\b(?:am|is|are|was|were|be|been|being|_s|get|gets|got|getting|become|became) "
       "(?:not |never |really |still |already |quite |so )?used to (?:\\w+ing|it|the|a|an|this|"
       "that|my|your|his|her|our|their|him|them|me|us|people)\\b"},
      &kNone,
      "",
      false,
      "Be used to and get used to (+ noun or -ing) mean being or becoming accustomed to "
      "something; to is a preposition here. Not to be mixed up with used to + base verb for "
      "past habits.",
      {"I'm used to working late.", "She soon got used to the cold.",
       "You'll get used to driving on the left."}});
  rules.push_back(Rule{
      "Used to (past habit)",
      {"\\bused to (\\w+)", "\\bdid (?:not |\\w+ )?use to (\\w+)"},
      &kNotUsedTo,
      "\\b(?:am|is|are|was|were|be|been|being|_s|get|gets|got|getting) (?:\\w+ )?used to\\b",
      false,
      "Used to + base verb tells of past habits and states that are no longer true; the "
      "negative and question take did and use to.",
      {"I used to play football.", "She used to live in Paris.", "We didn't use to have a car."}});
  rules.push_back(
      Rule{"Passive voice",
           {"\\b(?:am|is|are|was|were|be|been|being) " + kAdverb + "(" + pp + ")\\b",
            // "is used to cut bread": the purpose after a passive (be used to + -ing came first)
            "\\b(?:is|are|was|were|be|been|being) used (?:to|for|as|by|in)\\b"},
           &kNotPassive,
           "",
           false,
           "The passive voice puts the thing acted on first: a form of be + past participle, with "
           "the doer after by when it matters. It is used when the action matters more than who "
           "did it.",
           {"The letter was written by my grandmother.", "English is spoken all over the world.",
            "The bridge will be finished next year."}});
  rules.push_back(
      Rule{"Past perfect continuous",
           {"\\b" + had + " " + kAdverb + "been " + kAdverb + "\\w+ing\\b"},
           &kNone,
           "",
           false,
           "The past perfect continuous (had been + -ing) tells how long an action had been going "
           "on before another moment in the past.",
           {"She had been waiting for an hour when the bus came.",
            "They had been living there for years.", "I was tired because I had been running."}});
  rules.push_back(
      Rule{"Past perfect",
           {"\\b" + had + " " + kAdverb + "(" + pp + ")\\b",
            "\\bhad " + kSubject + " " + kAdverb + "(" + pp + ")\\b"},
           &kNotParticiples,
           "",
           false,
           "The past perfect (had + past participle) shows that one past action happened before "
           "another past action or moment.",
           {"When we arrived, the film had already started.", "She had never seen the sea before.",
            "I had finished my work by six."}});
  rules.push_back(Rule{
      "Future perfect",
      {"\\b" + will + " " + kAdverb + "have " + kAdverb + "(" + pp + ")\\b"},
      &kNotParticiples,
      "",
      false,
      "The future perfect (will have + past participle) says that an action will be complete "
      "before a moment in the future.",
      {"By next year, I will have finished my degree.",
       "They will have left by the time we arrive.", "She will have read the book by Monday."}});
  rules.push_back(
      Rule{"Modal perfect",
           {"\\b(?:would|could|should|might|must|may|_d) " + kAdverb + "have " + kAdverb + "(" +
            pp + ")\\b"},
           &kNotParticiples,
           "",
           false,
           "A modal perfect (should, could, would, might or must + have + past participle) looks "
           "back at the past: regret or criticism, missed possibilities, or guesses about what "
           "happened.",
           {"You should have told me.", "She must have forgotten the meeting.",
            "We could have won the game."}});
  rules.push_back(Rule{
      "Present perfect continuous",
      {"\\b(?:" + have + "|_s) " + kAdverb + "been " + kAdverb + "\\w+ing\\b",
       "\\b" + have + " " + kSubject + " " + kAdverb + "been \\w+ing\\b"},
      &kNone,
      "",
      false,
      "The present perfect continuous (have/has been + -ing) tells about an activity that "
      "started in the past and is still going on, or has just stopped, often with for or since.",
      {"I have been learning English for three years.", "She has been working all day.",
       "How long have you been waiting?"}});
  rules.push_back(Rule{
      "Present perfect",
      {"\\b" + have + " " + kAdverb + "(" + pp + ")\\b",
       "\\b" + have + " " + kSubject + " " + kAdverb + "(" + pp + ")\\b",
       "\\b_s " + kAdverb + "been\\b"},
      &kNotParticiples,
      "",
      false,
      "The present perfect (have/has + past participle) links the past with the present: "
      "experiences, changes, and actions whose result matters now, with no finished time given.",
      {"I have visited Paris twice.", "She has just finished her homework.",
       "Have you ever eaten sushi?"}});
  rules.push_back(
      Rule{"Future continuous",
           {"\\b" + will + " " + kAdverb + "be " + kAdverb + "(\\w+ing)\\b"},
           &kNotProgressive,
           "",
           false,
           "The future continuous (will be + -ing) describes an action that will be in progress at "
           "a moment in the future.",
           {"This time tomorrow, I will be flying to Rome.", "She will be working late tonight.",
            "Will you be using the car this evening?"}});
  rules.push_back(
      Rule{"Future with going to",
           {"\\bgoing to (\\w+)\\b", "\\bgonna\\b"},
           &kNotGoingTo,
           "",
           false,
           "Be going to + base verb talks about plans and intentions already decided, and about "
           "predictions based on what we can see now.",
           {"I'm going to start a new job next month.", "Look at those clouds: it's going to rain.",
            "Are you going to tell her?"}});
  rules.push_back(Rule{
      "Future with will",
      {"\\b" + will + " (\\w+)"},
      &kNotFuture,
      "",
      false,
      "Will + base verb is used for decisions made at the moment of speaking, promises, offers "
      "and predictions about the future.",
      {"I will help you with your bags.", "It will be sunny tomorrow.",
       "I won't tell anyone, I promise."}});
  rules.push_back(
      Rule{"Past continuous",
           {"\\b(?:was|were) " + kAdverb + "(\\w+ing)\\b",
            "\\b(?:was|were) " + kSubject + " " + kAdverb + "(\\w+ing)\\b"},
           &kNotProgressive,
           "",
           false,
           "The past continuous (was/were + -ing) describes an action in progress at a moment in "
           "the past, often interrupted by a shorter action in the past simple.",
           {"I was reading when the phone rang.", "They were playing football at five o'clock.",
            "What were you doing last night?"}});
  rules.push_back(Rule{
      "Present continuous",
      {"\\b(?:am|is|are|_s) " + kAdverb + "(\\w+ing)\\b",
       "\\b(?:am|is|are) " + kSubject + " " + kAdverb + "(\\w+ing)\\b"},
      &kNotProgressive,
      "",
      false,
      "The present continuous (am/is/are + -ing) describes actions happening now or around now, "
      "temporary situations, and fixed future arrangements.",
      {"She is working from home today.", "I'm meeting Tom at six.", "Are you listening to me?"}});
  rules.push_back(
      Rule{"Relative clause",
           {"\\b(\\w+) (?:who|whom|whose|which|where)\\b",
            "\\b(?:the|a|an|every|any|some) \\w+ that (?:i|you|he|she|we|they|is|was|are|were|has|"
            "have|had|can|could|will|would|makes|made)\\b"},
           &kNotRelative,
           "",
           false,
           "A relative clause adds information about a noun. It begins with who (people), which "
           "(things), that (people or things), whose (possession) or where (places).",
           {"The woman who lives next door is a doctor.", "This is the book that I told you about.",
            "That's the café where we first met."}});
  rules.push_back(
      Rule{"Superlative",
           {"\\bthe (?:(\\w+est)|most \\w+|least \\w+|best|worst)\\b"},
           &kNotSuperlative,
           "",
           false,
           "A superlative compares one thing with all others of its group: the + adjective + -est, "
           "or the most / the least + adjective (irregular: the best, the worst).",
           {"This is the tallest building in the city.",
            "She is the most talented player on the team.", "It was the worst day of my life."}});
  rules.push_back(Rule{
      "Comparative",
      {"\\b(?:(\\w+er)|more \\w+|less \\w+|worse|further|farther|fewer) than\\b",
       "\\bas (?:\\w+ )?\\w+ as\\b"},
      &kNotComparative,
      "",
      false,
      "A comparative compares two things: adjective + -er or more / less + adjective, followed "
      "by than (irregular: better, worse); as + adjective + as says they are equal.",
      {"My brother is taller than me.", "This book is more interesting than the film.",
       "She is as clever as her sister."}});
  rules.push_back(Rule{
      "Verb + -ing (gerund)",
      {"\\b(?:enjoy|enjoys|enjoyed|mind|minds|minded|avoid|avoids|avoided|finish|finishes|"
       "finished|keep|keeps|kept|consider|considers|considered|suggest|suggests|suggested|miss|"
       "misses|missed|practise|practice|practised|practiced|imagine|imagined|risk|risked|deny|"
       "denied|admit|admitted|quit|recommend|recommended|stop|stops|stopped|like|likes|liked|"
       "love|loves|loved|hate|hates|hated|prefer|prefers|preferred|start|starts|started|began|"
       "begin|give up|gave up|given up|can not stand|forward to) (\\w+ing)\\b"},
      &kNotGerund,
      "",
      false,
      "Some verbs are followed by another verb in -ing (a gerund): enjoy, mind, avoid, finish, "
      "keep, suggest, miss, practise, and look forward to; like, love, hate and start take "
      "-ing or to + verb.",
      {"I enjoy swimming.", "She avoided answering the question.",
       "I look forward to hearing from you."}});
  rules.push_back(Rule{
      "Verb + to-infinitive",
      {"\\b(?:want|wants|wanted|need|needs|needed|decide|decides|decided|hope|hopes|hoped|plan|"
       "plans|planned|expect|expects|expected|would like|_d like|would love|_d love|agree|agrees|"
       "agreed|promise|promises|promised|refuse|refuses|refused|learn|learns|learned|learnt|"
       "manage|manages|managed|offer|offers|offered|afford|seem|seems|seemed|try|tries|tried|"
       "choose|chose|intend|intends|intended|forget|forgot|remember|remembered|prefer|like|love|"
       "hate|begin|began|start|started) (?:not )?to (\\w+)"},
      &kNotInfinitive,
      "",
      false,
      "Some verbs are followed by to + base verb (a to-infinitive): want, need, decide, hope, "
      "plan, expect, would like, agree, promise, refuse, learn, manage and others.",
      {"I want to go home.", "She decided to stay.", "We hope to see you soon."}});
  rules.push_back(
      Rule{"Modal verb",
           {"\\b(?:can|could|may|might|must|should|would|ought to|have to|has to|had better|"
            "need to)\\b"},
           &kNone,
           "",
           false,
           "Modal verbs (can, could, may, might, must, should, would) come before a verb in its "
           "base form and add ability, possibility, permission, obligation or advice.",
           {"You should see a doctor.", "She can speak three languages.",
            "We must leave before dark."}});
  rules.push_back(
      Rule{"Imperative",
           {"^(?:please )?(?:do not |never |always |just )?(?:be|go|come|take|give|make|let|put|"
            "open|close|shut|sit|stand|look|listen|wait|stop|turn|read|write|call|tell|bring|help|"
            "try|keep|leave|remember|forget|check|send|find|get|pay|watch|eat|drink|move|run|walk|"
            "pick|choose|add|mix|pour|use|follow|click|press|enter|select|buy|ask|show|hold|think|"
            "say|speak|start|finish|clean|wash|cook|meet|visit|tidy|switch|hurry|relax|enjoy|"
            "imagine|consider|note|avoid|remove|fill|cut|drive|sleep|learn|practice|practise)\\b"
            "[^?]*$",
            "^let _s\\b", "^please\\b[^?]*$", "^do not \\w+[^?]*$"},
           &kNone,
           "",
           false,
           "The imperative gives orders, instructions, advice or invitations: the base form of the "
           "verb without a subject; don't + verb for the negative, let's for suggestions.",
           {"Close the door, please.", "Don't touch that!", "Let's go to the beach."}});
  rules.push_back(
      Rule{"Wh- question",
           {"^(?:what|where|when|why|who|whom|whose|which|how)\\b.*\\?$",
            "^(?:what|where|when|why|who|how) (?:do|does|did|is|are|was|were|can|could|will|would|"
            "should|have|has)\\b"},
           &kNone,
           "",
           false,
           "A wh- question asks for information: a question word (what, where, when, why, who, "
           "which, how), then an auxiliary, the subject and the main verb.",
           {"Where do you live?", "Why did she leave so early?", "How long will it take?"}});
  rules.push_back(
      Rule{"Yes/no question",
           {"^(?:do|does|did|is|are|was|were|am|can|could|will|would|shall|should|may|might|must|"
            "have|has|had)\\b.*\\?$",
            "^(?:do|does|did|is|are|was|were|am|can|could|will|would|shall|should|may|might|must|"
            "have|has|had) " +
                kSubject + "\\b",
            "\\?$"},
           &kNone,
           "",
           false,
           "A yes/no question puts an auxiliary or a form of be before the subject and is answered "
           "with yes or no; do, does or did carry the question when there is no other auxiliary.",
           {"Do you like coffee?", "Is she at home?", "Can you help me?"}});
  return rules;
}

struct CompiledRule {
  const Rule* rule;
  std::vector<std::unique_ptr<RE2>> patterns;
  std::unique_ptr<RE2> unless;
};

const std::vector<CompiledRule>& compiledRules() {
  static const std::vector<Rule> kRules = buildRules();
  static const std::vector<CompiledRule> kCompiled = [] {
    std::vector<CompiledRule> out;
    RE2::Options options;
    options.set_log_errors(false);
    for (const auto& rule : kRules) {
      CompiledRule c{&rule, {}, nullptr};
      for (const auto& p : rule.patterns) {
        auto re = std::make_unique<RE2>(p, options);
        if (re->ok() && re->NumberOfCapturingGroups() <= 1) {
          c.patterns.push_back(std::move(re));
        }
      }
      if (!rule.unless.empty()) {
        c.unless = std::make_unique<RE2>(rule.unless, options);
      }
      out.push_back(std::move(c));
    }
    return out;
  }();
  return kCompiled;
}

// True when re matches text somewhere with its group (if any) outside skip.
bool matches(const RE2& re, std::string_view text, const std::set<std::string, std::less<>>& skip) {
  if (re.NumberOfCapturingGroups() == 0) {
    return RE2::PartialMatch(text, re);
  }
  re2::StringPiece input(text.data(), text.size());
  std::string group;
  while (RE2::FindAndConsume(&input, re, &group)) {
    if (group.empty() || !skip.contains(group)) {
      return true;
    }
  }
  return false;
}

bool hasQuotes(std::string_view s) {
  return s.find('"') != std::string_view::npos ||
         s.find("\xE2\x80\x9C") != std::string_view::npos ||  // U+201C
         s.find("\xE2\x80\x9D") != std::string_view::npos;    // U+201D
}

// True when the sentence, without closing quotes, brackets and spaces, ends with "?".
bool endsWithQuestionMark(std::string_view s) {
  while (!s.empty()) {
    if (s.ends_with("\xE2\x80\x9D") || s.ends_with("\xE2\x80\x99")) {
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
  while (!token.empty() && token.front() == '\'') {
    token.erase(0, 1);
  }
  while (!token.empty() && token.back() == '\'') {
    token.pop_back();
  }
  if (token.empty()) {
    return;
  }
  static const std::vector<std::pair<std::string, std::string>> kWhole = {{"won't", "will not"},
                                                                          {"can't", "can not"},
                                                                          {"cannot", "can not"},
                                                                          {"shan't", "shall not"},
                                                                          {"ain't", "is not"}};
  for (const auto& [from, to] : kWhole) {
    if (token == from) {
      size_t sp = to.find(' ');
      out.push_back(to.substr(0, sp));
      out.push_back(to.substr(sp + 1));
      return;
    }
  }
  static const std::vector<std::pair<std::string, std::string>> kSuffixes = {
      {"n't", "not"}, {"'re", "are"}, {"'ve", "have"}, {"'ll", "will"},
      {"'m", "am"},   {"'s", "_s"},   {"'d", "_d"}};
  for (const auto& [suffix, word] : kSuffixes) {
    if (token.size() > suffix.size() && token.ends_with(suffix)) {
      out.push_back(token.substr(0, token.size() - suffix.size()));
      out.push_back(word);
      return;
    }
  }
  out.push_back(std::move(token));
}

// ---- Learner errors ----

// Base verbs that commonly follow a wrongly chosen to or a modal, and are seldom nouns there.
const char* const kBaseVerbs =
    "hear|see|meet|receive|get|go|have|be|talk|speak|read|start|join|welcome|discuss|learn|do|"
    "make|come|play|swim|write|eat|live|watch|stay|try|buy|sit|wait|leave|take|give|find|know|"
    "think|tell|drive|wake|spend";

// The -ing form of one of kBaseVerbs.
std::string ingForm(std::string verb) {
  static const std::set<std::string, std::less<>> kDouble = {"get", "swim",  "sit", "run", "stop",
                                                             "put", "begin", "win", "plan"};
  std::string lower = verb;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "be" || lower == "see") {
    return verb + "ing";
  }
  if (kDouble.contains(lower)) {
    return verb + verb.back() + "ing";
  }
  if (lower.ends_with("ie")) {
    return verb.substr(0, verb.size() - 2) + "ying";
  }
  if (lower.ends_with("e") && !lower.ends_with("ee")) {
    return verb.substr(0, verb.size() - 1) + "ing";
  }
  return verb + "ing";
}

// Rewrites mark a verb to be put in its -ing form with these two bytes around it.
constexpr char kIngOpen = '\x01';
constexpr char kIngClose = '\x02';

// The third person singular of a present verb: like -> likes, go -> goes, try -> tries.
std::string sForm(std::string verb) {
  std::string lower = verb;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "have") {
    return verb.substr(0, 2) + "s";
  }
  if (lower == "do" || lower == "go" || lower.ends_with("sh") || lower.ends_with("ch") ||
      lower.ends_with("ss") || lower.ends_with("x")) {
    return verb + "es";
  }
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
  std::string lower = verb;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "has") {
    return verb.substr(0, 2) + "ve";
  }
  if (lower.size() > 3 && lower.ends_with("ies")) {
    return verb.substr(0, verb.size() - 3) + "y";
  }
  if (lower == "does" || lower == "goes" || lower.ends_with("shes") || lower.ends_with("ches") ||
      lower.ends_with("sses") || lower.ends_with("xes")) {
    return verb.substr(0, verb.size() - 2);
  }
  return lower.ends_with("s") ? verb.substr(0, verb.size() - 1) : verb;
}

// Rewrites mark a verb to be put in its base form with these two bytes around it.
constexpr char kBaseOpen = '\x05';
constexpr char kBaseClose = '\x06';

void applyMarks(std::string& text, char open_mark, char close_mark,
                std::string (*form)(std::string)) {
  for (size_t open; (open = text.find(open_mark)) != std::string::npos;) {
    size_t close = text.find(close_mark, open);
    if (close == std::string::npos) {
      text.erase(open, 1);
      continue;
    }
    text.replace(open, close - open + 1, form(text.substr(open + 1, close - open - 1)));
  }
}

void applyIngMarks(std::string& text) {
  applyMarks(text, kSOpen, kSClose, sForm);
  applyMarks(text, kBaseOpen, kBaseClose, baseForm);
  applyMarks(text, kIngOpen, kIngClose, ingForm);
}

struct Fix {
  std::string pattern;  // over the sentence as written, ASCII apostrophes
  std::string rewrite;  // RE2 rewrite; \x01verb\x02 puts verb in its -ing form
};

struct ErrorRule {
  const char* name;
  std::vector<Fix> fixes;
  std::string unless;  // when this matches, the rule does not apply
  // The parser sees this error: with a parser at hand, named only when the sentence does not
  // parse whole.
  bool parser_sees = false;
  const char* why;
  std::vector<std::string> examples;
};

std::vector<ErrorRule> buildErrorRules() {
  const std::string v = std::string("(") + kBaseVerbs + ")";
  const std::string ing = std::string(1, kIngOpen) + "\\2" + std::string(1, kIngClose);
  const char* const kAgreement = "Subject\u2013verb agreement error";
  const char* const kPreposition = "Preposition error";
  const char* const kVerbForm = "Verb form error";
  std::vector<ErrorRule> rules;
  rules.push_back(ErrorRule{
      kAgreement,
      {{"(?i)\\b(he|she|it) don't\\b", "\\1 doesn't"},
       {"(?i)\\b(he|she|it) do not\\b", "\\1 does not"}},
      "",
      false,
      "He, she and it take does in the present simple: doesn't (does not) + base verb. Don't goes "
      "with I, you, we and they.",
      {"She doesn't like apples.", "He doesn't work on Sundays.", "It doesn't matter."}});
  rules.push_back(ErrorRule{
      kAgreement,
      {{"(?i)(^|[,;] |\\b(?:and|but|so|because|when|if) )(he|she|it) (like|love|hate|want|need|go|"
        "play|work|live|have|do|eat|drink|watch|know|think|speak|read|write|come|get|make|take|"
        "say|see|study|try|teach|wash|finish|look|seem|cost|mean|feel|sound|taste)\\b",
        std::string("\\1\\2 ") + kSOpen + "\\3" + kSClose}},
      "",
      true,  // "Does he like it?", "Let it go" and "that he go" parse whole
      "In the present simple, he, she and it take the verb with -s (or -es): he likes, she goes, "
      "it costs.",
      {"He likes apples.", "She goes to school every day.", "It costs ten euros."}});
  // Third person forms of common verbs, as one alternation: likes|goes|has|...
  std::string sForms;
  for (std::string_view verb :
       {"like",  "love", "hate",   "want",  "need",   "go",         "play",    "work",  "live",
        "have",  "do",   "eat",    "drink", "watch",  "know",       "think",   "speak", "read",
        "write", "come", "get",    "make",  "take",   "say",        "see",     "study", "try",
        "teach", "wash", "finish", "swim",  "sing",   "dance",      "cook",    "drive", "run",
        "walk",  "help", "buy",    "visit", "listen", "understand", "remember"}) {
    sForms += (sForms.empty() ? "" : "|") + sForm(std::string(verb));
  }
  const std::string base = std::string(1, kBaseOpen) + "\\2" + std::string(1, kBaseClose);
  rules.push_back(ErrorRule{
      kAgreement,
      {{"(?i)(^|[,;] |\\b(?:and|but|so|because|when|if) )((?:\\w+ )?\\w+ and i|i|you|we|they) (" +
            sForms + ")\\b",
        std::string("\\1\\2 ") + kBaseOpen + "\\3" + kBaseClose}},
      "",
      true,  // "the cat and I" are no subject of "goes" in sentences that parse whole
      "I, you, we and they, and subjects joined by and (my brother and I), take the base verb "
      "in the present simple, without -s: I like, they go, my brother and I walk.",
      {"My brother and I go to school.", "They like pizza.", "We live in Madrid."}});
  rules.push_back(ErrorRule{
      kVerbForm,
      {{"(?i)\\b(can|could|must|should|might|would) (" + sForms + ")\\b", "\\1 " + base}},
      // The nouns can and must: "the can has a dent", "a must has to be".
      "(?i)\\b(?:the|a|an|this|that|my|your|his|her|its|our|their|each|every|one|old|empty) "
      "(?:can|must)\\b",
      false,
      "Modal verbs (can, could, must, should, might, would) are followed by the base verb, "
      "without -s: she can sing, he must go.",
      {"He can sing well.", "She must go now.", "It should work."}});
  rules.push_back(ErrorRule{
      kAgreement,
      {{"(?i)\\b(they|we|you) was\\b", "\\1 were"}},
      "(?i)\\bthank you was\\b",
      false,
      "In the past simple of be, was goes with I, he, she and it; were goes with you, we and "
      "they.",
      {"They were happy.", "We were at home.", "You were right."}});
  rules.push_back(ErrorRule{
      kAgreement,
      {{"(?i)\\b(people|children) is\\b", "\\1 are"},
       {"(?i)\\b(people|children) was\\b", "\\1 were"}},
      "(?i)\\bof (?:people|children) (?:is|was)\\b",  // "the number of people is" agrees
      false,
      "People and children are plural nouns, so the verb is plural: are, were, have.",
      {"People are friendly here.", "The children were tired.", "People have different tastes."}});
  rules.push_back(ErrorRule{
      kPreposition,
      {{"(?i)\\b(despite) of\\b", "\\1"}},
      "",
      false,
      "Despite takes no of: despite + noun or -ing. In spite of means the same and does take of.",
      {"Despite the rain, we went out.", "In spite of the rain, we went out.",
       "She passed despite being ill."}});
  rules.push_back(ErrorRule{
      kVerbForm,
      {{"(?i)\\b(look|looks|looked|looking) forward to " + v + "\\b", "\\1 forward to " + ing}},
      "",
      false,
      "In look forward to, to is a preposition, so a noun or a verb in -ing follows it, not the "
      "base verb.",
      {"I look forward to hearing from you.", "We're looking forward to meeting you.",
       "She looks forward to the holidays."}});
  rules.push_back(ErrorRule{
      "Used to error",
      {{"(?i)(^|[,;] ?|\\b(?:and|but|so|when) )(i|you|we|they|he|she) use to " + v + "\\b",
        "\\1\\2 used to \\3"}},
      "",
      false,
      "For past habits and states use used to + base verb (I used to play). The form without -d "
      "belongs only after did: didn't use to, did you use to?",
      {"I used to play football.", "She used to live in Paris.",
       "Did you use to walk to school?"}});
  rules.push_back(ErrorRule{
      "Used to error",
      {{"(?i)\\b(i am|i'm|you are|you're|we are|we're|they are|they're|he is|he's|she is|she's|"
        "i was|he was|she was|we were|you were|they were|get|gets|got|getting) used to " +
            v + "\\b",
        "\\1 used to " + ing}},
      "",
      false,
      "Be used to and get used to mean being or becoming accustomed to something; to is a "
      "preposition there, so a noun or -ing follows. For past habits, say used to + base verb "
      "without be.",
      {"I am used to playing football.", "She got used to living alone.",
       "I used to play football."}});
  rules.push_back(ErrorRule{
      kVerbForm,
      {{"(?i)\\b(enjoy|enjoys|enjoyed|enjoying|avoid|avoids|avoided|finish|finishes|finished|"
        "practise|practice|practised|practiced|suggest|suggests|suggested) to " +
            v + "\\b",
        "\\1 " + ing}},
      "",
      false,
      "Enjoy, avoid, finish, practise and suggest are followed by a verb in -ing, not by to + "
      "verb.",
      {"I enjoy swimming.", "She avoided answering the question.", "He suggested going by bus."}});
  rules.push_back(ErrorRule{
      kVerbForm,
      {{"(?i)\\b(can|could|must|should|might) to " + v + "\\b", "\\1 \\2"}},
      "",
      false,
      "Modal verbs (can, could, must, should, might) are followed by the base verb without to.",
      {"I can swim.", "You should see a doctor.", "We must leave now."}});
  rules.push_back(ErrorRule{
      kVerbForm,
      {{"(?i)\\b(i|we|they|you) (?:am|are|'m|'re) not agree\\b", "\\1 don't agree"},
       {"(?i)\\b(he|she) (?:is|'s) not agree\\b", "\\1 doesn't agree"},
       {"(?i)\\b(i|we|they|you) (?:am|are|'m|'re) agree\\b", "\\1 agree"},
       {"(?i)\\b(he|she) (?:is|'s) agree\\b", "\\1 agrees"}},
      "",
      false,
      "Agree is a verb, not an adjective: I agree, she agrees, I don't agree, without am or is.",
      {"I agree with you.", "She doesn't agree.", "We agree on most things."}});
  rules.push_back(ErrorRule{
      "Double comparative",
      {{"(?i)\\bmore (better|worse|bigger|smaller|easier|harder|faster|cheaper|taller|older|"
        "younger|happier|larger|longer|shorter|stronger|higher|lower)( than\\b|\\s*[.!?,;]|$)",
        "\\1\\2"}},
      "",
      false,
      "A comparative takes either -er or more, never both: better, bigger, more expensive.",
      {"This one is better than that one.", "The city is bigger than I thought.",
       "This book is more interesting."}});
  rules.push_back(ErrorRule{
      kPreposition,
      {{"(?i)\\b(am|is|are|was|were|be|been|being|get|gets|got|getting|'s|'m|'re) married with\\b",
        "\\1 married to"},
       {"(?i)\\b(marry|marries|married|marrying) with\\b", "\\1"}},
      // "married with two children" tells of a family, and is right.
      "(?i)\\bmarried with (?:\\w+ )?(?:children|child|kids|sons|daughters|a (?:son|daughter|"
      "baby|family)|\\d+|one|two|three|four|five|no)\\b",
      false,
      "Marry takes a direct object (she married him); be married and get married take to.",
      {"She married him in 2010.", "He is married to a doctor.",
       "They got married to each other in June."}});
  rules.push_back(
      ErrorRule{kPreposition,
                {{"(?i)\\b(depend|depends|depended|depending|dependent) of\\b", "\\1 on"}},
                "",
                false,
                "Depend and dependent take on: it depends on the weather.",
                {"It depends on the weather.", "Children depend on their parents.",
                 "The price depends on the size."}});
  rules.push_back(ErrorRule{
      kPreposition,
      {{"(?i)\\b(discuss|discusses|discussed|discussing) about\\b", "\\1"}},
      "",
      false,
      "Discuss takes a direct object, without about (the noun discussion does take about).",
      {"We discussed the plan.", "They are discussing the problem.",
       "We had a discussion about the plan."}});
  rules.push_back(ErrorRule{
      kPreposition,
      {{"\\b((?i)arrive|arrives|arrived|arriving) to ([A-Z][a-z]+)\\b", "\\1 in \\2"},
       {"(?i)\\b(arrive|arrives|arrived|arriving) to (the|my|our|your|his|her|their) (airport|"
        "station|office|hotel|school|party|meeting|house|restaurant|museum|hospital|cinema|"
        "concert|conclusion)\\b",
        "\\1 at \\2 \\3"}},
      "",
      false,
      "Arrive takes in for cities and countries and at for buildings, events and points; never "
      "to.",
      {"We arrived in London at noon.", "She arrived at the airport early.",
       "They arrived at a decision."}});
  rules.push_back(ErrorRule{
      kPreposition,
      {{"(?i)\\b(listen|listens|listened|listening) (music|me|him|her|us|them|the radio|the music|"
        "my music)\\b",
        "\\1 to \\2"}},
      "",
      false,
      "Listen takes to before its object: listen to music, listen to me.",
      {"I listen to music every day.", "Listen to me.", "She was listening to the radio."}});
  return rules;
}

struct CompiledFix {
  std::unique_ptr<RE2> re;
  std::string rewrite;
};

struct CompiledError {
  const ErrorRule* rule;
  std::vector<CompiledFix> fixes;
  std::unique_ptr<RE2> unless;
};

const std::vector<CompiledError>& compiledErrors() {
  static const std::vector<ErrorRule> kRules = buildErrorRules();
  static const std::vector<CompiledError> kCompiled = [] {
    std::vector<CompiledError> out;
    RE2::Options options;
    options.set_log_errors(false);
    for (const auto& rule : kRules) {
      CompiledError c{&rule, {}, nullptr};
      for (const auto& f : rule.fixes) {
        auto re = std::make_unique<RE2>(f.pattern, options);
        if (re->ok()) {
          c.fixes.push_back(CompiledFix{std::move(re), f.rewrite});
        }
      }
      if (!rule.unless.empty()) {
        c.unless = std::make_unique<RE2>(rule.unless, options);
      }
      out.push_back(std::move(c));
    }
    return out;
  }();
  return kCompiled;
}

// ---- Articles ----

enum class Sound { Vowel, Consonant, Unsure };

bool startsWithAny(std::string_view w, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view p) { return w.starts_with(p); });
}

// The sound a word begins with, from its spelling; Unsure where spelling does not tell
// (abbreviations, "herb", "historic", letters).
Sound firstSound(std::string_view word) {
  if (word.size() < 2) {
    return Sound::Unsure;
  }
  for (size_t i = 1; i < word.size(); ++i) {
    if (word[i] >= 'A' && word[i] <= 'Z') {
      return Sound::Unsure;  // FBI, MBA, iPhone
    }
  }
  std::string w(word);
  std::transform(w.begin(), w.end(), w.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  switch (w[0]) {
    case 'a':
    case 'i':
      return Sound::Vowel;
    case 'e':
      return startsWithAny(w, {"eu", "ewe"}) ? Sound::Consonant : Sound::Vowel;
    case 'o':
      return startsWithAny(w, {"one", "once"}) ? Sound::Consonant : Sound::Vowel;
    case 'u':
      if (startsWithAny(w, {"uni", "unan", "use", "usu", "uti", "ute", "ura", "uri", "euro"})) {
        return Sound::Consonant;
      }
      return startsWithAny(w, {"um", "un", "ug", "up", "ult", "utter"}) ? Sound::Vowel
                                                                        : Sound::Unsure;
    case 'h':
      if (startsWithAny(w, {"hour", "honest", "honour", "honor", "heir"})) {
        return Sound::Vowel;
      }
      return startsWithAny(w, {"herb", "histor", "hotel"}) ? Sound::Unsure : Sound::Consonant;
    case 'x':
    case 'y':
      return w[0] == 'y' ? Sound::Consonant : Sound::Unsure;
    default:
      return (w[0] >= 'a' && w[0] <= 'z') ? Sound::Consonant : Sound::Unsure;
  }
}

// Words after which a or an is the letter or a label ("vitamin A is", "plan A or B").
const std::set<std::string, std::less<>> kNotArticleNext = {
    "is",  "are",  "am", "was", "and", "or", "of",  "in",   "on", "at",   "as",  "if", "it",
    "its", "into", "an", "a",   "the", "to", "for", "with", "by", "from", "nor", "but"};

// a before a vowel sound becomes an, and an before a consonant sound a. Returns the number of
// articles changed.
int fixArticles(std::string& text) {
  struct Token {
    size_t start;
    size_t end;
  };
  std::vector<Token> tokens;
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
  for (size_t t = 0; t + 1 < tokens.size(); ++t) {
    std::string_view article(text.data() + tokens[t].start, tokens[t].end - tokens[t].start);
    std::string_view next(text.data() + tokens[t + 1].start,
                          tokens[t + 1].end - tokens[t + 1].start);
    bool a = article == "a" || article == "A";
    bool an = article == "an" || article == "An";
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
    if (kNotArticleNext.contains(lower_next) || (t > 0 && text[tokens[t].start - 1] == '\'')) {
      continue;
    }
    Sound s = firstSound(next);
    std::string replacement;
    if (a && s == Sound::Vowel) {
      replacement = std::string(article) + "n";
    } else if (an && s == Sound::Consonant) {
      replacement = std::string(article.substr(0, 1));
    } else {
      continue;
    }
    out.append(text, copied, tokens[t].start - copied);
    out += replacement;
    copied = tokens[t].end;
    ++changed;
  }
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
const char* const kVowelRoles =
    "engineer|actor|actress|artist|architect|accountant|electrician|astronaut|employee|"
    "only child|orphan";

bool fixMissingArticle(std::string& text) {
  static const std::string kSubjects =
      "(?i)\\b(i am|i'm|he is|he's|she is|she's|you are|you're|i was|he was|she was|you were|"
      "my (?:mother|father|sister|brother|wife|husband|friend|son|daughter) (?:is|was)) ";
  static const RE2 kConsonant(kSubjects + "(" + kConsonantRoles + ")([.!?,;]|$| in\\b| at\\b)");
  static const RE2 kVowel(kSubjects + "(" + kVowelRoles + ")([.!?,;]|$| in\\b| at\\b)");
  bool a = RE2::GlobalReplace(&text, kConsonant, "\\1 a \\2\\3") > 0;
  bool an = RE2::GlobalReplace(&text, kVowel, "\\1 an \\2\\3") > 0;
  return a || an;
}

// The sentence as written, with ASCII apostrophes and no surrounding space.
std::string writtenForm(std::string_view sentence) {
  std::string out;
  for (size_t i = 0; i < sentence.size(); ++i) {
    if (i + 2 < sentence.size() && sentence[i] == '\xE2' && sentence[i + 1] == '\x80' &&
        (sentence[i + 2] == '\x98' || sentence[i + 2] == '\x99')) {
      out += '\'';
      i += 2;
    } else {
      out += sentence[i];
    }
  }
  size_t b = out.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) {
    return "";
  }
  size_t e = out.find_last_not_of(" \t\r\n");
  return out.substr(b, e - b + 1);
}

// The learner error in sentence, with every rule's correction applied; nullopt when none.
std::optional<domain::GrammarResult> findError(std::string_view sentence,
                                               const parser::Parser* parser) {
  std::string corrected = writtenForm(sentence);
  if (corrected.empty()) {
    return std::nullopt;
  }
  std::optional<bool> parses_whole;
  auto parsesWhole = [&] {
    if (!parses_whole) {
      auto p = parser != nullptr ? parser->Run(sentence)
                                 : base::Result<parser::Parse>(base::Error("no parser"));
      parses_whole = p && p->Complete();
    }
    return *parses_whole;
  };

  const ErrorRule* first = nullptr;
  for (const auto& c : compiledErrors()) {
    if (c.unless && RE2::PartialMatch(corrected, *c.unless)) {
      continue;
    }
    std::string fixed = corrected;
    bool hit = false;
    for (const auto& f : c.fixes) {
      hit = RE2::GlobalReplace(&fixed, *f.re, f.rewrite) > 0 || hit;
    }
    if (!hit || (c.rule->parser_sees && parsesWhole())) {
      continue;
    }
    corrected = std::move(fixed);
    if (first == nullptr) {
      first = c.rule;
    }
  }
  applyIngMarks(corrected);

  static const ErrorRule kArticleA{
      "Article error",
      {},
      "",
      false,
      "Use a before a consonant sound and an before a vowel sound: it is the sound that counts, "
      "not the letter (an hour, a university).",
      {"He bought an apple.", "She is a teacher.", "It took an hour."}};
  static const ErrorRule kArticleMissing{
      "Article error",
      {},
      "",
      false,
      "A singular job or role after be needs a or an: I am a student, she is an engineer.",
      {"I am a student.", "She is an engineer.", "My brother is a doctor."}};
  // The parser lets "a hour" and "she is engineer" pass, so these two go by the rules, which
  // only act on a sound or a role they are sure of.
  bool articles = fixArticles(corrected) > 0;
  bool missing = fixMissingArticle(corrected);
  if ((articles || missing) && first == nullptr) {
    first = articles ? &kArticleA : &kArticleMissing;
  }
  if (first == nullptr) {
    return std::nullopt;
  }
  return domain::GrammarResult{first->name, "Correct: " + corrected + " " + first->why,
                               first->examples};
}

}  // namespace

std::string Normalize(std::string_view sentence) {
  std::vector<std::string> words;
  std::string token;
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
      appendToken(std::move(token), words);
      token.clear();
    }
  }
  appendToken(std::move(token), words);
  std::string out;
  for (const auto& w : words) {
    out += (out.empty() ? "" : " ") + w;
  }
  if (endsWithQuestionMark(sentence)) {
    out += out.empty() ? "?" : " ?";
  }
  return out;
}

domain::GrammarResult Analyze(std::string_view sentence) {
  return Analyze(sentence, &parser::English());
}

domain::GrammarResult Analyze(std::string_view sentence, const parser::Parser* parser) {
  if (auto error = findError(sentence, parser)) {
    return *std::move(error);
  }
  std::string text = Normalize(sentence);
  bool quoted = hasQuotes(sentence);
  for (const auto& c : compiledRules()) {
    if (c.rule->not_with_quotes && quoted) {
      continue;
    }
    if (c.unless && RE2::PartialMatch(text, *c.unless)) {
      continue;
    }
    bool hit = std::any_of(c.patterns.begin(), c.patterns.end(),
                           [&](const auto& re) { return matches(*re, text, *c.rule->skip); });
    if (hit) {
      return domain::GrammarResult{c.rule->name, c.rule->explanation, c.rule->examples};
    }
  }
  return domain::GrammarResult{
      "Simple sentence",
      "No particular structure stands out: this reads as a simple sentence, a subject and a "
      "verb in the present or past simple with its objects and modifiers.",
      std::vector<std::string>{"She works in a bank.", "We visited Rome last year.",
                               "The children play in the garden."}};
}

}  // namespace kivod::grammar
