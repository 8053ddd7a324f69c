#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/lookup.h"

// The grammar check's two rule tables: the structures a sentence is named after, and the learner
// errors that patterns find, most of them where the parser cannot see them.
namespace kivod::grammar {

// The most specific structure that the rules find in sentence, from the inverted conditionals
// to the questions; nullopt when none applies.
std::optional<domain::GrammarResult> RuleStructure(std::string_view sentence);

// The dictionary's subscripts of a word (see parser::Parser::Tags); empty when unknown.
using TagsFn = std::function<std::vector<std::string>(std::string_view)>;

// The learner error that the rules find in sentence, named, with every rule's correction
// applied ("Correct: She doesn't like apples. ..."); nullopt when none. parses_whole tells
// whether the parser links the sentence whole; it is asked only for the errors the parser can
// see, which are named only when it does not. tags tells which words a or an may stand before:
// a word the dictionary holds only as something else (a verb, a pronoun such as everything)
// or only as an uncountable noun is left for the parser to judge.
std::optional<domain::GrammarResult> RuleError(std::string_view sentence,
                                               const std::function<bool()>& parses_whole,
                                               const TagsFn& tags);

// Whether every {name} in text (a brace before a lower-case letter) names a placeholder that
// known accepts; a brace before anything else is a regular expression's count ("\\w{2,}").
// For the tables' static_asserts.
template <class Known>
constexpr bool NamesKnownPlaceholders(std::string_view text, Known known) {
  for (size_t open = text.find('{'); open != std::string_view::npos;
       open = text.find('{', open + 1)) {
    if (open + 1 < text.size() && text[open + 1] >= 'a' && text[open + 1] <= 'z') {
      size_t close = text.find('}', open);
      if (close == std::string_view::npos || !known(text.substr(open + 1, close - open - 1))) {
        return false;
      }
    }
  }
  return true;
}

// The indefinite article before word: "an" before a vowel sound (an hour, an idea), "a" before
// any other or when the spelling does not tell.
std::string_view IndefiniteArticle(std::string_view word);

// The sentence as written, with ASCII apostrophes and no surrounding white space.
std::string WrittenForm(std::string_view sentence);

}  // namespace kivod::grammar
