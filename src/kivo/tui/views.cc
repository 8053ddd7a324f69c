/*
 * Turns a Browser's state into screen text without changing it. RenderBrowser chooses the detail
 * or list view by state().mode. Each view builds a vector of lines, and frameLines cuts or pads
 * that vector to the body height and then adds the footer. The list view stacks Header, one Row
 * block per visible row from st.top, and Footer, and it passes the same visible-row count to
 * Header and Footer so the count and the hidden note agree.
 */
#include "tui/views.h"

#include <algorithm>

#include <fmt/format.h>

#include "screen/style.h"
#include "tui/browser.h"
#include "tui/styles.h"

namespace tui {
namespace {

std::string spread(const Browser& b, std::string_view left, std::string_view right) {
  return spreadWidth(left, right, b.state().width);
}

// Draws at least one rule character even when the width is zero or negative.
std::string rule(const Browser& b) {
  std::string line;
  for (int i = 0; i < std::max(b.state().width, 1); ++i)
    line += "─";
  return kRuleStyle.Render(line);
}

// Picks the count text. With a filter it is visible of held, e.g. "3 of 40". With no filter and
// fewer items loaded than the total, it is held of total, e.g. "40 of 120". Otherwise it is the
// total alone, or nothing when the total is not positive.
std::string countText(const Browser& b, size_t visibleCount) {
  const auto& st = b.state();
  const auto held = static_cast<int64_t>(st.items.size());
  if (!st.filter.empty())
    return fmt::format("{} of {}", visibleCount, held);
  if (held < st.total)
    return fmt::format("{} of {}", held, st.total);
  if (st.total > 0)
    return fmt::format("{}", st.total);
  return "";
}

// Shows one note by priority: an error's first line, then loading (with its own wording when
// stale), then the flash message, then the offline note.
std::string statusNote(const Browser& b) {
  const auto& st = b.state();
  if (!st.err.empty())
    return kErrorStyle.Render("✗ " + visible(firstLine(st.err)));
  if (st.loading && st.stale) {
    return kNoteStyle.Render(std::string(spinner(st.frame)) + " refreshing (showing last known)");
  }
  if (st.loading)
    return kNoteStyle.Render(std::string(spinner(st.frame)) + " loading");
  if (!st.flash.empty())
    return kOkStyle.Render(visible(st.flash));
  if (st.stale)
    return kNoteStyle.Render("offline — showing last known");
  return "";
}

}  // namespace

// resize drops lines past the body height or adds empty ones, so the footer always lands on the
// same screen line.
std::string frameLines(const Browser& b, std::vector<std::string> lines, std::string_view footer) {
  lines.resize(static_cast<size_t>(bodyHeight(b.state().height)));
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += '\n';
  }
  out += footer;
  return out;
}

std::vector<std::string> Header(const Browser& b, size_t visibleCount) {
  const auto& st = b.state();
  std::string left = kTitleStyle.Render(b.source().Name());
  const std::string count = countText(b, visibleCount);
  if (!count.empty())
    left += "  " + kCountStyle.Render(count);

  const std::string note = statusNote(b);
  std::string right;
  // The prompt shows while typing even with an empty filter, and after typing while a filter is
  // set. The bar marks that typing is under way.
  if (st.filtering || !st.filter.empty()) {
    right = kFilterStyle.Render("/" + visible(st.filter));
    if (st.filtering)
      right += kFilterStyle.Render("▏");
    if (!note.empty())
      right += "  " + note;
  } else {
    right = note;
  }
  return {spread(b, left, right), rule(b)};
}

// Starts four columns short of the width. It then subtracts each shown extra plus two columns, and
// two columns each for the done and star marks. E.g. width 80, a meta 10 columns wide, one tag 3
// wide, and done gives 80-4-12-5-2 = 57. The floor of 12 holds on narrow screens.
int titleWidth(const Browser& b, const Item& item) {
  int w = b.state().width - 4;
  if (!item.Meta.empty())
    w -= screen::Width(visible(item.Meta)) + 2;
  for (const auto& tag : item.Tags)
    w -= screen::Width(visible(tag)) + 2;
  if (item.Done)
    w -= 2;
  if (item.Fav)
    w -= 2;
  return std::max(w, 12);
}

std::vector<std::string> Row(const Browser& b, bool selected, const Item& item) {
  const auto& st = b.state();
  std::string line = selected ? kCursorStyle.Render("▌ ") : std::string("  ");
  // The title is clipped before "✓ " and styling are added, so the style codes do not count
  // against the width that titleWidth computed.
  const std::string title = clip(oneLine(visible(item.Title)), titleWidth(b, item));
  std::string left;
  if (item.Done) {
    left = kDoneStyle.Render("✓ " + title);
  } else if (selected) {
    left = kCursorStyle.Render(title);
  } else {
    left = screen::Style().Bold(true).Render(title);
  }
  if (!item.Meta.empty())
    left += "  " + kMetaStyle.Render(visible(item.Meta));
  if (item.Fav)
    left += " " + kFavStyle.Render("★");
  std::string chips;
  for (const auto& tag : item.Tags) {
    if (!chips.empty())
      chips += ' ';
    chips += kTagStyle.Render("#" + visible(tag));
  }
  line += spreadWidth(left, chips, st.width - 2);

  std::vector<std::string> out{line};
  // Sub text wraps to textWidth under a four-column indent. The empty line added last separates
  // one row block from the next.
  for (const auto& sub : subLines(visible(item.Sub), textWidth(st.width))) {
    out.push_back("    " + kSubStyle.Render(sub));
  }
  out.emplace_back();
  return out;
}

