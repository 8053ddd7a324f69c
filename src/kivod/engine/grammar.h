#pragma once

#include <string>
#include <string_view>

#include "domain/lookup.h"
#include "kivod/engine/parser.h"

// A small rule set that names the grammatical structure of an English sentence, or the common
// learner error in it, with a parser to confirm the errors it can see.
namespace kivod::grammar {

// The sentence as the rules see it: ASCII lower case; words (letters, digits, apostrophes)
// separated by single spaces; contractions opened up ("won't" -> "will not", "can't" -> "can
// not", "n't" -> " not", "'re" -> " are", "'ve" -> " have", "'ll" -> " will", "'m" -> " am"),
// except the ambiguous "'s" (is, has, possessive) and "'d" (had, would), which become the words
// "_s" and "_d"; typographic apostrophes as "'"; and " ?" at the end when the sentence ends with
// a question mark.
std::string Normalize(std::string_view sentence);

// The analysis of sentence with the process's English parser (parser::English()).
domain::GrammarResult Analyze(std::string_view sentence);

// The common learner error in sentence, named ("Subject-verb agreement error", ...) with the
// corrected sentence in the explanation ("Correct: She doesn't like apples. ..."); otherwise the
// most specific structure that the rules find, with a short explanation and three examples, or
// "Simple sentence" when none applies. Structure rules are tried from the most specific
// (inverted conditionals, wishes, conditionals, causatives, passive, perfect and future forms)
// to the least (modal verbs, imperatives, questions); the first that matches wins. Errors that
// the parser can see are only named when the sentence does not parse whole; without a parser
// (nullptr, or no dictionary) the rules decide alone.
domain::GrammarResult Analyze(std::string_view sentence, const parser::Parser* parser);

}  // namespace kivod::grammar
