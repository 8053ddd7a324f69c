/*
 * Tests Browser, the list-and-detail model over a Source. Keys and events go through Update, which
 * changes state() and returns a Cmd. Each service call is a Task command whose function runs later
 * and turns the answer into an event — pageMsg, detailMsg, itemMsg, deletedMsg or errMsg — that is
 * fed back through Update. Plain records what the browser asks of a source, and Full adds the
 * optional delete, favourite, open and toggle capabilities that Plain lacks. Tests put the browser
 * in the state each case needs by writing state() directly.
 */
#include "tui/browser.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tui {
namespace {

// src as the browser holds it, without taking it over.
std::shared_ptr<Source> borrow(Source& src) {
  // The no-op deleter lets a stack-held source stand in for the shared_ptr the Browser takes; the
  // source must outlive the browser and every command it returned.
  return std::shared_ptr<Source>(&src, [](Source*) {});
}

using screen::Cmd;
using screen::Key;
using screen::KeyType;

Item row(int64_t id, std::string title, std::string sub = "", std::vector<std::string> tags = {}) {
  Item it;
  it.ID = id;
  it.Title = std::move(title);
  it.Sub = std::move(sub);
  it.Tags = std::move(tags);
  return it;
}

// rows(n) always builds the same items, ids firstID up and titles "row 0" on with no Sub, so
// comparing items with rows(n) shows that nothing changed.
std::vector<Item> rows(int n, int64_t firstID = 1) {
  std::vector<Item> out;
  for (int i = 0; i < n; ++i)
    out.push_back(row(firstID + i, "row " + std::to_string(i)));
  return out;
}

// A source that only records what the browser asks of it.
class Plain : public Source {
 public:
  std::vector<Item> cached;
  std::vector<std::vector<Item>> saved;
  std::vector<std::pair<int, int>> fetched;
  std::vector<int64_t> details;
  // fail makes Detail and Fetch, and in Full also Delete and Toggle, return errors; Favorite never
  // fails.
  bool fail = false;

  std::vector<Item> Cached() override { return cached; }
  base::Result<std::string> Detail(const base::Context&, int64_t id) override {
    details.push_back(id);
    if (fail)
      return base::Error("no detail");
    return "text of " + std::to_string(id);
  }
  base::Result<Page> Fetch(const base::Context&, int offset, int limit) override {
    fetched.emplace_back(offset, limit);
    if (fail)
      return base::Error("service down\nmore");
    // Every fetch answers two rows with ids offset+1 and offset+2 and a total of 250, whatever
    // limit was asked.
    return Page{rows(2, offset + 1), 250};
  }
  std::string Name() const override { return "Plain"; }
  void Save(const std::vector<Item>& items) override { saved.push_back(items); }
};

// A source with every capability.
class Full : public Plain, public Deleter, public Favoriter, public Opener, public Toggler {
 public:
  std::vector<int64_t> deleted;
  std::string url = "https://example.com/x";

