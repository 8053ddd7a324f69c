#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kivod/engine/parser.h"

// Corrections that the parser confirms: for a sentence it cannot link whole, the edits that
// learners' errors call for (a verb's number or form, a noun's number, an article missing or
// too many, a missing to or be, a word typed twice, a comparative, a typed "an" for "and"),
// kept only when the parser then links the
// sentence better.
namespace kivod::grammar {

enum class ErrorKind {
  kAgreement,       // the teacher teach -> teaches, a person who are -> is
  kVerbForm,        // can goes -> go, did went -> go, have went -> gone
  kNounNumber,      // several reason -> reasons, informations -> information
  kArticle,         // share a information -> share information
  kMissingArticle,  // have job -> have a job, without tour guide -> without a tour guide
  kMissingWord,     // want sell -> want to sell, will able -> will be able
  kRepeatedWord,    // the the -> the
  kComparative,     // more stronger -> stronger, bigger that -> bigger than
  kSpelling,        // fatalist an say -> fatalist and say
};

// One word replaced, dropped, or given a word before it.
struct Edit {
  size_t at = 0;     // index of the token replaced or dropped
  std::string with;  // the new word, or a word put in and the word ("a job", "to sell"); ""
                     // drops the token
  ErrorKind kind = ErrorKind::kAgreement;
};

struct Correction {
  std::string sentence;     // the sentence with every edit made
  std::vector<Edit> edits;  // in the order they were found, the surest first
};

// What each word that an edit gets linked, or puts in, may add to the parse's cost: words left
// unlinked cost nothing, so a parse that links more of the sentence costs a little more.
inline constexpr float kSlack = 1.0F;
// Most parses that one correction of a sentence of up to kShortSentence words may ask for; a
// longer sentence, whose every parse costs more, gets proportionally fewer (at least
// kMinCandidateParses). What keeps a long sentence quick.
inline constexpr int kMaxCandidateParses = 12;
inline constexpr int kMinCandidateParses = 4;
inline constexpr int kShortSentence = 15;
// Most words a parse may leave unlinked for a correction to be looked for: more, and the
// sentence is too far from one the parser knows for an edit or three to mend it.
inline constexpr int kMaxUnlinked = 3;
// Most edits one correction makes.
inline constexpr size_t kMaxEdits = 3;

// The smallest set of edits found that makes the parser link sentence (ASCII, as Ascii gives
// it) whole; nullopt when parse (its parse) is complete, leaves more than kMaxUnlinked words
// unlinked, or no set of kMaxEdits edits does it. Edits are tried near the words the parse left
// unlinked, one at a time: each kept edit links more words at no more than kSlack of cost per
// word, the one with the fewest words left unlinked, then the lowest cost, before the next is
// looked for.
std::optional<Correction> Correct(std::string_view sentence, const parser::Parse& parse,
                                  const parser::Parser& parser);

// sentence (ASCII) with each word the dictionary does not hold replaced by the one word it holds
// that is a typing slip away (a letter dropped, added, changed, or two swapped: "goverment" ->
// "government"), and negatives typed without their apostrophe given one ("dont" -> "don't");
// nullopt when there is nothing to change. Names, words with capitals or digits, words of fewer
// than four letters and words with several near neighbours are left as written.
std::optional<Correction> Spelling(std::string_view sentence, const parser::Parser& parser);

// sentence (ASCII) with its nouns in the number their quantifier asks for (several reason ->
// reasons, two brother -> brothers) and without a plural that an uncountable noun does not have
// (informations -> information); nullopt when there is nothing to change. The parser lets a
// noun's number pass, so this goes by the dictionary's word classes alone.
// parse, when there is one, tells which words are read as verbs ("both work hard").
std::optional<Correction> NounNumber(std::string_view sentence, const parser::Parse* parse,
                                     const parser::Parser& parser);

// sentence (ASCII) with "there is" and "there was" made plural before a plural noun ("there is
// editors" -> "there are editors"); nullopt when there is nothing to change. The parser lets the
// pair pass.
std::optional<Correction> ThereIsPlural(std::string_view sentence, const parser::Parser& parser);

// sentence (ASCII) with "more" or "most" dropped before an adjective that is already
// comparative or superlative (more stronger, most biggest); nullopt when there is none. The
// parser accepts both words, so this goes by the dictionary's word classes alone.
std::optional<Correction> DoubleComparative(std::string_view sentence,
                                            const parser::Parser& parser);

}  // namespace kivod::grammar
