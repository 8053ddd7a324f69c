#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "screen/style.h"

// The browser's palette and styles, the spinner, and the text functions its views, its row
// sizing and the sources' detail texts share. Nothing here holds state; widths are display
// widths (screen::Width) unless a function says otherwise.
namespace tui {

// Colours as light-background / dark-background pairs.
extern const screen::AdaptiveColor kColorAccent;
extern const screen::AdaptiveColor kColorMuted;
extern const screen::AdaptiveColor kColorFaint;
extern const screen::AdaptiveColor kColorGood;
extern const screen::AdaptiveColor kColorWarn;
extern const screen::AdaptiveColor kColorBad;

// The styles, made once at start and shared by all browser code.
extern const screen::Style kTitleStyle;   // header name, detail title: bold
extern const screen::Style kCountStyle;   // header count, detail Ref: muted
extern const screen::Style kNoteStyle;    // loading, refreshing, offline and empty notes: faint
extern const screen::Style kFooterStyle;  // footers: faint
extern const screen::Style kCursorStyle;  // cursor bar, selected title: accent, bold
extern const screen::Style kSubStyle;     // Sub lines, quotes in detail texts: muted
extern const screen::Style kMetaStyle;    // Meta, the "created" line: faint
extern const screen::Style kTagStyle;     // tag chips: accent
extern const screen::Style kDoneStyle;    // title of a done row: faint, struck through
extern const screen::Style kErrorStyle;   // failure note, delete prompt: bad
extern const screen::Style kFavStyle;     // favourite star: warn
extern const screen::Style kOkStyle;      // flash note, "done" in detail texts: good
extern const screen::Style kRuleStyle;    // horizontal rules: faint
extern const screen::Style kLabelStyle;   // section labels in detail texts: accent, bold
extern const screen::Style kFilterStyle;  // filter prompt and its cursor: accent

// The spinner frame for animation counter frame: one of eight braille patterns, in turn.
std::string_view spinner(int frame);

// Lines above the footer for a terminal of height lines: at least 1.
int bodyHeight(int height);
// Lines of the rows area (the body less the header's two lines): at least 1.
int rowsVisible(int height);
// Width of detail text and the base of Sub wrapping: width − 4, at most 96.
int textWidth(int width);

// text on one line: line feeds and every run of white space become one space, no white
// space at either end.
std::string oneLine(std::string_view text);

// The white-space-separated words of text filled greedily into lines of at most max(w, 8)
// columns; a wider word stands alone, unbroken. Empty text gives no lines.
std::vector<std::string> wrapPlain(std::string_view text, int w);

// One line of a detail text wrapped to max(w, 8) columns, keeping its leading spaces: the
// following lines are indented two spaces more. A blank line gives one empty line.
std::vector<std::string> wrapLine(std::string_view line, int w);

// The text before the first line feed; all of it when there is none.
std::string_view firstLine(std::string_view text);

// text cut to a room of max(n, 4) code points: a longer text keeps room − 1 of them and
// gets "…".
std::string clip(std::string_view text, int n);

// One line of w − 1 columns with right pushed to the right end; left alone when right is
// empty or does not fit whole beside left.
std::string spreadWidth(std::string_view left, std::string_view right, int w);

// The lines under a row's title: Sub as one paragraph wrapped to textWidth − 4, at most five
// lines, the fifth ending in "…" when some were left out.
std::vector<std::string> subLines(std::string_view text, int textWidth);

// Every text from the service passes through base::Visible before it is styled or drawn.
inline std::string visible(std::string_view text) {
  return base::Visible(text);
}

}  // namespace tui
