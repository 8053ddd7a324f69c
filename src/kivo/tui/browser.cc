/*
 * Shows a scrollable, filterable list of items from a Source as a screen::Model, with a detail
 * pane, item actions and opening links with xdg-open. All state sits in st_, which changes only in
 * Update and its key handlers. Fetches, detail loads and item actions run as screen::Task closures
 * that capture the shared Source and copies of the items, and their results come back as messages
 * that Update applies. Filtering, cursor movement and paging all go through visibleRows, rebuilt
 * from st_.items on each call, and rowsFrom, which counts how many rows fit in the window. Run
 * shows cached rows first; the first page then replaces them.
 */
#include "tui/browser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <utf8proc.h>

#include "output/output.h"
#include "tui/styles.h"
#include "tui/views.h"

// Passed to posix_spawnp so that xdg-open gets this process's environment.
extern char** environ;

namespace tui {
namespace {

// text lower-cased code point by code point; invalid bytes are kept as they are.
std::string lower(std::string_view text) {
  // utf8proc_iterate returns the byte count or a negative error. On an error one byte is copied as
  // it is and decoding resumes at the next byte.
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                              static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    if (n <= 0) {
      out += text[i];
      ++i;
      continue;
    }
    utf8proc_uint8_t buf[4];
    // Lower-casing can change a code point's encoded length, so the output size may differ from
    // the input size.
    auto m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(m));
    i += static_cast<size_t>(n);
  }
  return out;
}

// Whether text holds needle (already lower-cased) when both are lower-cased. Text that is
// all ASCII is compared in place; other text is lower-cased by Unicode rules first.
bool containsFolded(std::string_view text, std::string_view needle) {
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    return lower(text).find(needle) != std::string::npos;
  }
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  // Only the bytes of text are folded. A needle holding non-ASCII bytes therefore never matches
  // ASCII-only text.
  return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                     [&](char a, char b) { return fold(a) == b; }) != text.end();
}

// Input that is empty or only whitespace gives an empty string.
std::string trimmed(std::string_view s) {
  const char* ws = " \t\n\r\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos)
    return "";
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// Tags are joined with single spaces, so one filter can span adjacent tags: "go lang" matches the
// tags go and lang.
std::string joined(const std::vector<std::string>& tags) {
  std::string out;
  for (const auto& t : tags) {
    if (!out.empty())
      out += ' ';
    out += t;
  }
  return out;
}

// Needs a regular file that is executable in some PATH entry; an unset PATH gives false.
bool onSearchPath(const std::string& prog) {
  const char* path = std::getenv("PATH");
  if (path == nullptr)
    return false;
  std::string_view rest(path);
  while (true) {
    auto colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty entry, as in "::" or a leading ':', stands for the current directory.
    if (dir.empty())
      dir = ".";
    std::string full = dir + "/" + prog;
    struct stat st {};
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(full.c_str(), X_OK) == 0) {
      return true;
    }
    if (colon == std::string_view::npos)
      return false;
    rest.remove_prefix(colon + 1);
  }
}

bool webLink(std::string_view url) {
  std::string l = lower(url.substr(0, 8));
  return l.starts_with("http://") || l.starts_with("https://");
}

}  // namespace

