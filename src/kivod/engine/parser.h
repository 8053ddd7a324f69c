#pragma once

#include <future>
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
  size_t start = 0;  // where text begins in Ascii(sentence)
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
  int null_count = 0;  // words the parse leaves unlinked
  float cost = 0;      // the dictionary's cost of the parse: the less, the likelier the reading

  // True when every word is linked: the parser accepts the sentence as it stands.
  bool Complete() const;
  // The words the parse could not link, in sentence order.
  std::vector<std::string> Unlinked() const;
};

// One English dictionary, read on first use (once, whichever thread comes first) and shared by
// every later call. Calls may come from any number of threads at once; the parses themselves
// run on two threads of the parser's own, which bounds the memory the library keeps for each
// thread it has parsed on. The library prints nothing.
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
  // when the parse runs out of its time. A sentence of several clauses (see Clauses) is parsed a
  // clause at a time, each as a sentence of its own, and their parses are joined: the parser
  // tends to leave words of long sentences unlinked that it links in their clauses. Should a
  // clause leave its first or last word unlinked, the whole sentence is parsed too, and read as
  // one when that leaves fewer words unlinked.
  base::Result<Parse> Run(std::string_view sentence) const;

  // The best parse of sentence that leaves at most max_unlinked words unlinked; an error as for
  // Run, and also when no parse links that many. Asking for fewer unlinked words is what makes
  // a parse quick to fail: the parser stops at the bound.
  base::Result<Parse> Run(std::string_view sentence, int max_unlinked) const;

  // The dictionary's subscripts of word as written ("teach" -> {"v"}, "information" ->
  // {"n-u"}, "children" -> {"p"}, "went" -> {"I", "v-d"}), "" for an entry without one; empty
  // when the dictionary does not hold the word or cannot be read.
  std::vector<std::string> Tags(std::string_view word) const;

 private:
  // One parse of the whole sentence, on a parsing thread.
  base::Result<Parse> onWorker(std::string_view sentence, int max_unlinked) const;
  // One parse of the whole sentence, handed to a parsing thread; the caller waits for it.
  std::future<base::Result<Parse>> later(std::string sentence, int max_unlinked) const;
  // One parse of the whole sentence, on the thread that calls it.
  base::Result<Parse> runHere(std::string_view sentence, int max_unlinked) const;

  struct State;
  std::unique_ptr<State> state_;
};

// sentence in the ASCII the dictionary is written in: typographic quotes and apostrophes become
// their ASCII forms, dashes " - ", control characters spaces; "" when anything else outside
// ASCII is left.
std::string Ascii(std::string_view sentence);

// Where each clause of text (ASCII) begins and ends, when text joins clauses with a semicolon or
// with a comma and a coordinating conjunction ("..., but most of them stayed"); the conjunction
// belongs to the clause it opens, the comma or semicolon to neither. The whole text otherwise.
// Run parses such a sentence a clause at a time.
struct Clause {
  size_t begin = 0;
  size_t end = 0;
};
std::vector<Clause> Clauses(std::string_view text);

// The process's parser over the system's English dictionary (/usr/share/link-grammar/en).
const Parser& English();

}  // namespace kivod::parser