  base::Status Delete(const base::Context&, const Item& item) override {
    if (fail)
      return base::Error("cannot delete");
    // Only a successful delete is recorded.
    deleted.push_back(item.ID);
    return {};
  }
  base::Result<Item> Favorite(const base::Context&, const Item& item) override {
    Item out = item;
    out.Fav = !out.Fav;
    return out;
  }
  std::string URL(const Item&) const override { return url; }
  base::Result<Item> Toggle(const base::Context&, const Item& item) override {
    if (fail)
      return base::Error("cannot toggle");
    Item out = item;
    out.Done = !out.Done;
    return out;
  }
};

// Builds the Key whose Name is name: listed names get their own type, "ctrl+x" becomes Ctrl with
// text "x", and anything else is Runes with the whole name as text, so key("ab") is two characters
// in one key.
Key key(std::string name) {
  static const std::map<std::string, KeyType> special = {
      {"enter", KeyType::Enter},   {"esc", KeyType::Esc},     {"backspace", KeyType::Backspace},
      {" ", KeyType::Space},       {"down", KeyType::Down},   {"up", KeyType::Up},
      {"pgdown", KeyType::PgDown}, {"pgup", KeyType::PgUp},   {"home", KeyType::Home},
      {"end", KeyType::End},       {"right", KeyType::Right},
  };
  Key k;
  if (auto it = special.find(name); it != special.end()) {
    k.type = it->second;
  } else if (name.starts_with("ctrl+")) {
    k.type = KeyType::Ctrl;
    k.text = name.substr(5);
  } else {
    k.type = KeyType::Runes;
    k.text = name;
  }
  return k;
}

Key paste(std::string text) {
  Key k = key(text);
  k.paste = true;
  return k;
}

// A browser over src with n rows held of total, loading done.
Browser loaded(Source& src, int n, int64_t total) {
  Browser b(borrow(src));
  b.state().items = rows(n);
  b.state().total = total;
  b.state().loading = false;
  return b;
}

Cmd press(Browser& b, const std::string& name) {
  return b.Update(screen::Msg(key(name)));
}

// Runs a task command and returns its event.
screen::Msg runTask(const Cmd& c) {
  EXPECT_EQ(c.kind, Cmd::Kind::Task);
  // The task runs at once with a default Context; a command with no task function gives an empty
  // Msg.
  return c.task ? c.task(base::Context()) : screen::Msg();
}

// The constructor starts loading at 80x24 before any size event arrives. Init returns a batch of
// two commands: the first-page fetch at offset 0 with limit 100, and the 90 ms tick.
TEST(Browser, InitFetchesTheFirstPageAndStartsTheClock) {
  Plain src;
  Browser b(borrow(src));
  EXPECT_TRUE(b.state().loading);
  EXPECT_EQ(b.state().width, 80);
  EXPECT_EQ(b.state().height, 24);
  Cmd c = b.Init();
  ASSERT_EQ(c.kind, Cmd::Kind::Batch);
  ASSERT_EQ(c.batch.size(), 2u);
  auto msg = runTask(c.batch[0]);
  const auto* page = screen::As<pageMsg>(msg);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->offset, 0);
  EXPECT_EQ(src.fetched, (std::vector<std::pair<int, int>>{{0, 100}}));
  EXPECT_EQ(c.batch[1].kind, Cmd::Kind::Tick);
  EXPECT_EQ(c.batch[1].delay, std::chrono::milliseconds(90));
}

// UseCached fills items from Cached, sets total to their count and marks them stale. An error
// event keeps them, stops loading and puts the message in err. The first page then replaces them
// whole and clears stale and err. It also takes the page's total and hands the new rows to Save.
TEST(Browser, CachedRowsOpenStaleAndTheFirstPageReplacesThem) {
  Plain src;
  src.cached = rows(3, 50);
  Browser b(borrow(src));
  b.UseCached();
  EXPECT_EQ(b.state().items.size(), 3u);
  EXPECT_EQ(b.state().total, 3);
  EXPECT_TRUE(b.state().stale);

  // A failed first load keeps the cached rows and staleness.
  b.Update(screen::Msg(errMsg{base::Error("offline")}));
  EXPECT_EQ(b.state().items.size(), 3u);
  EXPECT_TRUE(b.state().stale);
  EXPECT_FALSE(b.state().loading);
  EXPECT_EQ(b.state().err, "offline");

  Cmd c = b.Update(screen::Msg(pageMsg{Page{rows(2, 1), 9}, 0}));
  EXPECT_FALSE(c);
  EXPECT_EQ(b.state().items, rows(2, 1));  // replaced, not merged
  EXPECT_FALSE(b.state().stale);
  EXPECT_EQ(b.state().total, 9);
  EXPECT_EQ(b.state().err, "");
  ASSERT_EQ(src.saved.size(), 1u);
  EXPECT_EQ(src.saved[0], rows(2, 1));
}

TEST(Browser, NoCachedRowsLeaveTheListEmptyAndLoading) {
  Plain src;
  Browser b(borrow(src));
  b.UseCached();
  EXPECT_TRUE(b.state().items.empty());
  EXPECT_FALSE(b.state().stale);
  EXPECT_TRUE(b.state().loading);
}

