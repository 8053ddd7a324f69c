#include "output/text.h"

#include <gtest/gtest.h>

namespace output {
namespace {

TEST(Text, OneLineText) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"  plain\n\ttext  ", "plain text"},
      {"<p>Hello <b>world</b></p>", "Hello world"},
      {"a <b<i>>c</i> d", "a c d"},                        // nested markup is dropped whole
      {"x > y", "x y"},                                    // a lone ">" is dropped
      {"before <unclosed after", "before"},                // text after a lone "<" is dropped
      {"Tom &amp; Jerry &lt;3", "Tom &amp; Jerry &lt;3"},  // entities stay
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
      {"non\u00a0breaking", "non breaking"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(oneLineText(c.in), c.want);
  }
}

}  // namespace
}  // namespace output
