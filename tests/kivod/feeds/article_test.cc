/*
 * Tests ExtractArticle, which takes a page's HTML and its address and returns the article body as
 * re-serialized HTML plus a plain-text summary. One test checks a stored fixture page end to end.
 * Another walks a table of small pages through the choice of container and summary. The last
 * checks that very deep nesting is refused. Each result is checked for success before its content
 * or summary is read.
 */
#include "kivod/feeds/article.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace kivod::feeds {
namespace {

// Reads a file from the FEEDS_FIXTURES directory whole, in binary so its bytes arrive unchanged.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(FEEDS_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(FeedsArticle, KeepsTheMainTextAndDropsThePageAroundIt) {
  auto got = ExtractArticle(fixture("article.html"), "https://stone.example/posts/wall");
  ASSERT_TRUE(got) << got.error().Message();
  const std::string& html = got->content;
  // Blocks come out separated by a blank line, the relative link is resolved against the page
  // address, and the ampersand is re-escaped.
  EXPECT_NE(html.find("<h1>Building a dry-stone wall</h1>\n\n<p>Start with a "
                      "<a href=\"https://stone.example/guides/footing\">solid footing</a> "
                      "&amp; large stones.</p>\n\n<p>Lay each course"),
            std::string::npos)
      << html;
  // Images are written self-closing, with a source made absolute against the page address.
  EXPECT_NE(html.find("<img src=\"https://stone.example/posts/img/wall.jpg\" alt=\"a wall\" />"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<ul>\n<li>Batter the faces</li>\n<li>Use through-stones</li>\n</ul>"),
            std::string::npos)
      << html;
  // None of these strings from the page around the article may survive anywhere in the kept HTML.
  for (const char* gone :
       {"Home", "Subscribe", "Copyright", "alert", "not text", "color", "Search the site"}) {
    EXPECT_EQ(html.find(gone), std::string::npos) << gone << " in " << html;
  }
  EXPECT_EQ(got->summary, "How to build a wall that lasts.");
}

TEST(FeedsArticle, PrefersArticleThenMainThenTheMostParagraphText) {
  struct Case {
    std::string name;
    std::string html;
    std::string content;
    std::string summary;
  };
  const std::string sidebar =
      "<div><p>A very long sidebar paragraph that has more text than the story itself.</p></div>";
  // The sidebar is longer than the story, so the first two cases show that article and main win
  // over paragraph length. Links keep their text but lose a javascript: target, and a data: image
  // is dropped. A page with only a nav gives empty results, not an error.
  const Case cases[] = {
      {"article", "<body>" + sidebar + "<article><p>Short story.</p></article></body>",
       "<p>Short story.</p>", "Short story."},
      {"main", "<body>" + sidebar + "<main><h2>Title</h2><p>Main text.</p></main></body>",
       "<h2>Title</h2>\n\n<p>Main text.</p>", "Main text."},
      {"paragraphs",
       "<body><div><p>One line.</p></div><div><p>First of two.</p><p>Second of two.</p></div>"
       "</body>",
       "<p>First of two.</p>\n\n<p>Second of two.</p>", "First of two."},
      {"meta description wins",
       "<head><meta name=\"description\" content=\"Said by the page.\"></head>"
       "<body><p>Text &lt;here&gt;</p></body>",
       "<p>Text &lt;here&gt;</p>", "Said by the page."},
      {"links only to the web",
       "<p><a href=\"javascript:alert(1)\">run</a> <a href=\"mailto:a@b.example\">mail</a>"
       "<img src=\"data:image/png;base64,AA\"></p>",
       "<p>run <a href=\"mailto:a@b.example\">mail</a></p>", "run mail"},
      {"nothing", "<body><nav><p>Menu</p></nav></body>", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ExtractArticle(c.html, "https://x.example/");
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->content, c.content);
    EXPECT_EQ(got->summary, c.summary);
  }
}

TEST(FeedsArticle, RefusesAPageNestedTooDeeply) {
  std::string html = "<body>";
  // One hundred thousand unclosed divs; the extractor must fail with this message instead of
  // producing content.
  for (int i = 0; i < 100'000; ++i) {
    html += "<div>";
  }
  auto got = ExtractArticle(html, "https://x.example/");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "the page is nested too deeply to read");
}

}  // namespace
}  // namespace kivod::feeds
