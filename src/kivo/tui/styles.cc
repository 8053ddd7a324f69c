/*
 * Builds the browser's shared colours and styles once at start. Small helpers take a style and add
 * a foreground, bold or strikethrough to it. The file also supplies stateless functions for the
 * spinner, for layout sizes derived from the terminal, and for shaping text by display width or
 * code points. subLines chains oneLine, wrapPlain and clip to build the lines under a row.
 */
#include "tui/styles.h"

#include <algorithm>
#include <array>

#include "base/strings.h"
#include "base/utf8.h"

namespace tui {
namespace {

screen::Style fg(const screen::AdaptiveColor& c) {
  screen::Style s;
  s.Foreground(c);
  return s;
}

// Each helper takes its style by value and returns the changed copy, so bold(fg(...)) stacks
// attributes without altering any shared style.
screen::Style bold(screen::Style s) {
  s.Bold();
  return s;
}

screen::Style bold() {
  return bold(screen::Style());
}

screen::Style struck(screen::Style s) {
  s.Strikethrough();
  return s;
}

constexpr std::array<std::string_view, 8> kSpinnerFrames = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧"};
constexpr std::string_view kEllipsis = "…";

}  // namespace

const screen::AdaptiveColor kColorAccent{"#2563eb", "#7aa2f7"};
const screen::AdaptiveColor kColorMuted{"#6b7280", "#6b7280"};
const screen::AdaptiveColor kColorFaint{"#9ca3af", "#4b5563"};
const screen::AdaptiveColor kColorGood{"#15803d", "#9ece6a"};
const screen::AdaptiveColor kColorWarn{"#b45309", "#e0af68"};
const screen::AdaptiveColor kColorBad{"#b91c1c", "#f7768e"};

const screen::Style kTitleStyle = bold();
const screen::Style kCountStyle = fg(kColorMuted);
const screen::Style kNoteStyle = fg(kColorFaint);
const screen::Style kFooterStyle = fg(kColorFaint);
const screen::Style kCursorStyle = bold(fg(kColorAccent));
const screen::Style kSubStyle = fg(kColorMuted);
const screen::Style kMetaStyle = fg(kColorFaint);
const screen::Style kTagStyle = fg(kColorAccent);
const screen::Style kDoneStyle = struck(fg(kColorFaint));
const screen::Style kErrorStyle = fg(kColorBad);
const screen::Style kFavStyle = fg(kColorWarn);
const screen::Style kOkStyle = fg(kColorGood);
const screen::Style kRuleStyle = fg(kColorFaint);
const screen::Style kLabelStyle = bold(fg(kColorAccent));
const screen::Style kFilterStyle = fg(kColorAccent);

std::string_view spinner(int frame) {
  const int n = static_cast<int>(kSpinnerFrames.size());
  // The double modulo maps negative counters into range: frame −1 gives ((−1 % 8) + 8) % 8 = 7,
  // the last frame.
  return kSpinnerFrames[static_cast<size_t>(((frame % n) + n) % n)];
}

int bodyHeight(int height) {
  return std::max(height - 2, 1);
}

int rowsVisible(int height) {
  return std::max(height - 4, 1);
}

int textWidth(int width) {
  // On a narrow terminal this can fall below 8 or go negative: width 10 gives 6. The wrappers
  // raise anything under 8 to 8.
  return std::min(width - 4, 96);
}

std::string oneLine(std::string_view text) {
  std::string out;
  for (auto word : base::Fields(text)) {
    if (!out.empty()) {
      out += ' ';
    }
    out += word;
  }
  return out;
}

std::vector<std::string> wrapPlain(std::string_view text, int w) {
  const int m = std::max(w, 8);
  std::vector<std::string> lines;
  std::string line;
  int lineWidth = 0;
  for (auto word : base::Fields(text)) {
    const int wordWidth = screen::Width(word);
    // A word joins only a non-empty line; the first word of each line is placed alone, so a word
    // wider than m gets a line to itself.
    if (!line.empty() && lineWidth + 1 + wordWidth <= m) {
      line += ' ';
      line += word;
      lineWidth += 1 + wordWidth;
      continue;
    }
    if (!line.empty()) {
      lines.push_back(std::move(line));
    }
    line = std::string(word);
    lineWidth = wordWidth;
  }
  if (!line.empty()) {
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> wrapLine(std::string_view line, int w) {
  const auto words = base::Fields(line);
  if (words.empty()) {
    return {""};
  }
  const int m = std::max(w, 8);
  // Only leading spaces form the indent. A line that starts with a tab gets none, and the tab is
  // dropped along with the other white space by Fields.
  const std::string indent(line.substr(0, std::min(line.find_first_not_of(' '), line.size())));
  std::vector<std::string> lines;
  std::string cur = indent + std::string(words[0]);
  int curWidth = screen::Width(cur);
  for (size_t i = 1; i < words.size(); ++i) {
    const int wordWidth = screen::Width(words[i]);
    if (curWidth + 1 + wordWidth <= m) {
      cur += ' ';
      cur += words[i];
      curWidth += 1 + wordWidth;
      continue;
    }
    lines.push_back(std::move(cur));
    // Continuation lines start two columns deeper than the first line: with indent "  ", the
    // following lines begin after four spaces.
    cur = indent + "  " + std::string(words[i]);
    curWidth = screen::Width(cur);
  }
  lines.push_back(std::move(cur));
  return lines;
}

std::string_view firstLine(std::string_view text) {
  return text.substr(0, text.find('\n'));
}

std::string clip(std::string_view text, int n) {
  // Room is counted in code points, not display width: n 10 on a 12-character text keeps 9 and
  // adds the ellipsis, giving 10 in all.
  const size_t room = static_cast<size_t>(std::max(n, 4));
  if (base::RuneCount(text) <= room) {
    return std::string(text);
  }
  return base::Truncate(text, room - 1) + std::string(kEllipsis);
}

std::string spreadWidth(std::string_view left, std::string_view right, int w) {
  if (right.empty()) {
    return std::string(left);
  }
  // The extra −1 leaves the last column free: left "ab", right "cd" and w 10 give a gap of 5 and a
  // 9-column line.
  const int gap = w - screen::Width(left) - screen::Width(right) - 1;
  if (gap <= 0) {
    return std::string(left);
  }
  return std::string(left) + std::string(static_cast<size_t>(gap), ' ') + std::string(right);
}

std::vector<std::string> subLines(std::string_view text, int textWidth) {
  const std::string flat = oneLine(text);
  if (flat.empty()) {
    return {};
  }
  auto lines = wrapPlain(flat, textWidth - 4);
  if (lines.size() <= 5) {
    return lines;
  }
  lines.resize(5);
  std::string& last = lines.back();
  // The ellipsis goes on only when the fifth line has a spare column within textWidth. When
  // wrapping was raised to 8 columns on a tiny textWidth, the line is clipped by code points
  // instead.
  if (screen::Width(last) + 1 <= textWidth) {
    last += kEllipsis;
  } else {
    last = clip(last, textWidth - 1);
  }
  return lines;
}

}  // namespace tui
