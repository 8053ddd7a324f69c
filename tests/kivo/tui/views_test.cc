/*
 * Renders whole Browser screens as plain text and compares them line by line. It covers the list,
 * the detail view, headers with their count and status note, footers with the hints each
 * capability adds, and the width left for titles. Each test builds a Browser over a stack source,
 * sets the window size through Update and then writes the state directly, so no fetch runs. The
 * last tests check that text from the source reaches the screen only in escaped form, and that
 * colour adds nothing but SGR sequences around the same characters.
 */
#include "tui/views.h"

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "screen/style.h"
#include "tui/browser.h"

namespace tui {
namespace {

// src as the browser holds it, without taking it over.
std::shared_ptr<Source> borrow(Source& src) {
  // The no-op deleter lets the Browser's shared_ptr point at a stack object without deleting it,
  // so src must outlive the Browser.
  return std::shared_ptr<Source>(&src, [](Source*) {});
}

class Plain : public Source {
 public:
  std::vector<Item> Cached() override { return {}; }
  base::Result<std::string> Detail(const base::Context&, int64_t) override { return std::string(); }
  base::Result<Page> Fetch(const base::Context&, int, int) override { return Page{}; }
  std::string Name() const override { return "Todos"; }
  void Save(const std::vector<Item>&) override {}
};

// Deleter, Opener and Toggler each add a hint to the footer. Full has all three and Plain has
// none, so comparing their footers shows each hint.
class Full : public Plain, public Deleter, public Opener, public Toggler {
 public:
  base::Status Delete(const base::Context&, const Item&) override { return {}; }
  std::string URL(const Item&) const override { return ""; }
  base::Result<Item> Toggle(const base::Context&, const Item& item) override { return item; }
};

class ViewsTest : public ::testing::Test {
 protected:
  // The colour profile is process-wide. Setting it to None makes View emit no styling, so screens
  // compare as plain text.
  void SetUp() override { screen::SetProfile(screen::Profile::None); }
};

Item item(int64_t id, std::string title) {
  Item it;
  it.ID = id;
  it.Ref = "#" + std::to_string(id);
  it.Title = std::move(title);
  return it;
}

std::vector<Item> sample() {
  Item a = item(1, "buy milk");
  a.Meta = "3d";
  a.Tags = {"home", "shop"};
  a.Fav = true;
  Item b = item(2, "call the plumber about the kitchen sink that has been dripping all week");
  b.Done = true;
  Item c = item(3, "read");
  c.Sub = "a long note under the title\nwith a line feed";
  return {a, b, c};
}

// The size message is sent first so the view lays out at width × height. loading is cleared so the
// rows show instead of the loading note.
Browser browser(Source& src, int width, int height) {
  Browser b(borrow(src));
  b.Update(screen::Msg(screen::WindowSizeMsg{width, height}));
  b.state().items = sample();
  b.state().total = 3;
  b.state().loading = false;
  return b;
}

// Joins the lines with line feeds and adds no trailing one, matching what View returns.
std::string screenOf(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0)
      out += '\n';
    out += lines[i];
  }
  return out;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

// left and right on one line of width − 1 columns.
std::string apart(const std::string& left, const std::string& right, int width) {
  // Widths are display columns from screen::Width. The call expects left and right to fit together
  // within width − 1 columns, with the gap filled by spaces.
  return left + std::string(width - 1 - screen::Width(left) - screen::Width(right), ' ') + right;
}

// "o browser", "space done" and "d delete" appear because Full implements Opener, Toggler and
// Deleter.
const char* const kFullFooter =
    "  ↑↓ move   enter open   o browser   space done   / filter   r refresh   q quit   d delete";

TEST_F(ViewsTest, ListAt80x24) {
  Full src;
  Browser b = browser(src, 80, 24);
  // The cursor row starts with ▌. The favourite shows ★ after its meta, and its tags sit at the
  // right edge as #tag. A done item gets ✓. A note is folded onto one line and indented four
  // columns.
  std::vector<std::string> want = {
      "Todos  3",
      repeat("─", 80),
      apart("▌ buy milk  3d ★", "#home #shop", 80),
      "",
      "  ✓ call the plumber about the kitchen sink that has been dripping all week",
      "",
      "  read",
      "    a long note under the title with a line feed",
      "",
  };
  // The title line, the rule and rowsVisible(24) = 20 body lines make 22 lines. The unused body
  // lines are blank, and the footer follows as the 23rd line.
  want.resize(22);
  want.push_back(kFullFooter);
  EXPECT_EQ(b.View(), screenOf(want));
}

TEST_F(ViewsTest, ListAndDetailAt30Columns) {
  Full src;
  Browser b = browser(src, 30, 12);
  b.state().cursor = 1;
  // At 30 columns the tags no longer fit at the right edge, so they follow two spaces after ★. The
  // selected title is cut with …, and the note wraps at textWidth(30) − 4 = 22 columns.
  EXPECT_EQ(b.View(), screenOf({
                          "Todos  3",
                          repeat("─", 30),
                          "  buy milk  3d ★  #home #shop",
                          "",
                          "▌ ✓ call the plumber about …",
                          "",
                          "  read",
                          "    a long note under the",
                          "    title with a line feed",
                          "",
                          kFullFooter,
                      }));

  // Mode 1 is the detail view. Its header shows the whole title without clipping, and with no
  // detail text yet the body shows the spinner's first frame.
  b.state().mode = 1;
  EXPECT_EQ(b.View(), screenOf({
                          "call the plumber about the kitchen sink that has been dripping all week",
                          repeat("─", 30),
                          "",
                          " ⠋ loading…",
                          "",
                          "",
                          "",
                          "",
                          "",
                          "",
                          "  esc back   ↑↓ move   o open in browser   q quit",
                      }));

  b.state().cursor = 0;
  b.state().detail = "first line\n    an indented line that goes on and on\n\nlast";
  Plain plain;
  Browser p = browser(plain, 30, 12);
  p.state().mode = 1;
  p.state().detail = b.state().detail;
  // Plain has no Opener, so the footer loses "o open in browser", and the header puts Ref at the
  // right edge. Detail lines get a one-space margin. wrapLine keeps their indentation and hangs
  // continuations two columns further. A blank line becomes the margin alone.
  EXPECT_EQ(p.View(), screenOf({
                          apart("buy milk ★ #home #shop", "#1", 30),
                          repeat("─", 30),
                          "",
                          " first line",
                          "     an indented line that",
                          "       goes on and on",
                          " ",
                          " last",
                          "",
                          "",
                          "  esc back   ↑↓ move   q quit",
                      }));
}

TEST_F(ViewsTest, TwoLineTerminalKeepsOneBodyLineAndTheFooter) {
  Plain src;
  // With height 2 only the title line and the footer remain. Plain's footer lacks the o, space and
  // d hints.
  Browser b = browser(src, 80, 2);
  EXPECT_EQ(b.View(),
            screenOf({"Todos  3", "  ↑↓ move   enter open   / filter   r refresh   q quit"}));
}

TEST_F(ViewsTest, EmptyListNotes) {
  struct Case {
    bool loading;
    std::string filter;
    std::string want;
  };
  // Loading wins over an active filter. With a filter and nothing loading, the note quotes the
  // filter between curly quotes.
  const Case cases[] = {
      {true, "", "  loading…"},
      {true, "zz", "  loading…"},
      {false, "zz", "  nothing matches “zz”"},
      {false, "", "  nothing here yet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    Plain src;
    Browser b(borrow(src));
    b.state().loading = c.loading;
    b.state().filter = c.filter;
    const std::string view = b.View();
    // No size message was sent and there are no items, so the note must follow a blank line and
    // end its own line.
    EXPECT_NE(view.find("\n\n" + c.want + "\n"), std::string::npos) << view;
  }
}

TEST_F(ViewsTest, HeaderCountAndStatusNote) {
  struct Case {
    const char* name;
    int held;
    int64_t total;
    std::string filter;
    bool filtering;
    bool loading;
    bool stale;
    std::string err;
    std::string flash;
    std::string want;
  };
  // Count: "held of total" when fewer items are held than exist; "shown of held" whenever a filter
  // is set; nothing at all with no items. Note: the first line of err with ✗ beats loading, which
  // beats flash. Loading while stale reads "refreshing". Flash beats the offline note. The filter
  // prompt comes first, two spaces before the note. A note too wide for the line is left out.
  const Case cases[] = {
      {"nothing", 0, 0, "", false, false, false, "", "", "Todos"},
      {"part held", 100, 250, "", false, false, false, "", "", "Todos  100 of 250"},
      {"all held", 250, 250, "", false, false, false, "", "", "Todos  250"},
      {"filtered", 40, 40, "row 1", false, false, false, "", "",
       apart("Todos  11 of 40", "/row 1", 80)},
      {"filter entry", 3, 3, "ro", true, false, false, "", "", apart("Todos  3 of 3", "/ro▏", 80)},
      {"failure beats flash", 3, 3, "", false, true, true, "down\nmore", "note",
       apart("Todos  3", "✗ down", 80)},
      {"loading beats flash", 3, 3, "", false, true, false, "", "note",
       apart("Todos  3", "⠋ loading", 80)},
      {"refreshing", 3, 3, "", false, true, true, "", "",
       apart("Todos  3", "⠋ refreshing (showing last known)", 80)},
      {"flash", 3, 3, "", false, false, true, "", "opened in your browser",
       apart("Todos  3", "opened in your browser", 80)},
      {"offline", 3, 3, "", false, false, true, "", "",
       apart("Todos  3", "offline — showing last known", 80)},
      {"prompt and note", 3, 3, "x", false, false, true, "", "",
       apart("Todos  0 of 3", "/x  offline — showing last known", 80)},
      {"note too wide", 3, 3, "", false, false, false, std::string(80, 'e'), "", "Todos  3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plain src;
    Browser b(borrow(src));
    // Rows are titled "row 0" onward, so filter "row 1" matches "row 1" and "row 10" to "row 19":
    // 11 of the 40.
    for (int i = 0; i < c.held; ++i) {
      Item it;
      it.ID = i + 1;
      it.Title = "row " + std::to_string(i);
      b.state().items.push_back(it);
    }
    b.state().total = c.total;
    b.state().filter = c.filter;
    b.state().filtering = c.filtering;
    b.state().loading = c.loading;
    b.state().stale = c.stale;
    b.state().err = c.err;
    b.state().flash = c.flash;
    // Header takes the number of visible rows and returns lines; [0] is the title line.
    EXPECT_EQ(Header(b, b.visibleRows().size())[0], c.want);
  }
}

TEST_F(ViewsTest, Footers) {
  Full full;
  Browser b = browser(full, 80, 24);
  b.state().confirm = true;
  // An armed delete replaces the whole footer with its prompt.
  EXPECT_EQ(Footer(b, 3), "  delete this entry? press d again to confirm, anything else to cancel");
  b.state().confirm = false;
  // The second argument is the number of rows shown. 1 of 3 appends "(2 hidden)", and with all 3
  // shown there is no suffix.
  EXPECT_EQ(Footer(b, 1), std::string(kFullFooter) + "   (2 hidden)");

  Plain plain;
  Browser p = browser(plain, 80, 24);
  EXPECT_EQ(Footer(p, 3), "  ↑↓ move   enter open   / filter   r refresh   q quit");
}

TEST_F(ViewsTest, DetailViewLeavesFailuresAndPromptsToTheList) {
  // A detail load failed: the detail view keeps its loading line, the list shows the failure.
  Full src;
  Browser b = browser(src, 40, 8);
  b.state().mode = 1;
  b.state().err = "no detail";
  b.state().filter = "buy";
  b.state().confirm = true;
  // The detail view shows none of err, filter or confirm. It keeps its loading line and its normal
  // footer.
  EXPECT_EQ(b.View(), screenOf({
                          apart("buy milk ★ #home #shop", "#1", 40),
                          repeat("─", 40),
                          "",
                          " ⠋ loading…",
                          "",
                          "",
                          "  esc back   ↑↓ move   o open in browser   q quit",
                      }));
  b.state().mode = 0;
  b.state().confirm = false;
  // Back in the list, filter "buy" matches one of three items, and the error note follows the
  // filter prompt.
  EXPECT_EQ(Header(b, 1)[0], apart("Todos  1 of 3", "/buy  ✗ no detail", 40));
}

TEST_F(ViewsTest, TitleRoomNeverDropsBelowTwelve) {
  Plain src;
  Browser b = browser(src, 80, 24);
  Item it = item(1, "t");
  // With no marks, meta or tags, the title gets all of textWidth(80) = 76. Each part then
  // subtracts its columns, with the wide tag counting two per character. At width 10 the result
  // would drop below 12, so 12 is kept.
  EXPECT_EQ(titleWidth(b, it), 76);
  it.Meta = "3d";
  it.Tags = {"ab", "長い"};
  it.Done = it.Fav = true;
  EXPECT_EQ(titleWidth(b, it), 76 - 4 - 4 - 6 - 2 - 2);
  b.Update(screen::Msg(screen::WindowSizeMsg{10, 24}));
  EXPECT_EQ(titleWidth(b, it), 12);
}

TEST_F(ViewsTest, TextFromTheServiceCannotDriveTheTerminal) {
  Plain src;
  Browser b(borrow(src));
  // Escape sequences, BEL and a C1 CSI go into every field the views show. Neither view may carry
  // them through raw.
  Item it = item(1, "\x1b]52;c;aGk=\x07title");
  it.Sub = "sub\x1b[2J";
  it.Meta = "\xc2\x9b";
  it.Tags = {"t\x1b"};
  b.state().items = {it};
  b.state().loading = false;
  b.state().err = "bad\x1b[31m";
  b.state().filter = "\x1b";
  b.state().filtering = true;
  // The elements of a braced list are evaluated in order, so the first view is the list. The comma
  // expression switches to detail before the second View runs.
  for (const std::string& view : {b.View(), (b.state().mode = 1, b.View())}) {
    EXPECT_EQ(view.find('\x1b'), std::string::npos) << view;
    EXPECT_EQ(view.find("\xc2\x9b"), std::string::npos) << view;
    EXPECT_EQ(view.find('\x07'), std::string::npos) << view;
  }
}

}  // namespace
}  // namespace tui

namespace tui {
namespace {

// text without its SGR sequences (ESC [ ... m).
std::string withoutStyling(const std::string& text) {
  // The pattern matches only sequences ending in m. An ESC left over from any other sequence stays
  // in the text and is caught by the checks below.
  return std::regex_replace(text, std::regex("\x1b\\[[0-9;:]*m"), "");
}

TEST_F(ViewsTest, ColourOnlyAddsStylingToTheSameScreen) {
  Full src;
  Browser b = browser(src, 80, 24);
  // Its ESC and stray byte must reach the screen escaped in both profiles, so stripping SGR must
  // leave no ESC at all.
  b.state().items[2].Title = "evil\x1b[2J\x9b";
  b.state().flash = "opened in your browser";
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    b.state().mode = mode;
    b.state().detail = "body";
    // The profile is process-wide, so it is set before each render and put back to None before the
    // checks.
    screen::SetProfile(screen::Profile::None);
    const std::string plain = b.View();
    screen::SetProfile(screen::Profile::TrueColor);
    const std::string coloured = b.View();
    screen::SetProfile(screen::Profile::None);
    EXPECT_NE(coloured, plain);
    // Colour must change the output, yet removing SGR must give back the plain screen byte for
    // byte.
    EXPECT_EQ(withoutStyling(coloured), plain);
    EXPECT_EQ(withoutStyling(coloured).find('\x1b'), std::string::npos);
  }
}

}  // namespace
}  // namespace tui
