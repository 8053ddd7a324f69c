#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace capture {

// The kind of an entry: "note", "word", "grammar" or "todo".
using Kind = std::string;

// What a capture text says: its tag paths, the kind its hashtags named and the remaining text.
struct Parsed {
  // Tag paths in order of appearance, duplicates included; each is a non-empty list of non-empty
  // lower-case words, outermost tag first.
  std::vector<std::vector<std::string>> paths;
  // Empty when no hashtag named a kind; otherwise the kind of the last one that did.
  Kind kind;
  // The text without its hashtags, blank runs collapsed to single spaces and every line trimmed.
  std::string body;
};

// Takes the hashtags out of a capture text. A hashtag is "#" at the start of the text or after
// one ASCII white-space character (which goes with it), an ASCII letter, then ASCII letters,
// digits and "_/:-". Its text, lower-cased and split at ":", is a tag path; a first word such as
// "t" or "words" names the kind and is replaced by the kind's name ("#t:shop" gives the kind
// "todo" and the path todo, shop; "#t" alone gives no path). A hashtag at the start of a line
// joins that line to the previous one.
Parsed ParseCapture(std::string_view text);

// "word" when the body is one to three words, each (without the characters other than letters
// and digits at its ends) an ASCII letter followed by at least one ASCII letter, "'" or "-";
// otherwise "note".
Kind GuessKind(std::string_view body);

}  // namespace capture
