#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// English sentences through link-grammar: does a sentence parse, and which words does the best
// parse leave unlinked (the words at fault).
namespace kivod::parser {

// The most words (punctuation included) a sentence may have to be parsed.
inline constexpr int kMaxWords = 40;

struct Word {
  std::string text;  // as written in the sentence
  std::string tag;   // the dictionary's subscript: "v" (verb), "v-d" (past form), "n", "a"; or ""
  bool linked = true;
};

struct Link {
  std::string label;  // the link type, e.g. "Ss" (subject), "O" (object), "I" (infinitive)
  size_t left = 0;    // indices into Parse::words
  size_t right = 0;
};

// The best parse of one sentence. The walls (sentence boundaries) are left out of words and
// links.
struct Parse {
  std::vector<Word> words;
  std::vector<Link> links;

  // True when every word is linked: the parser accepts the sentence as it stands.
  bool Complete() const;
  // The words the parse could not link, in sentence order.
  std::vector<std::string> Unlinked() const;
};

// One English dictionary, read on first use (once, whichever thread comes first) and shared by
// every later call. Calls may run on any number of threads at once; the library prints nothing.
class Parser {
 public:
  // dictionary_dir holds the dictionary's files (4.0.dict and its companions).
  explicit Parser(std::string dictionary_dir);
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // True when the dictionary could be read (reads it when not tried yet).
  bool Available() const;

  // The best parse of sentence. Returns an error when the dictionary cannot be read, when the
  // sentence is empty, not ASCII (after typographic quotes) or longer than kMaxWords words, or
  // when the parse runs out of its time.
  base::Result<Parse> Run(std::string_view sentence) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The process's parser over the system's English dictionary (/usr/share/link-grammar/en).
const Parser& English();

}  // namespace kivod::parser