bool OpenInBrowser(const std::string& url) {
  // A link from the service must not reach arbitrary scheme handlers.
  if (url.empty() || !webLink(url) || !onSearchPath("xdg-open"))
    return false;
  posix_spawn_file_actions_t fa;
  if (posix_spawn_file_actions_init(&fa) != 0)
    return false;
  // The child's standard streams go to /dev/null, so xdg-open neither reads keys nor writes over
  // the full screen.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::string prog = "xdg-open";
  std::string arg = url;
  // argv needs mutable char pointers; the local copies stay alive through the spawn.
  char* argv[] = {prog.data(), arg.data(), nullptr};
  pid_t pid = 0;
  // A missing xdg-open was already caught by onSearchPath, so it returns false without a spawn.
  int rc = posix_spawnp(&pid, "xdg-open", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0)
    return false;
  // A detached thread reaps the child so it does not linger as a zombie. Nobody waits for the
  // result, so true means only that xdg-open started.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

// open_ starts as OpenInBrowser and is what openSelected calls to open a link.
Browser::Browser(std::shared_ptr<Source> src) : src_(std::move(src)), open_(OpenInBrowser) {}

// An empty cache leaves the state untouched. Cached rows are marked stale, and their count stands
// in as total until the first page arrives.
void Browser::UseCached() {
  auto rows = src_->Cached();
  if (rows.empty())
    return;
  st_.total = static_cast<int64_t>(rows.size());
  st_.items = std::move(rows);
  st_.stale = true;
}

// Starts the first page fetch and the tick chain together; Update schedules the next tick on each
// tickMsg.
screen::Cmd Browser::Init() {
  return screen::Batch(
      {fetch(0), screen::Tick(kTickPeriod, [](auto at) { return screen::Msg(tickMsg{at}); })});
}

std::string Browser::View() {
  return RenderBrowser(*this);
}

// Pointers into st_.items, which become invalid when items change, so callers use them within one
// call. A filter of only spaces shows every row; otherwise the untrimmed filter is the needle, so
// its spaces count.
std::vector<const Item*> Browser::visibleRows() const {
  std::vector<const Item*> out;
  out.reserve(st_.items.size());
  if (trimmed(st_.filter).empty()) {
    for (const auto& it : st_.items)
      out.push_back(&it);
    return out;
  }
  const std::string needle = lower(st_.filter);
  for (const auto& it : st_.items) {
    if (containsFolded(it.Title, needle) || containsFolded(it.Sub, needle) ||
        containsFolded(joined(it.Tags), needle)) {
      out.push_back(&it);
    }
  }
  return out;
}

// cursor indexes the visible rows, not st_.items. An empty list or an out-of-range cursor gives
// null.
const Item* Browser::selected() const {
  auto rows = visibleRows();
  if (st_.cursor < 0 || st_.cursor >= static_cast<int>(rows.size()))
    return nullptr;
  return rows[static_cast<size_t>(st_.cursor)];
}

// Two fixed lines plus the wrapped Sub lines at the current text width.
int Browser::rowHeight(const Item& row) const {
  return 2 + static_cast<int>(subLines(row.Sub, textWidth(st_.width)).size());
}

int Browser::rowsFrom(int start) const {
  return rowsFrom(visibleRows(), start);
}

// The first row counts even when it is taller than the window, and the result is at least 1. With
// 10 lines and row heights 3, 3 and 5, two rows fit.
int Browser::rowsFrom(const std::vector<const Item*>& rows, int start) const {
  int left = rowsVisible(st_.height);
  int n = 0;
  for (int i = std::max(start, 0); i < static_cast<int>(rows.size()) && left > 0; ++i) {
    int need = rowHeight(*rows[static_cast<size_t>(i)]);
    if (n > 0 && need > left)
      break;
    ++n;
    left -= need;
  }
  return std::max(n, 1);
}

// Clamps cursor into 0..count-1 (0 on an empty list). Then top moves up to the cursor, or down one
// row at a time until the cursor's row fits in the window.
void Browser::clampCursor() {
  const auto rows = visibleRows();
  int count = static_cast<int>(rows.size());
  st_.cursor = std::max(std::min(st_.cursor, count - 1), 0);
  if (st_.cursor < st_.top)
    st_.top = st_.cursor;
  // Uses the rows list built once above instead of rebuilding it at each step.
  while (st_.top < st_.cursor && st_.cursor >= st_.top + rowsFrom(rows, st_.top))
    ++st_.top;
  st_.top = std::max(st_.top, 0);
}

// On an empty list the cursor stays where it is.
void Browser::move(int delta) {
  if (visibleRows().empty())
    return;
  st_.cursor += delta;
  clampCursor();
}

screen::Cmd Browser::Update(const screen::Msg& msg) {
  if (const auto* ws = screen::As<screen::WindowSizeMsg>(msg)) {
    st_.width = ws->width;
    st_.height = ws->height;
    return {};
  }
  if (const auto* key = screen::As<screen::Key>(msg))
    return onKey(*key);
  if (screen::As<tickMsg>(msg) != nullptr) {
    ++st_.frame;
    return screen::Tick(kTickPeriod, [](auto at) { return screen::Msg(tickMsg{at}); });
  }
  if (const auto* p = screen::As<pageMsg>(msg)) {
    // Offset 0 replaces every row, stale cache included, and passes the list to src_->Save;
    // appended pages are not saved.
    if (p->offset == 0) {
      st_.items = p->page.Items;
      st_.stale = false;
      st_.total = p->page.Total;
      st_.err.clear();
      src_->Save(st_.items);
    } else if (p->offset == static_cast<int>(st_.items.size())) {
      st_.items.insert(st_.items.end(), p->page.Items.begin(), p->page.Items.end());
      st_.total = p->page.Total;
      st_.err.clear();
    } else {
      return {};  // a page for rows that have changed since it was asked for
    }
    st_.loading = false;
    clampCursor();
    return {};
  }
  if (const auto* d = screen::As<detailMsg>(msg)) {
    st_.detail = d->body;
    st_.detailFor = d->id;
    return {};
  }
  // The returned item replaces the row with the same ID when there is one; the list is saved even
  // when no row matched.
  if (const auto* im = screen::As<itemMsg>(msg)) {
    auto it = std::find_if(st_.items.begin(), st_.items.end(),
                           [&](const Item& row) { return row.ID == im->item.ID; });
    if (it != st_.items.end())
      *it = im->item;
    src_->Save(st_.items);
    return {};
  }
  // total drops by one, never below zero, whether or not a row was removed.
  if (const auto* del = screen::As<deletedMsg>(msg)) {
    std::erase_if(st_.items, [&](const Item& row) { return row.ID == del->id; });
    if (st_.total > 0)
      --st_.total;
    clampCursor();
    src_->Save(st_.items);
    return {};
  }
  // Clearing loading lets a later key ask for the page again. Rows already held stay.
  if (const auto* e = screen::As<errMsg>(msg)) {
    st_.loading = false;
    st_.err = e->err.Message();
    return {};
  }
  return {};
}

// Every edit resets cursor and top because the visible rows change. Enter keeps the filter, Esc
// drops it, and ctrl+c is the one key here that quits.
screen::Cmd Browser::onFilterKey(const screen::Key& key) {
  using screen::KeyType;
  switch (key.type) {
    case KeyType::Ctrl:
      if (key.text == "c")
        return screen::Quit();
      break;
    case KeyType::Enter:
      st_.filtering = false;
      break;
    case KeyType::Esc:
      st_.filtering = false;
      st_.filter.clear();
      st_.cursor = st_.top = 0;
      break;
    case KeyType::Backspace:
      if (!st_.filter.empty()) {
        // Remove the whole last character, not only its final byte.
        size_t end = st_.filter.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(st_.filter[end]) & 0xC0) == 0x80)
          --end;
        st_.filter.erase(end);
        st_.cursor = st_.top = 0;
      }
      break;
    case KeyType::Runes:
      // Runes typed with alt held are not added to the filter.
      if (!key.alt) {
        st_.filter += key.text;
        st_.cursor = st_.top = 0;
      }
      break;
    case KeyType::Space:
      st_.filter += ' ';
      st_.cursor = st_.top = 0;
      break;
    default:
      break;
  }
  return {};
}

