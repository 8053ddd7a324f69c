#include "capture/parse.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace capture {
namespace {

using Paths = std::vector<std::vector<std::string>>;

TEST(Capture, ParseCaptureSplitsKindPathsAndBody) {
  struct Case {
    std::string_view text;
    std::string_view kind;
    Paths paths;
    std::string_view body;
  };
  const Case cases[] = {
      {"", "", {}, ""},
      {"buy milk", "", {}, "buy milk"},
      {"Buy milk #t #home", "todo", {{"home"}}, "Buy milk"},
      {"call Anna #t #work:proj", "todo", {{"work", "proj"}}, "call Anna"},
      {"#w:english serendipity", "word", {{"word", "english"}}, "serendipity"},
      {"#t:shop eggs", "todo", {{"todo", "shop"}}, "eggs"},
      {"#T:Shop", "todo", {{"todo", "shop"}}, ""},  // kind words are matched after lower-casing
      {"#Work:Proj plan", "", {{"work", "proj"}}, "plan"},
      {"#a::b", "", {{"a", "b"}}, ""},
      {"#a:b:", "", {{"a", "b"}}, ""},
      {"#work/proj", "", {{"work/proj"}}, ""},  // a slash does not split
      {"#my_tag-2 x", "", {{"my_tag-2"}}, "x"},
      {"#todo-list x", "", {{"todo-list"}}, "x"},  // a longer word is no kind word
      {"#t/x", "", {{"t/x"}}, ""},
      {"#t", "todo", {}, ""},
      {"#t:", "todo", {}, ""},
      {"#work", "", {{"work"}}, ""},
      {"#t buy bread #w", "word", {}, "buy bread"},  // a later kind hashtag wins
      {"#g:verbs #todo x", "todo", {{"grammar", "verbs"}}, "x"},
      {"#home a #home", "", {{"home"}, {"home"}}, "a"},  // duplicates stay
      // What is no hashtag stays in the body.
      {"a#b", "", {}, "a#b"},
      {"#1st", "", {}, "#1st"},
      {"# heading", "", {}, "# heading"},
      {"end #", "", {}, "end #"},
      {"#_x", "", {}, "#_x"},
      {"C# and F#", "", {}, "C# and F#"},
      {"call\u00a0#x", "", {}, "call\u00a0#x"},  // no-break space is not ASCII white space
      // A hashtag ends at the first character outside letters, digits and "_/:-".
      {"see #home.", "", {{"home"}}, "see."},
      {"(#home)", "", {}, "(#home)"},
      {"#home, then", "", {{"home"}}, ", then"},
      {"#café au lait", "", {{"caf"}}, "é au lait"},
      // One white-space character before each hashtag belongs to it.
      {"#a #b", "", {{"a"}, {"b"}}, ""},
      {"x #a #b y", "", {{"a"}, {"b"}}, "x y"},
      {"#a#b", "", {{"a"}}, "#b"},  // the second "#" follows no white space
      {"x #a#b", "", {{"a"}}, "x#b"},
      {"a  #b c", "", {{"b"}}, "a c"},
      // A hashtag at the start of a line joins that line to the previous one.
      {"line one\n#x line two", "", {{"x"}}, "line one line two"},
      {"line one\r\n#x line two", "", {{"x"}}, "line one line two"},
      {"a\n\n#x b", "", {{"x"}}, "a\nb"},  // here it takes the blank line's newline
      {"text #t\n#home", "todo", {{"home"}}, "text"},
      // White space.
      {"a\t\tb   c", "", {}, "a b c"},
      {"a \t\r\f b", "", {}, "a b"},
      {"a \v b", "", {}, "a \v b"},  // a vertical tab is not ASCII white space here
      {"para one\n\n\npara two", "", {}, "para one\n\n\npara two"},
      {"para one  \n \t \n\t para two", "", {}, "para one\n\npara two"},
      {"\n\n  hello  \n\n", "", {}, "hello"},
      {"one\r\ntwo\r\n\r\nthree\r\n", "", {}, "one\ntwo\n\nthree"},
      {"\u3000wide\u00a0space\u3000", "", {}, "wide\u00a0space"},  // Unicode trim, no collapse
      // Invalid UTF-8 passes through untouched.
      {"\xff #x \xfe\xc3", "", {{"x"}}, "\xff \xfe\xc3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    const Parsed got = ParseCapture(c.text);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.paths, c.paths);
    EXPECT_EQ(got.body, c.body);
  }
}

TEST(Capture, EveryKindWordNamesItsKind) {
  struct Case {
    std::string_view word;
    std::string_view kind;
  };
  const Case cases[] = {
      {"w", "word"},        {"word", "word"},  {"words", "word"},      {"n", "note"},
      {"note", "note"},     {"notes", "note"}, {"s", "note"},          {"snippet", "note"},
      {"snippets", "note"}, {"g", "grammar"},  {"grammar", "grammar"}, {"t", "todo"},
      {"todo", "todo"},     {"todos", "todo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const std::string tag = "#" + std::string(c.word);
    const Parsed alone = ParseCapture("x " + tag);
    EXPECT_EQ(alone.kind, c.kind);
    EXPECT_TRUE(alone.paths.empty());
    const Parsed nested = ParseCapture(tag + ":sub x");
    EXPECT_EQ(nested.kind, c.kind);
    EXPECT_EQ(nested.paths, (Paths{{std::string(c.kind), "sub"}}));
  }
}

TEST(Capture, GuessKindTellsWordsFromNotes) {
  struct Case {
    std::string_view body;
    std::string_view want;
  };
  const Case cases[] = {
      {"serendipity", "word"},
      {"take off!", "word"},
      {"(hello)", "word"},
      {"mother-in-law", "word"},
      {"rock'n'roll", "word"},
      {"'tis", "word"},
      {"  give up on  ", "word"},  // three words at most
      {"Hello, world", "word"},    // the comma is edge punctuation
      {"\xffhello\xfe", "word"},   // invalid bytes count as neither letters nor digits
      {"\u00bfhola?", "word"},     // "¿" is edge punctuation
      {"I", "note"},               // one letter is too short
      {"a lot", "note"},
      {"état", "note"},  // letters must be ASCII
      {"covid19", "note"},
      {"x-1", "note"},
      {"one two three four", "note"},
      {"", "note"},
      {" \n\t ", "note"},
      {"?!", "note"},
      {"he\xffllo", "note"},
      {"buy\nmilk", "word"},  // words are split at any white space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.body << '"');
    EXPECT_EQ(GuessKind(c.body), c.want);
  }
}

}  // namespace
}  // namespace capture