std::string Footer(const Browser& b, int visibleCount) {
  const auto& st = b.state();
  if (st.confirm) {
    return kErrorStyle.Render(
        "  delete this entry? press d again to confirm, anything else to cancel");
  }
  const Source& src = b.source();
  std::vector<std::string> hints{"↑↓ move", "enter open"};
  // The open, toggle and delete hints appear only for sources that offer that capability.
  if (capability<Opener>(src) != nullptr)
    hints.emplace_back("o browser");
  if (capability<Toggler>(src) != nullptr)
    hints.push_back(toggleHint(src));
  hints.emplace_back("/ filter");
  hints.emplace_back("r refresh");
  hints.emplace_back("q quit");
  if (capability<Deleter>(src) != nullptr)
    hints.emplace_back("d delete");
  std::string text = "  ";
  for (size_t i = 0; i < hints.size(); ++i) {
    if (i > 0)
      text += "   ";
    text += hints[i];
  }
  const int held = static_cast<int>(st.items.size());
  // Counts rows the filter hides, e.g. 40 held and 3 visible appends "(37 hidden)".
  if (visibleCount < held)
    text += fmt::format("   ({} hidden)", held - visibleCount);
  return kFooterStyle.Render(text);
}

std::string ListView(const Browser& b) {
  const auto& st = b.state();
  const auto rows = b.visibleRows();
  std::vector<std::string> lines = Header(b, rows.size());
  const int count = static_cast<int>(rows.size());
  if (count == 0) {
    std::string note;
    if (st.loading) {
      note = "loading…";
    } else if (!st.filter.empty()) {
      note = "nothing matches “" + visible(st.filter) + "”";
    } else {
      note = "nothing here yet";
    }
    lines.emplace_back();
    lines.push_back("  " + kNoteStyle.Render(note));
  } else {
    // Draws from st.top (clamped at 0) through rowsFrom's count plus one, never past count. E.g.
    // top 5, rowsFrom 3 and 20 rows draws rows 5 to 8. frameLines cuts any lines past the body
    // height.
    const int end = std::min(count, st.top + b.rowsFrom(rows, st.top) + 1);
    for (int i = std::max(st.top, 0); i < end; ++i) {
      auto r = Row(b, i == st.cursor, *rows[static_cast<size_t>(i)]);
      lines.insert(lines.end(), r.begin(), r.end());
    }
  }
  return frameLines(b, std::move(lines), Footer(b, count));
}

std::string DetailView(const Browser& b) {
  const auto& st = b.state();
  const auto rows = b.visibleRows();
  Item item;
  // An out-of-range cursor, e.g. with no visible rows, leaves a default Item, so the heading is
  // blank.
  if (st.cursor >= 0 && st.cursor < static_cast<int>(rows.size())) {
    item = *rows[static_cast<size_t>(st.cursor)];
  }
  std::string heading = kTitleStyle.Render(visible(item.Title));
  if (item.Fav)
    heading += " " + kFavStyle.Render("★");
  for (const auto& tag : item.Tags)
    heading += " " + kTagStyle.Render("#" + visible(tag));
  const std::string ref = item.Ref.empty() ? "" : kCountStyle.Render(visible(item.Ref));

  std::vector<std::string> lines{spread(b, heading, ref), rule(b), ""};
  const std::string body = st.detail.empty()
                               ? kNoteStyle.Render(std::string(spinner(st.frame)) + " loading…")
                               : st.detail;
  std::string_view rest(body);
  // Each newline-separated piece wraps on its own, so blank lines in the detail survive. The loop
  // ends after the last piece, which has no newline after it.
  while (true) {
    auto nl = rest.find('\n');
    for (auto& l : wrapLine(rest.substr(0, nl), textWidth(st.width)))
      lines.push_back(" " + l);
    if (nl == std::string_view::npos)
      break;
    rest.remove_prefix(nl + 1);
  }

  std::string footer = "  esc back   ↑↓ move";
  if (capability<Opener>(b.source()) != nullptr)
    footer += "   o open in browser";
  footer += "   q quit";
  return frameLines(b, std::move(lines), kFooterStyle.Render(footer));
}

std::string RenderBrowser(const Browser& b) {
  return b.state().mode == 1 ? DetailView(b) : ListView(b);
}

}  // namespace tui