screen::Cmd Browser::onKey(const screen::Key& key) {
  if (st_.filtering)
    return onFilterKey(key);
  const std::string name = key.Name();
  // A pending delete takes the next key: d or y deletes, and any other key cancels with a flash.
  if (st_.confirm) {
    st_.confirm = false;
    if (name == "d" || name == "y")
      return deleteSelected();
    st_.flash = "not deleted";
    return {};
  }
  // In the detail pane (mode 1), q and ctrl+c go back to the list instead of quitting.
  if (name == "q" || name == "ctrl+c") {
    if (st_.mode == 1) {
      st_.mode = 0;
      return {};
    }
    return screen::Quit();
  }
  // Esc closes one layer at a time: the detail pane, then the filter, then the program.
  if (name == "esc") {
    if (st_.mode == 1) {
      st_.mode = 0;
    } else if (!st_.filter.empty()) {
      st_.filter.clear();
      st_.cursor = st_.top = 0;
    } else {
      return screen::Quit();
    }
    return {};
  }
  if (name == " ")
    return toggleSelected();
  if (name == "f")
    return favoriteSelected();
  if (name == "r") {
    st_.loading = true;
    st_.flash.clear();
    st_.err.clear();
    return fetch(0);
  }
  if (name == "j" || name == "down") {
    move(1);
  } else if (name == "k" || name == "up") {
    move(-1);
  } else if (name == "g" || name == "home") {
    st_.cursor = st_.top = 0;
  } else if (name == "G" || name == "end") {
    // On an empty list this sets -1, which clampCursor turns into 0.
    st_.cursor = static_cast<int>(visibleRows().size()) - 1;
    clampCursor();
  } else if (name == "ctrl+d" || name == "pgdown") {
    // Moves by half the rows that fit; a window holding one row gives 0, so the cursor stays.
    move(rowsFrom(st_.top) / 2);
  } else if (name == "ctrl+u" || name == "pgup") {
    move(-(rowsFrom(st_.top) / 2));
  } else if (name == "enter" || name == "right" || name == "l") {
    if (const Item* row = selected()) {
      st_.mode = 1;
      // The detail is fetched only when the one held belongs to another row. It is cleared first
      // so the old body is not shown for the new row.
      if (st_.detailFor != row->ID) {
        st_.detail.clear();
        return loadDetail(row->ID);
      }
    }
  } else if (name == "d") {
    // Only arms the confirmation; the next key decides, in the st_.confirm branch above.
    if (capability<Deleter>(*src_) != nullptr && selected() != nullptr)
      st_.confirm = true;
  } else if (name == "o") {
    if (capability<Opener>(*src_) != nullptr && selected() != nullptr)
      openSelected();
  } else if (name == "/") {
    st_.filtering = true;
    st_.flash.clear();
  }
  // Every key that reaches this point, whether it moved the cursor or not, may start the next
  // page.
  return maybeFetchMore();
}