// A page is taken only when its offset is 0, which replaces the rows, or equals the number held,
// which appends: offset 5 with 5 held appends. Offset 4, after a delete, and offset 7 are dropped
// and leave loading, total and err as they were. Only a first page is saved. The cursor at 4 on
// the 2-row first page moves to 1, the last row.
TEST(Browser, PagesAreTakenOnlyAtTheirOffset) {
  struct Case {
    const char* name;
    int offset;
    size_t wantRows;
    bool wantLoading;
    size_t wantSaves;
    int wantCursor;
  };
  const Case cases[] = {
      {"first page replaces", 0, 2, false, 1, 1},  // the cursor is kept on the shorter list
      {"next page appends", 5, 7, false, 0, 4},
      {"page after a delete is dropped", 4, 5, true, 0, 4},
      {"page from the future is dropped", 7, 5, true, 0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plain src;
    Browser b = loaded(src, 5, 20);
    b.state().loading = true;
    b.state().err = "old";
    b.state().cursor = 4;
    Cmd cmd = b.Update(screen::Msg(pageMsg{Page{rows(2, 100), 30}, c.offset}));
    EXPECT_FALSE(cmd);
    EXPECT_EQ(b.state().items.size(), c.wantRows);
    EXPECT_EQ(b.state().loading, c.wantLoading);
    EXPECT_EQ(src.saved.size(), c.wantSaves);
    EXPECT_EQ(b.state().total, c.wantLoading ? 20 : 30);
    EXPECT_EQ(b.state().err, c.wantLoading ? "old" : "");
    EXPECT_EQ(b.state().cursor, c.wantCursor);
  }
}

// These events only change state, except the tick, which counts frame and returns a new Tick. An
// itemMsg replaces the held row with the same ID and calls Save even when no row matched. An
// unknown Msg type is ignored.
TEST(Browser, EventsChangeStateAndReturnNoCommand) {
  Full src;
  Browser b = loaded(src, 3, 3);

  EXPECT_FALSE(b.Update(screen::Msg(screen::WindowSizeMsg{30, 10})));
  EXPECT_EQ(b.state().width, 30);
  EXPECT_EQ(b.state().height, 10);

  Cmd tick = b.Update(screen::Msg(tickMsg{}));
  EXPECT_EQ(tick.kind, Cmd::Kind::Tick);
  EXPECT_EQ(b.state().frame, 1);

  EXPECT_FALSE(b.Update(screen::Msg(detailMsg{7, "body"})));
  EXPECT_EQ(b.state().detail, "body");
  EXPECT_EQ(b.state().detailFor, 7);

  Item changed = row(2, "changed");
  EXPECT_FALSE(b.Update(screen::Msg(itemMsg{changed})));
  EXPECT_EQ(b.state().items[1], changed);
  EXPECT_EQ(src.saved.size(), 1u);
  b.Update(screen::Msg(itemMsg{row(99, "nowhere")}));
  EXPECT_EQ(src.saved.size(), 2u);  // saved even when no row matched

  EXPECT_FALSE(b.Update(screen::Msg(std::string("unknown"))));
}

// deletedMsg removes every held row with the id and saves what is left. A cursor on the removed
// last row moves up one. total drops by one but not below zero: 1 becomes 0, then stays 0.
TEST(Browser, DeletingTheLastRowMovesUpAndTotalStaysAtLeastZero) {
  Full src;
  Browser b = loaded(src, 3, 1);
  b.state().cursor = 2;
  b.Update(screen::Msg(deletedMsg{3}));
  EXPECT_EQ(b.state().items.size(), 2u);
  EXPECT_EQ(b.state().cursor, 1);
  EXPECT_EQ(b.state().total, 0);
  b.Update(screen::Msg(deletedMsg{2}));
  EXPECT_EQ(b.state().total, 0);
  EXPECT_EQ(src.saved.back(), rows(1));

  // Every held row with the id goes, not only the first.
  b.state().items = {row(1, "a"), row(2, "b"), row(1, "a again")};
  b.Update(screen::Msg(deletedMsg{1}));
  EXPECT_EQ(b.state().items, (std::vector<Item>{row(2, "b")}));
}

TEST(Browser, KeysInTheListAndDetailView) {
  struct Case {
    const char* key;
    int mode;
    std::string filter;
    Cmd::Kind wantCmd;
    int wantMode;
    std::string wantFilter;
    int wantCursor = 1;
  };
  // Mode 0 is the list and 1 the detail view. In the detail view q, ctrl+c and esc go back to the
  // list instead of quitting, and esc keeps the filter. In the list, esc first clears a non-empty
  // filter and sends the cursor to 0, and quits only when the filter is empty. enter, right and l
  // open and load the detail, but enter with no matching row does nothing. Space, f and r each
  // return a Task, and x has no binding here.
  const Case cases[] = {
      {"q", 0, "", Cmd::Kind::Quit, 0, ""},
      {"q", 1, "", Cmd::Kind::None, 0, ""},
      {"ctrl+c", 0, "", Cmd::Kind::Quit, 0, ""},
      {"ctrl+c", 1, "", Cmd::Kind::None, 0, ""},
      {"esc", 1, "x", Cmd::Kind::None, 0, "x"},
      {"esc", 0, "row", Cmd::Kind::None, 0, "", 0},
      {"esc", 0, "", Cmd::Kind::Quit, 0, ""},
      {"enter", 0, "", Cmd::Kind::Task, 1, ""},
      {"right", 0, "", Cmd::Kind::Task, 1, ""},
      {"l", 1, "", Cmd::Kind::Task, 1, ""},
      {"enter", 0, "nomatch", Cmd::Kind::None, 0, "nomatch"},
      {" ", 0, "", Cmd::Kind::Task, 0, ""},
      {"f", 1, "", Cmd::Kind::Task, 1, ""},
      {"r", 0, "", Cmd::Kind::Task, 0, ""},
      {"x", 0, "", Cmd::Kind::None, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " mode " + std::to_string(c.mode));
    Full src;
    Browser b = loaded(src, 3, 3);
    b.state().mode = c.mode;
    b.state().filter = c.filter;
    b.state().cursor = 1;
    Cmd cmd = press(b, c.key);
    EXPECT_EQ(cmd.kind, c.wantCmd);
    EXPECT_EQ(b.state().mode, c.wantMode);
    EXPECT_EQ(b.state().filter, c.wantFilter);
    EXPECT_EQ(b.state().cursor, c.wantCursor);
  }
}

TEST(Browser, OnlySomeKeysRunThePagingCheck) {
  // The cursor sits within a screen of the end of 30 rows held of 250, so a paging check
  // fetches the next page; keys that return at once must not.
  struct Case {
    const char* key;
    int mode;
    bool detailKept;  // detailFor already holds the selected row
    bool wantFetch;
    Cmd::Kind wantCmd;
    bool armed = false;  // a delete waits for its confirming key
  };
  // With detailFor already on the selected row (cursor 25 holds id 26), enter shows the kept text,
  // so the returned task is the page fetch. Without it the returned task is the detail load and no
  // fetch starts. An unarmed d arms the delete and still pages. With a delete armed, y returns the
  // delete task and x disarms with no command, neither of them paging.
  const Case cases[] = {
      {"x", 0, false, true, Cmd::Kind::Task},
      {"d", 0, false, true, Cmd::Kind::Task},
      {"o", 0, false, true, Cmd::Kind::Task},
      {"/", 0, false, true, Cmd::Kind::Task},
      {"enter", 0, true, true, Cmd::Kind::Task},
      {"enter", 0, false, false, Cmd::Kind::Task},  // the detail load, nothing more
      {" ", 0, false, false, Cmd::Kind::Task},
      {"f", 0, false, false, Cmd::Kind::Task},
      {"q", 1, false, false, Cmd::Kind::None},
      {"esc", 1, false, false, Cmd::Kind::None},
      {"x", 0, false, false, Cmd::Kind::None, true},
      {"y", 0, false, false, Cmd::Kind::Task, true},  // the delete, nothing more
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " mode " + std::to_string(c.mode));
    Full src;
    Browser b = loaded(src, 30, 250);
    // An opener that always succeeds, so o launches nothing here.
    b.SetOpener([](const std::string&) { return true; });
    b.state().mode = c.mode;
    b.state().cursor = 25;
    b.state().top = 16;
    if (c.detailKept)
      b.state().detailFor = 26;
    b.state().confirm = c.armed;
    Cmd cmd = press(b, c.key);
    EXPECT_EQ(cmd.kind, c.wantCmd);
    EXPECT_EQ(b.state().loading, c.wantFetch);
    if (c.wantFetch) {
      auto msg = runTask(cmd);
      ASSERT_NE(screen::As<pageMsg>(msg), nullptr);
      EXPECT_EQ(screen::As<pageMsg>(msg)->offset, 30);
    }
  }
}

