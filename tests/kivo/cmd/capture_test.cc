/*
 * Checks previewLine, which shows captured text on one line: the kind, the tags as lowercased
 * slash paths, two spaces, then the body without its tags. Line breaks become spaces, and text
 * past 60 characters is cut and ends in an ellipsis.
 */
#include <gtest/gtest.h>

#include "cmd/cmd.h"
#include "output/output.h"

namespace cmd {
namespace {

TEST(Capture, PreviewLineShowsKindPathsAndAShortBody) {
  const bool saved = output::ColorOn;
  output::ColorOn = false;
  struct Case {
    std::string text;
    std::string line;
  };
  const std::string hundred(100, 'x');
  const Case cases[] = {
      {"call Anna #t #home", "todo #home  call Anna"},
      {"#t:shop eggs", "todo #todo/shop  eggs"},
      {"#work", "note #work  "},
      {"serendipity", "word  serendipity"},
      {"plan #Work:Proj #a/b the launch party", "note #work/proj #a/b  plan the launch party"},
      {hundred, "word  " + std::string(60, 'x') + "…"},
      {"first line\n\nthird line of it", "note  first line  third line of it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(previewLine(c.text), c.line);
  }
  // Colour is a global switch, so the saved value is put back at the end for the tests that
  // follow.
  output::ColorOn = true;
  EXPECT_EQ(previewLine("eggs #t #home"),
            "\x1b[1mtodo\x1b[0m \x1b[36m#home\x1b[0m  \x1b[2meggs\x1b[0m");
  output::ColorOn = saved;
}

}  // namespace
}  // namespace cmd
