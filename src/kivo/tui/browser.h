#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "screen/loop.h"
#include "tui/source.h"

// The full-screen browser: a list of rows from one Source with a detail view, a filter line,
// paging on demand and the keys that act on a row through the source's capabilities.
namespace tui {

// Rows asked for per request.
inline constexpr int kPageSize = 100;
// Paging stops once this many rows are held.
inline constexpr int kMaxHeld = 1000;
// The animation clock's period.
inline constexpr std::chrono::milliseconds kTickPeriod{90};

// The whole state of one browser run, apart from its source and context.
struct BrowserState {
  std::vector<Item> items;  // all rows held, in the order received
  int64_t total = 0;        // rows of the query on the service, less those deleted since
  bool stale = false;       // rows from the cache that no first page has replaced yet
  int cursor = 0;           // selected row among the visible rows
  int top = 0;              // first visible row drawn
  int width = 80;
  int height = 24;
  int mode = 0;           // 0 = list, 1 = detail
  std::string detail;     // the detail text last loaded; empty while a load is pending
  int64_t detailFor = 0;  // the ID of the row detail belongs to
  std::string filter;
  bool filtering = false;  // keys go to the filter line
  bool loading = true;     // a page load is under way
  int frame = 0;           // animation counter
  std::string err;         // the last failure's text
  std::string flash;       // a short note for the user
  bool confirm = false;    // a delete waits for its confirming key
};

// Starts the desktop's opener on an http or https link without waiting for it; false for any
// other link, when "xdg-open" is not on the search path, or when it cannot be started.
bool OpenInBrowser(const std::string& url);

// The browser as an application of the terminal loop. Its calls of the source run as the
// loop's tasks, with the context the loop gives them, and share the source.
class Browser : public screen::Model {
 public:
  explicit Browser(std::shared_ptr<Source> src);

  screen::Cmd Init() override;
  screen::Cmd Update(const screen::Msg& msg) override;
  std::string View() override;

  // Takes the rows kept by the source's cache: the browser opens on them, marked stale.
  void UseCached();

  // How links are opened ("o"); OpenInBrowser unless replaced.
  void SetOpener(std::function<bool(const std::string&)> open) { open_ = std::move(open); }

  const Source& source() const { return *src_; }
  const BrowserState& state() const { return st_; }
  BrowserState& state() { return st_; }

  // The rows that pass the filter, in order.
  std::vector<const Item*> visibleRows() const;
  // How many of rows (the visible rows) from index start fit in the rows area; at least 1.
  int rowsFrom(int start) const;
  int rowsFrom(const std::vector<const Item*>& rows, int start) const;

 private:
  screen::Cmd onKey(const screen::Key& key);
  screen::Cmd onFilterKey(const screen::Key& key);
  screen::Cmd maybeFetchMore();
  const Item* selected() const;
  int rowHeight(const Item& row) const;
  void move(int delta);
  void clampCursor();
  void openSelected();

  screen::Cmd fetch(int offset) const;
  screen::Cmd loadDetail(int64_t id) const;
  screen::Cmd toggleSelected() const;
  screen::Cmd favoriteSelected() const;
  screen::Cmd deleteSelected() const;

  std::shared_ptr<Source> src_;
  BrowserState st_;
  std::function<bool(const std::string&)> open_;
};

// Runs the browser on the terminal until the user quits or ctx is cancelled, opening on the
// source's cached rows. Fails with the terminal loop's error.
base::Status Run(const base::Context& ctx, std::shared_ptr<Source> src);

}  // namespace tui