// Space, f, d and o each need both their capability and a selected row. Over Plain, or over Full
// with no rows, they return nothing, arm no delete, flash nothing and never call the opener.
TEST(Browser, CapabilityKeysNeedTheCapabilityAndASelectedRow) {
  auto neverOpen = [](const std::string&) {
    ADD_FAILURE() << "opener started";
    return true;
  };
  for (const char* k : {" ", "f", "d", "o"}) {
    SCOPED_TRACE(k);
    Plain plain;
    Browser b = loaded(plain, 3, 3);
    b.SetOpener(neverOpen);
    EXPECT_FALSE(press(b, k));
    EXPECT_FALSE(b.state().confirm);
    EXPECT_EQ(b.state().flash, "");

    Full full;
    Browser none = loaded(full, 0, 0);
    none.SetOpener(neverOpen);
    EXPECT_FALSE(press(none, k));
    EXPECT_FALSE(none.state().confirm);
    EXPECT_EQ(none.state().flash, "");
  }
}

// The toggle task sends the changed row back as an itemMsg. The held rows stay as they were until
// that event is applied. A failure comes back as an errMsg whose text goes to err, with the rows
// unchanged.
TEST(Browser, ToggleAndFavouriteReportTheChangedRowOrTheFailure) {
  Full src;
  Browser b = loaded(src, 3, 3);
  b.state().cursor = 1;
  auto msg = runTask(press(b, " "));
  const auto* item = screen::As<itemMsg>(msg);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->item.ID, 2);
  EXPECT_TRUE(item->item.Done);
  EXPECT_FALSE(b.state().items[1].Done);  // rows change only once the service confirmed

  msg = runTask(press(b, "f"));
  ASSERT_NE(screen::As<itemMsg>(msg), nullptr);
  EXPECT_TRUE(screen::As<itemMsg>(msg)->item.Fav);

  src.fail = true;
  msg = runTask(press(b, " "));
  ASSERT_NE(screen::As<errMsg>(msg), nullptr);
  b.Update(msg);
  EXPECT_EQ(b.state().err, "cannot toggle");
  EXPECT_EQ(b.state().items, rows(3));
}