// Called only after checks that an Opener exists and a row is selected. When the browser cannot be
// started, the URL itself is put in flash.
void Browser::openSelected() {
  const std::string url = capability<Opener>(*src_)->URL(*selected());
  if (url.empty()) {
    st_.flash = "no link for this one";
  } else if (open_(url)) {
    st_.flash = "opened in your browser";
  } else {
    st_.flash = url;
  }
}

// Fetches the next page once the cursor is within the last window of held rows: with 50 held and
// 10 fitting, the cursor must reach 40. It does nothing while a fetch runs, a filter is set,
// nothing is held, total is reached or kMaxHeld rows are held.
screen::Cmd Browser::maybeFetchMore() {
  const int held = static_cast<int>(st_.items.size());
  if (st_.loading || !st_.filter.empty() || held == 0 || held >= st_.total || held >= kMaxHeld ||
      st_.cursor < held - rowsFrom(st_.top)) {
    return {};
  }
  st_.loading = true;
  return fetch(held);
}

// The task captures the shared Source pointer, not this, so it never touches st_. The offset
// travels back in pageMsg for Update's match.
screen::Cmd Browser::fetch(int offset) const {
  return screen::Task([src = src_, offset](const base::Context& ctx) -> screen::Msg {
    auto page = src->Fetch(ctx, offset, kPageSize);
    if (!page)
      return errMsg{page.error()};
    return pageMsg{std::move(*page), offset};
  });
}

screen::Cmd Browser::loadDetail(int64_t id) const {
  return screen::Task([src = src_, id](const base::Context& ctx) -> screen::Msg {
    auto body = src->Detail(ctx, id);
    if (!body)
      return errMsg{body.error()};
    return detailMsg{id, std::move(*body)};
  });
}

screen::Cmd Browser::toggleSelected() const {
  auto* t = capability<Toggler>(*src_);
  const Item* row = selected();
  if (t == nullptr || row == nullptr)
    return {};
  // keep holds the Source alive while the task uses t, which was found in *src_. item is a copy
  // because row pointers become invalid once items change.
  return screen::Task([keep = src_, t, item = *row](const base::Context& ctx) -> screen::Msg {
    auto got = t->Toggle(ctx, item);
    if (!got)
      return errMsg{got.error()};
    return itemMsg{std::move(*got)};
  });
}

screen::Cmd Browser::favoriteSelected() const {
  auto* f = capability<Favoriter>(*src_);
  const Item* row = selected();
  if (f == nullptr || row == nullptr)
    return {};
  return screen::Task([keep = src_, f, item = *row](const base::Context& ctx) -> screen::Msg {
    auto got = f->Favorite(ctx, item);
    if (!got)
      return errMsg{got.error()};
    return itemMsg{std::move(*got)};
  });
}

// On success only the ID comes back, and Update removes the row.
screen::Cmd Browser::deleteSelected() const {
  auto* d = capability<Deleter>(*src_);
  const Item* row = selected();
  if (d == nullptr || row == nullptr)
    return {};
  return screen::Task([keep = src_, d, item = *row](const base::Context& ctx) -> screen::Msg {
    auto st = d->Delete(ctx, item);
    if (!st)
      return errMsg{st.error()};
    return deletedMsg{item.ID};
  });
}

// Takes the screen from output before the loop and calls release, when there is one, once the loop
// returns with any status. UseCached runs first so that the first frame can show cached rows.
base::Status Run(const base::Context& ctx, std::shared_ptr<Source> src) {
  auto release = output::TakeScreen();
  Browser b(std::move(src));
  b.UseCached();
  auto st = screen::Run(ctx, b);
  if (release)
    release();
  return st;
}

}  // namespace tui
