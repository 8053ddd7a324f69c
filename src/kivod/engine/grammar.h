#pragma once

#include <string>
#include <string_view>

#include "domain/lookup.h"

// A small rule set that names the grammatical structure of an English sentence.
namespace kivod::grammar {

// The sentence as the rules see it: ASCII lower case; words (letters, digits, apostrophes)
// separated by single spaces; contractions opened up ("won't" -> "will not", "can't" -> "can
// not", "n't" -> " not", "'re" -> " are", "'ve" -> " have", "'ll" -> " will", "'m" -> " am"),
// except the ambiguous "'s" (is, has, possessive) and "'d" (had, would), which become the words
// "_s" and "_d"; typographic apostrophes as "'"; and " ?" at the end when the sentence ends with
// a question mark.
std::string Normalize(std::string_view sentence);

// The most specific structure that the rules find in sentence, with a short explanation and
// three examples; "Simple sentence" when none applies. Rules are tried from the most specific
// (conditionals, reported speech, passive, perfect and future forms) to the least (modal verbs,
// imperatives, questions); the first that matches wins.
domain::GrammarResult Analyze(std::string_view sentence);

}  // namespace kivod::grammar
