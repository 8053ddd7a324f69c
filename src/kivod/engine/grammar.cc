/*
 * Analyze names the one learner error it finds in a sentence, or else the sentence's structure. It
 * first corrects mistyped words. It then asks the rules for an error they can see, then the
 * parser-backed correctors: noun number, doubled comparatives, "there is" before a plural, and,
 * only when the parse leaves words unlinked, a general search over edits. kindText turns the first
 * correction found into a heading, a reason and examples. Failing that, an incomplete parse gets
 * the hedged answer of unsure, and otherwise a structure rule or the simple-sentence default names
 * the sentence.
 */
#include "kivod/engine/grammar.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kivod/engine/grammar_edits.h"
#include "kivod/engine/grammar_rules.h"

namespace kivod::grammar {
namespace {

// name heads the result, why follows the corrected sentence in the explanation, and examples are
// shown with it.
struct KindText {
  const char* name;
  const char* why;
  std::vector<std::string> examples;
};

// What a learner is told of each kind of error the parser confirms.
const KindText& kindText(ErrorKind kind) {
  // Each text is built on the first call and lives for the process, so the returned reference
  // stays valid after the call.
  static const KindText kAgreement{
      "Subject\u2013verb agreement error",
      "The verb agrees with its subject: a singular subject takes a singular verb (the teacher "
      "teaches, a person who is), a plural subject a plural verb (the teachers teach, people "
      "who are).",
      {"The teacher teaches them every day.", "We need a person who is patient.",
       "My friends live in Madrid."}};
  static const KindText kVerbForm{
      "Verb form error",
      "The verb is in the wrong form for the words around it: the base verb after modals, to, "
      "do, does and did (can go, did go), the past participle after have (have gone), -ing or "
      "the past participle after be.",
      {"She can swim.", "Did you go out?", "They have gone home."}};
  static const KindText kNounNumber{
      "Noun number error",
      "After numbers and words such as several, many, few, both, these and those, a countable "
      "noun is plural; after a, one, each, every, this and that it is singular. Uncountable "
      "nouns (information, advice, furniture) have no plural.",
      {"There are several reasons.", "Each student has a book.", "Thank you for the information."}};
  static const KindText kArticle{
      "Article error",
      "This noun takes no article here: uncountable nouns (information, advice, furniture) and "
      "plural nouns take no a or an, and general ideas take no the.",
      {"I'd like to share information with you.", "She gave me good advice.",
       "Life is beautiful."}};
  // Shares its heading with kArticle: both kinds read as "Article error" and differ only in the
  // reason given.
  static const KindText kMissingArticle{
      "Article error",
      "A singular countable noun does not stand alone: it takes a or an (one of many, or one "
      "mentioned for the first time), the (one the reader knows which), or another determiner "
      "such as my or this.",
      {"She doesn't have a job.", "We travelled with a tour guide.", "It will be a good day."}};
  static const KindText kMissingWord{
      "Missing word",
      "A small word is missing here: to before the verb after want, need, try or able (want to "
      "go), be after a modal before an adjective (will be able, can be sure).",
      {"I want to sell my car.", "You will be able to see it.", "We need to talk."}};
  static const KindText kRepeatedWord{
      "Repeated word",
      "The same word is written twice in a row; once is enough.",
      {"Most of the things I hear are not true.", "The film must be clear."}};
  static const KindText kComparative{
      "Comparative error",
      "A comparative takes either -er or more, never both, and than introduces what it is "
      "compared with: stronger than, more careful than.",
      {"This one is stronger than that one.", "He is more careful than his brother.",
       "The city is bigger than I thought."}};
  static const KindText kSpelling{
      "Spelling error",
      "A word here looks mistyped: as written it is no English word, or one that cannot stand "
      "here (an goes only before a vowel sound, so before a verb the word meant is most likely "
      "and), and the word meant is a letter away.",
      {"The government spent more on science.", "He came and said hello.", "I don't know why."}};
  switch (kind) {
    case ErrorKind::kAgreement:
      return kAgreement;
    case ErrorKind::kVerbForm:
      return kVerbForm;
    case ErrorKind::kNounNumber:
      return kNounNumber;
    case ErrorKind::kArticle:
      return kArticle;
    case ErrorKind::kMissingArticle:
      return kMissingArticle;
    case ErrorKind::kMissingWord:
      return kMissingWord;
    case ErrorKind::kRepeatedWord:
      return kRepeatedWord;
    case ErrorKind::kComparative:
      return kComparative;
    // kSpelling and any value the switch does not list both fall through to the final return.
    case ErrorKind::kSpelling:
      break;
  }
  return kSpelling;
}

// The answer for a sentence the parser could not link whole and no correction fixed: where the
// trouble may be, and no structure named. nullopt when only punctuation was left unlinked.
std::optional<domain::GrammarResult> unsure(const parser::Parse& parse) {
  std::string where;
  bool words = false;
  // Unlinked words are quoted with single spaces between them: "he" and "go" give “he go”. words
  // becomes true once any of them holds a letter, so a lone unlinked comma yields nullopt.
  for (const auto& w : parse.Unlinked()) {
    where += (where.empty() ? "\u201C" : " ") + w;
    words = words || std::any_of(w.begin(), w.end(), [](char c) {
              return std::isalpha(static_cast<unsigned char>(c)) != 0;
            });
  }
  if (!words) {
    return std::nullopt;
  }
  where += "\u201D";
  return domain::GrammarResult{
      "Possible error",
      "This sentence may hold an error near " + where +
          ": these words do not fit into the rest of the sentence as it stands. Check the verb "
          "forms, the articles and the word order there; the sentence's structure is not named "
          "until it reads whole.",
      std::nullopt};
}

}  // namespace

domain::GrammarResult Analyze(std::string_view sentence) {
  return Analyze(sentence, &parser::English());
}

domain::GrammarResult Analyze(std::string_view sentence, const parser::Parser* parser) {
  // Mistyped words are put right first, so that what follows reads the sentence meant.
  std::optional<Correction> spelled;
  // With no parser, or one whose dictionary is unavailable, spelled stays empty and nothing is
  // respelled.
  if (parser != nullptr && parser->Available()) {
    spelled = Spelling(parser::Ascii(WrittenForm(sentence)), *parser);
  }
  if (spelled) {
    // sentence now views the text held in spelled, so spelled must not be reset or reassigned
    // while sentence is in use.
    sentence = spelled->sentence;
  }
  // The explanation reads "Correct: " plus the corrected sentence plus the kind's reason.
  auto corrected = [](ErrorKind kind, const std::string& text) {
    const KindText& kind_text = kindText(kind);
    return domain::GrammarResult{kind_text.name, "Correct: " + text + " " + kind_text.why,
                                 kind_text.examples};
  };

  std::string written = WrittenForm(sentence);
  std::optional<base::Result<parser::Parse>> parse;
  // The parse is made at most once, on first need, and shared by RuleError and the correctors. A
  // missing parser or a failed run both give nullptr.
  auto parsed = [&]() -> const parser::Parse* {
    if (!parse) {
      parse = parser != nullptr ? parser->Run(written)
                                : base::Result<parser::Parse>(base::Error("no parser"));
    }
    return *parse ? &**parse : nullptr;
  };
  auto parsesWhole = [&] {
    const auto* p = parsed();
    return p != nullptr && p->Complete();
  };
  auto tags = [&](std::string_view word) {
    return parser != nullptr ? parser->Tags(word) : std::vector<std::string>{};
  };
  // RuleError may call parsesWhole and so trigger the parse itself.
  if (auto error = RuleError(sentence, parsesWhole, tags)) {
    return *std::move(error);
  }
  // p is non-null only when parser is, so the *parser dereferences below are valid.
  if (const auto* p = parsed(); p != nullptr) {
    std::string ascii = parser::Ascii(written);
    auto fix = NounNumber(ascii, p, *parser);
    if (!fix) {
      fix = DoubleComparative(ascii, *parser);
    }
    if (!fix) {
      fix = ThereIsPlural(ascii, *parser);
    }
    // Correct's edit search runs only when the parse leaves some word unlinked.
    if (!fix && !p->Complete()) {
      fix = Correct(ascii, *p, *parser);
    }
    if (fix) {
      // Only the first edit's kind names the error; the sentence shown carries every edit,
      // including earlier spelling fixes, since the correctors read the respelled text.
      return corrected(fix->edits.front().kind, fix->sentence);
    }
    if (spelled) {
      return corrected(spelled->edits.front().kind, spelled->sentence);
    }
    // unsure is consulted only for a parse that is not whole; it yields nothing when only
    // punctuation is unlinked.
    if (auto answer = !p->Complete() ? unsure(*p) : std::nullopt) {
      return *std::move(answer);
    }
  }
  // Reached only when no parse exists, since the block above already returns a spelling correction
  // whenever a parse was made.
  if (spelled) {
    return corrected(spelled->edits.front().kind, spelled->sentence);
  }
  // Structure rules read the respelled sentence, so a fixed typo cannot hide a structure.
  if (auto structure = RuleStructure(sentence)) {
    return *std::move(structure);
  }
  return domain::GrammarResult{
      "Simple sentence",
      "No particular structure stands out: this reads as a simple sentence, a subject and a "
      "verb in the present or past simple with its objects and modifiers.",
      std::vector<std::string>{"She works in a bank.", "We visited Rome last year.",
                               "The children play in the garden."}};
}

}  // namespace kivod::grammar