TEST(Browser, DeleteConfirmation) {
  struct Case {
    const char* second;
    bool deletes;
  };
  // The first d only arms confirm. A second d or a y returns the delete task, and the row goes
  // only when its deletedMsg is applied. Any other key, q included, disarms the delete, flashes
  // "not deleted" and stays in the list without quitting.
  const Case cases[] = {{"d", true}, {"y", true}, {"x", false}, {"esc", false}, {"q", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    Full src;
    Browser b = loaded(src, 3, 3);
    EXPECT_FALSE(press(b, "d"));
    EXPECT_TRUE(b.state().confirm);
    Cmd cmd = press(b, c.second);
    EXPECT_FALSE(b.state().confirm);
    if (c.deletes) {
      auto msg = runTask(cmd);
      ASSERT_NE(screen::As<deletedMsg>(msg), nullptr);
      EXPECT_EQ(screen::As<deletedMsg>(msg)->id, 1);
      EXPECT_EQ(b.state().items.size(), 3u);  // removed only when the event arrives
      b.Update(msg);
      EXPECT_EQ(b.state().items.size(), 2u);
    } else {
      EXPECT_FALSE(cmd);
      EXPECT_EQ(b.state().flash, "not deleted");
      EXPECT_EQ(b.state().mode, 0);
      EXPECT_TRUE(src.deleted.empty());
    }
  }
}

TEST(Browser, DeleteWithoutDeleterArmsNothing) {
  Plain src;
  Browser b = loaded(src, 3, 3);
  press(b, "d");
  EXPECT_FALSE(b.state().confirm);
  // The d found no deleter, so the q that follows is handled as an ordinary key and quits.
  EXPECT_EQ(press(b, "q").kind, Cmd::Kind::Quit);  // the next key is an ordinary one
}

TEST(Browser, MovementKeys) {
  // 24 lines leave 20 for rows; a row without Sub takes 2, so 10 fit.
  struct Case {
    const char* key;
    int from;
    int wantCursor;
    int wantTop;
  };
  // G puts the cursor on row 29 with top 20, so rows 20 to 29, ten rows, fill the screen. down
  // from 9 to 10 scrolls top to 1. ctrl+d and ctrl+u move half a screen, 5 rows (0 to 5, 6 to 1).
  // pgdown from 27 stops at the last row, 29, and pgup from 2 stops at 0.
  const Case cases[] = {
      {"j", 0, 1, 0},      {"down", 9, 10, 1},     {"k", 0, 0, 0},      {"up", 5, 4, 0},
      {"g", 20, 0, 0},     {"home", 3, 0, 0},      {"G", 0, 29, 20},    {"end", 0, 29, 20},
      {"ctrl+d", 0, 5, 0}, {"pgdown", 27, 29, 20}, {"ctrl+u", 6, 1, 0}, {"pgup", 2, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " from " + std::to_string(c.from));
    Plain src;
    Browser b = loaded(src, 30, 30);
    b.state().cursor = c.from;
    // For a start above row 9, top is chosen so the cursor is the last visible row.
    b.state().top = std::max(0, c.from - 9);
    press(b, c.key);
    EXPECT_EQ(b.state().cursor, c.wantCursor);
    EXPECT_EQ(b.state().top, c.wantTop);
  }
}

// At height 3 only one row fits, and half of one row is no movement, so ctrl+d leaves the cursor
// at 0.
TEST(Browser, HalfPageWithOneRowFittingMovesNothing) {
  Plain src;
  Browser b = loaded(src, 5, 5);
  b.Update(screen::Msg(screen::WindowSizeMsg{80, 3}));
  EXPECT_EQ(b.rowsFrom(0), 1);
  press(b, "ctrl+d");
  EXPECT_EQ(b.state().cursor, 0);
}

// rowsFrom counts the rows from an index that fit the lines left for rows, which is height minus 4
// in these cases. The row with this Sub takes 3 lines and a row without Sub takes 2. The count is
// never below 1, even past the held rows or when the first row alone does not fit.
TEST(Browser, RowsFromCountsRowHeights) {
  Plain src;
  Browser b = loaded(src, 0, 0);
  EXPECT_EQ(b.rowsFrom(0), 1);  // at least one, even with no rows
  b.state().items = {row(1, "a", "one two three"), row(2, "b"), row(3, "c")};
  b.Update(screen::Msg(screen::WindowSizeMsg{80, 9}));  // 5 lines of rows
  EXPECT_EQ(b.rowsFrom(0), 2);                          // 3 + 2 lines fill it exactly
  b.Update(screen::Msg(screen::WindowSizeMsg{80, 8}));  // 4 lines
  EXPECT_EQ(b.rowsFrom(0), 1);
  EXPECT_EQ(b.rowsFrom(1), 2);
  EXPECT_EQ(b.rowsFrom(9), 1);
  b.Update(screen::Msg(screen::WindowSizeMsg{80, 5}));  // 1 line: the first row still counts
  EXPECT_EQ(b.rowsFrom(0), 1);
}

TEST(Browser, PagingAsksForTheNextPageNearTheEnd) {
  struct Case {
    const char* name;
    int held;
    int64_t total;
    int cursor;
    std::string filter;
    bool loading;
    bool wantFetch;
  };
  // The page after the held rows is fetched (offset held, limit 100) only when all of these hold:
  // the cursor is within a screen of the end, more rows exist than are held, nothing is loading
  // and no filter is set. A filter of only spaces also turns paging off. With 30 held, cursor 20
  // fetches and 19 does not, and 1000 held of 5000 does not fetch.
  const Case cases[] = {
      {"within a screen of the end", 30, 250, 20, "", false, true},
      {"further up", 30, 250, 19, "", false, false},
      {"all held", 30, 30, 29, "", false, false},
      {"1000 held", 1000, 5000, 999, "", false, false},
      {"no rows held", 0, 250, 0, "", false, false},
      {"already loading", 30, 250, 29, "", true, false},
      {"filter set", 30, 250, 29, "row", false, false},
      {"filter of spaces", 30, 250, 29, "  ", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plain src;
    Browser b = loaded(src, c.held, c.total);
    // Starting one row above makes j land on c.cursor, and top keeps that row on screen.
    b.state().cursor = std::max(0, c.cursor - 1);
    b.state().top = std::max(0, c.cursor - 10);
    b.state().filter = c.filter;
    b.state().loading = c.loading;
    // "j" moves onto c.cursor (with a filter, wherever it lands: paging is off anyway).
    Cmd cmd = press(b, "j");
    if (c.wantFetch) {
      EXPECT_TRUE(b.state().loading);
      auto msg = runTask(cmd);
      ASSERT_NE(screen::As<pageMsg>(msg), nullptr);
      EXPECT_EQ(screen::As<pageMsg>(msg)->offset, c.held);
      EXPECT_EQ(src.fetched, (std::vector<std::pair<int, int>>{{c.held, 100}}));
    } else {
      EXPECT_FALSE(cmd);
      EXPECT_EQ(b.state().loading, c.loading);
    }
  }
}

// The detail is fetched once and kept with detailFor. Leaving and reopening the same row shows the
// kept text with no command. j moves the cursor in the detail view too, and enter on the new row
// clears detail and loads that row's text.
TEST(Browser, DetailLoadsOncePerRow) {
  Plain src;
  Browser b = loaded(src, 3, 3);
  auto msg = runTask(press(b, "enter"));
  EXPECT_EQ(b.state().mode, 1);
  b.Update(msg);
  EXPECT_EQ(b.state().detail, "text of 1");
  EXPECT_FALSE(press(b, "q"));
  EXPECT_EQ(b.state().mode, 0);
  EXPECT_FALSE(press(b, "enter"));  // the kept text is shown again
  EXPECT_EQ(b.state().mode, 1);
  EXPECT_EQ(src.details, (std::vector<int64_t>{1}));

  press(b, "j");  // moves in the detail view too
  EXPECT_EQ(b.state().cursor, 1);
  runTask(press(b, "enter"));
  EXPECT_EQ(b.state().detail, "");
  EXPECT_EQ(src.details, (std::vector<int64_t>{1, 2}));
}

// r fetches again from offset 0 and sets loading. A failure leaves the held rows and puts the
// whole message, newline included, in err.
TEST(Browser, FailuresKeepRowsAndShowTheText) {
  Plain src;
  src.fail = true;
  Browser b = loaded(src, 3, 3);
  auto msg = runTask(press(b, "r"));
  EXPECT_TRUE(b.state().loading);
  EXPECT_EQ(src.fetched, (std::vector<std::pair<int, int>>{{0, 100}}));
  b.Update(msg);
  EXPECT_FALSE(b.state().loading);
  EXPECT_EQ(b.state().err, "service down\nmore");
  EXPECT_EQ(b.state().items, rows(3));

  // A failed detail load leaves the detail view waiting on the row it was opened for.
  b.state().cursor = 2;
  msg = runTask(press(b, "enter"));
  b.Update(msg);
  EXPECT_EQ(b.state().err, "no detail");
  EXPECT_EQ(b.state().mode, 1);
  EXPECT_EQ(b.state().cursor, 2);
  EXPECT_EQ(b.state().detail, "");

  b.state().flash = "note";
  // Starting a reload clears both err and flash.
  press(b, "r");
  EXPECT_EQ(b.state().err, "");
  EXPECT_EQ(b.state().flash, "");
}

TEST(Browser, FilterEntry) {
  // Keys that change the filter go back to the first row; none of them fetches, even with
  // the cursor where a paging check would.
  struct Case {
    std::vector<Key> keys;
    bool wantFiltering;
    std::string wantFilter;
    Cmd::Kind wantLast;
    bool wantTop;
  };
  // While filtering, printable keys are text, q, j, d and space included. backspace removes one
  // character, so é goes whole. enter ends entry and keeps the filter, and esc ends it and clears
  // it. Keys that leave the filter unchanged — backspace on an empty filter, up, pgdown — also
  // leave cursor and top where they were. ctrl+c still quits.
  const Case cases[] = {
      {{key("a"), key("b")}, true, "ab", Cmd::Kind::None, true},
      {{key("a"), key(" "), key("b")}, true, "a b", Cmd::Kind::None, true},
      {{key(" ")}, true, " ", Cmd::Kind::None, true},
      {{paste("pasted run")}, true, "pasted run", Cmd::Kind::None, true},
      {{key("q"), key("j"), key("d")}, true, "qjd", Cmd::Kind::None, true},
      {{key("a"), key("enter")}, false, "a", Cmd::Kind::None, true},
      {{key("esc")}, false, "", Cmd::Kind::None, true},
      {{key("a"), key("esc")}, false, "", Cmd::Kind::None, true},
      {{key("ab"), key("backspace")}, true, "a", Cmd::Kind::None, true},
      {{key("é"), key("backspace")}, true, "", Cmd::Kind::None, true},
      {{key("backspace")}, true, "", Cmd::Kind::None, false},
      {{key("up"), key("pgdown"), key("enter")}, false, "", Cmd::Kind::None, false},
      {{key("ctrl+c")}, true, "", Cmd::Kind::Quit, false},
  };
  for (const auto& c : cases) {
    Plain src;
    Browser b = loaded(src, 30, 250);
    b.state().flash = "old";
    // / starts entry, clears the flash and returns no command.
    EXPECT_FALSE(press(b, "/"));
    EXPECT_TRUE(b.state().filtering);
    EXPECT_EQ(b.state().flash, "");
    b.state().cursor = 25;
    b.state().top = 16;
    Cmd last;
    for (const auto& k : c.keys)
      last = b.Update(screen::Msg(k));
    EXPECT_EQ(last.kind, c.wantLast);
    EXPECT_EQ(b.state().filtering, c.wantFiltering);
    EXPECT_EQ(b.state().filter, c.wantFilter);
    EXPECT_EQ(b.state().cursor, c.wantTop ? 0 : 25);
    EXPECT_EQ(b.state().top, c.wantTop ? 0 : 16);
    EXPECT_FALSE(b.state().loading);
    EXPECT_TRUE(src.fetched.empty());
  }
}

TEST(Browser, FilterMatchesTitleSubAndTagsIgnoringCase) {
  Plain src;
  Browser b = loaded(src, 0, 0);
  b.state().items = {row(1, "Buy MILK"), row(2, "x", "Über den Fluss"),
                     row(3, "y", "", {"home", "shop/food"}), row(4, "z")};
  struct Case {
    std::string filter;
    std::vector<int64_t> want;
  };
  // Case is ignored for non-ASCII letters too, so "über" finds "Über". Title, Sub and tags are all
  // searched. "home shop" finds the row tagged home and shop/food. "milk " with a trailing space
  // finds nothing, though a filter of only spaces shows every row.
  const Case cases[] = {
      {"", {1, 2, 3, 4}}, {"   ", {1, 2, 3, 4}}, {"milk", {1}}, {"über", {2}},
      {"home shop", {3}}, {"food", {3}},         {"milk ", {}}, {"nothing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.filter + "]");
    b.state().filter = c.filter;
    std::vector<int64_t> got;
    for (const Item* it : b.visibleRows())
      got.push_back(it->ID);
    EXPECT_EQ(got, c.want);
  }
}

TEST(Browser, OpeningALink) {
  struct Case {
    std::string url;
    bool opens;
    std::string wantFlash;
  };
  const Case cases[] = {
      {"", true, "no link for this one"},
      {"https://a.example", true, "opened in your browser"},
      {"https://a.example", false, "https://a.example"},
  };
  // An empty URL flashes that there is no link and never calls the opener. Otherwise the opener
  // gets the URL, and when it fails the URL itself is flashed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Full src;
    src.url = c.url;
    Browser b = loaded(src, 2, 2);
    std::vector<std::string> asked;
    b.SetOpener([&](const std::string& u) {
      asked.push_back(u);
      return c.opens;
    });
    EXPECT_FALSE(press(b, "o"));
    EXPECT_EQ(b.state().flash, c.wantFlash);
    EXPECT_EQ(asked.size(), c.url.empty() ? 0u : 1u);
  }
}

// With PATH pointing at a missing directory the opener program cannot be found and OpenInBrowser
// returns false; PATH is put back before the check.
TEST(OpenInBrowser, FailsWithoutTheOpenerOnTheSearchPath) {
  const char* old = std::getenv("PATH");
  const std::string saved = old == nullptr ? "" : old;
  ::setenv("PATH", "/nonexistent-dir", 1);
  const bool opened = OpenInBrowser("https://example.com");
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(opened);
}

// Only web links are opened; an empty string, other schemes and an argument that looks like an
// option are all refused.
TEST(OpenInBrowser, RefusesAnythingButWebLinks) {
  for (const char* url :
       {"", "file:///etc/passwd", "javascript:alert(1)", "mailto:a@b", "ssh://host", "-h"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(OpenInBrowser(url));
  }
}

}  // namespace
}  // namespace tui

namespace tui {
namespace {

// Each returned command holds its own reference to the source. After the browser and the test's
// pointer are gone, the source is still alive and the task still runs and gives an event. Dropping
// the command releases the last reference.
TEST(Browser, CommandsKeepTheSourceAliveAfterTheBrowserIsGone) {
  for (const char* k : {"r", "enter", " ", "f"}) {
    SCOPED_TRACE(k);
    auto src = std::make_shared<Full>();
    std::weak_ptr<Full> watch = src;
    Cmd cmd;
    {
      Browser b(src);
      b.state().items = rows(2);
      b.state().loading = false;
      cmd = b.Update(screen::Msg(key(k)));
    }
    src.reset();
    ASSERT_FALSE(watch.expired());
    EXPECT_TRUE(runTask(cmd).has_value());
    cmd = Cmd();
    EXPECT_TRUE(watch.expired());
  }
}

}  // namespace
}  // namespace tui
