/*
 * Checks the renderers for knowledge pages and search hits: the first-line teaser of a body, the
 * page list, the search-match list and the single-page view. Each rendering test runs once with
 * the global ColorOn switch off, comparing exact plain text, and once with it on, comparing the
 * escape-wrapped form. The last test passes service-supplied titles, bodies, excerpts and tag
 * slugs through all three renderers. Each of them carries a control sequence, and the test checks
 * that none of it survives as raw escape or bell bytes.
 */
#include "output/knowledge.h"

#include <gtest/gtest.h>

#include "output/output.h"

namespace output {
namespace {

// Colour on or off for the life of the guard.
class ColorGuard {
 public:
  // Reads the current global in the initializer before overwriting it, so nested guards unwind in
  // reverse and each restores the value it found.
  explicit ColorGuard(bool on) : saved_(ColorOn) { ColorOn = on; }
  ~ColorGuard() { ColorOn = saved_; }

 private:
  bool saved_;
};

// The tags optional is engaged only when slugs are given, so passing none leaves it empty and
// reaches the unattached branch rather than an empty tag list.
domain::KnowledgeDoc page(int64_t id, std::string title, std::string body,
                          std::vector<std::string> slugs = {}) {
  domain::KnowledgeDoc d;
  d.id = id;
  d.title = std::move(title);
  d.body = std::move(body);
  if (!slugs.empty()) {
    d.tags.emplace();
    for (auto& s : slugs) {
      domain::Tag t;
      t.slug = std::move(s);
      d.tags->push_back(std::move(t));
    }
  }
  return d;
}

domain::KnowledgeHit hit(int64_t id, std::string title, std::string excerpt,
                         std::vector<std::string> tags = {}) {
  return {id, std::move(title), std::move(excerpt), std::move(tags)};
}

TEST(Knowledge, BodyFirstLine) {
  // Exactly the 76 code-point limit; one more character forces a cut.
  const std::string c76(76, 'x');
  struct Case {
    const char* name;
    std::string body, want;
  };
  // A cut keeps 76 code points and appends an ellipsis. For example, 78 code points of input (20
  // a, 57 e, a two-byte é) become 20 a, 56 e and the ellipsis. The last case is 77 bytes but only
  // 76 code points, so it stays whole.
  const Case cases[] = {
      {"empty", "", ""},
      {"blank", " \n\t\n ", ""},
      {"trimmed before and after the cut", "\n\n  lead line  \nsecond", "lead line"},
      {"carriage return", "dos line\r\nnext", "dos line"},
      {"76 kept whole", c76 + "\nmore", c76},
      {"77 cut to 76", c76 + "y", c76 + "…"},
      {"counted in code points", std::string(20, 'a') + std::string(57, 'e') + "é",
       std::string(20, 'a') + std::string(56, 'e') + "…"},
      {"76 with accents kept whole", std::string(75, 'a') + "é", std::string(75, 'a') + "é"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bodyFirstLine(c.body), c.want);
  }
}

TEST(Knowledge, ListShowsSizeAttachmentAndFirstLine) {
  // The chars figure is the length of the whole raw body. Page 12 has two leading spaces, 16
  // characters, a newline and 9 more, giving 28. Page 4 is a newline plus 24 characters, giving
  // 25. A page with an empty body gets no first-line row.
  const std::vector<domain::KnowledgeDoc> pages = {
      page(12, "Style guide", "  Use short words.\nAnd more.", {"writing", "work/docs"}),
      page(3, "Loose", "", {}),
      page(4, "Blank lead", "\nfirst line after a blank"),
  };
  {
    ColorGuard off(false);
    EXPECT_EQ(KnowledgeList(pages),
              "#12  Style guide\n"
              "     28 chars  ·  → #writing #work/docs\n"
              "     Use short words.\n"
              "\n"
              "#3  Loose\n"
              "     0 chars  ·  unattached (searchable only)\n"
              "\n"
              "#4  Blank lead\n"
              "     25 chars  ·  unattached (searchable only)\n"
              "     first line after a blank\n"
              "\n");
    EXPECT_EQ(KnowledgeList({}), "");
  }
  ColorGuard on(true);
  // With colour on, each part is styled on its own and the five-space indents stay outside the
  // styling.
  EXPECT_EQ(KnowledgeList({pages[0]}),
            "\x1b[2m#12\x1b[0m  \x1b[1mStyle guide\x1b[0m\n"
            "     \x1b[2m28 chars  ·  → #writing #work/docs\x1b[0m\n"
            "     \x1b[2mUse short words.\x1b[0m\n"
            "\n");
}

TEST(Knowledge, MatchesWrapTheExcerptToTheWidthLessSix) {
  const std::vector<domain::KnowledgeHit> hits = {
      hit(5, "Deploy notes", "one two three four five six", {"ops", "work"}),
      hit(6, "Bare", ""),
  };
  {
    // "one two three" is 13 code points; adding " four" would make 18, past 14, so the second row
    // starts there. Hit 6 has no excerpt, so its excerpt row is only the indent.
    ColorGuard off(false);
    // Width 20: the excerpt is wrapped to 14 code points.
    EXPECT_EQ(KnowledgeMatches(hits, 20),
              "#5  Deploy notes  #ops #work\n"
              "     one two three\n"
              "     four five six\n"
              "\n"
              "#6  Bare\n"
              "     \n"
              "\n");
  }
  ColorGuard on(true);
  // At width 80 the whole excerpt fits on one row; the tags take the Cyan helper's styling and the
  // excerpt none.
  EXPECT_EQ(KnowledgeMatches({hits[0]}, 80),
            "\x1b[2m#5\x1b[0m  \x1b[1mDeploy notes\x1b[0m  \x1b[36m#ops #work\x1b[0m\n"
            "     one two three four five six\n"
            "\n");
}

TEST(Knowledge, ShowPutsTheTitleFirstAndWrapsTheBody) {
  {
    ColorGuard off(false);
    // Width 11 fits "alpha beta" (10) but not " gamma" after it (16), so the body wraps at the
    // full width given, and the blank line between paragraphs is kept.
    EXPECT_EQ(KnowledgeShow(page(7, "Recipe", "alpha beta gamma\n\ndelta", {"food"}), 11),
              "Recipe  #7\n"
              "feeds #food\n"
              "\n"
              "alpha beta\n"
              "gamma\n"
              "\n"
              "delta\n");
    EXPECT_EQ(KnowledgeShow(page(8, "Alone", "text"), 80),
              "Alone  #8\n"
              "not attached to a tag — reachable through search only\n"
              "\n"
              "text\n");
  }
  ColorGuard on(true);
  EXPECT_EQ(KnowledgeShow(page(7, "R", "b", {"a", "b"}), 80),
            "\x1b[1mR\x1b[0m  \x1b[2m#7\x1b[0m\n"
            "\x1b[2mfeeds\x1b[0m \x1b[36m#a #b\x1b[0m\n"
            "\n"
            "b\n");
  // An empty body still yields its own empty line after the blank separator, so the output ends in
  // two newlines.
  EXPECT_EQ(KnowledgeShow(page(8, "R", ""), 80),
            "\x1b[1mR\x1b[0m  \x1b[2m#8\x1b[0m\n"
            "\x1b[2mnot attached to a tag — reachable through search only\x1b[0m\n"
            "\n"
            "\n");
}

// Nothing the service sends reaches the terminal as a control sequence.
TEST(Knowledge, ServiceTextIsShownNotObeyed) {
  ColorGuard off(false);
  // Each field carries an escape-introduced sequence ended by a bell. In the output both
  // characters must appear in caret form instead of as raw bytes.
  const std::string esc = "\x1b]0;owned\a";
  const domain::KnowledgeDoc d = page(1, "T" + esc, "B" + esc, {"s" + esc});
  const domain::KnowledgeHit h = hit(1, "T" + esc, "E" + esc, {"s" + esc});
  for (const Styled& styled :
       {KnowledgeList({d}), KnowledgeShow(d, 80), KnowledgeMatches({h}, 80)}) {
    const std::string& out = styled.Bytes();
    SCOPED_TRACE(out);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(out.find('\a'), std::string::npos);
    EXPECT_NE(out.find("^[]0;owned^G"), std::string::npos);
  }
}

}  // namespace
}  // namespace output
