#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json_fwd.h"

// What the full-screen browser shows and asks for: rows, pages of rows, the sources that hand
// them out with their optional capabilities, and the events that background calls report with.
namespace tui {

// One row of the browser. A plain value: copied into background calls, events and the cache.
struct Item {
  int64_t ID = 0;     // identity within one source; changes, deletes and details go by it
  std::string Ref;    // short reference at the right of the detail title ("#12")
  std::string Title;  // first line of the row; searched by the filter
  std::string Sub;    // secondary text under the title; searched by the filter
  std::string Meta;   // short note after the title (an age, a part of speech)
  std::vector<std::string> Tags;  // slugs without "#"; searched by the filter
  bool Done = false;              // a done todo or a read article
  bool Fav = false;               // a favourite

  // The cache form: an object with the keys "ID", "Ref", "Title", "Sub", "Meta", "Tags"
  // (null when there are none), "Done", "Fav".
  base::Json ToJSON() const;
  // Reads the cache form; missing keys and nulls stay empty. Fails on a member of the wrong
  // type, or when v is not an object.
  static base::Result<Item> FromJSON(const base::Json& v);

  friend bool operator==(const Item&, const Item&) = default;
};

// A list of rows in the cache form: a JSON array of Item objects.
base::Json ItemsToJSON(const std::vector<Item>& items);
// Reads a list of rows in the cache form; fails on anything but an array of rows.
base::Result<std::vector<Item>> ItemsFromJSON(const base::Json& v);

// One answer of Source::Fetch.
struct Page {
  std::vector<Item> Items;  // in display order
  int64_t Total = 0;        // rows of the whole query over all pages

  friend bool operator==(const Page&, const Page&) = default;
};

// A data source of the browser. Fetch, Detail and the capabilities' calls run on background
// threads and may overlap one another and Save; each ends with an error once ctx is cancelled.
class Source {
 public:
  virtual ~Source() = default;

  // The rows kept by Save in an earlier run; empty when nothing is kept or the cache cannot
  // be read.
  virtual std::vector<Item> Cached() = 0;
  // The full text of row id for the detail view; may hold line feeds and styling escapes.
  // Fails with the service's error.
  virtual base::Result<std::string> Detail(const base::Context& ctx, int64_t id) = 0;
  // At most limit rows from position offset (0-based) of the query. Fails with the service's
  // error.
  virtual base::Result<Page> Fetch(const base::Context& ctx, int offset, int limit) = 0;
  // The title at the left of the header.
  virtual std::string Name() const = 0;
  // Keeps rows for the next run; the source decides how many. A failure is silent.
  virtual void Save(const std::vector<Item>& items) = 0;
};

// A source that can delete a row (key "d", confirmed by a second press).
class Deleter {
 public:
  virtual ~Deleter() = default;
  // Deletes the row on the service; fails with the service's error.
  virtual base::Status Delete(const base::Context& ctx, const Item& item) = 0;
};

// A source that can flip a row's favourite flag (key "f").
class Favoriter {
 public:
  virtual ~Favoriter() = default;
  // The row as it stands after the flip, with the same ID; fails with the service's error.
  virtual base::Result<Item> Favorite(const base::Context& ctx, const Item& item) = 0;
};

// A source whose rows may have a link (key "o").
class Opener {
 public:
  virtual ~Opener() = default;
  // The row's link; empty when it has none.
  virtual std::string URL(const Item& item) const = 0;
};

// A source that can flip a row's done or read state (the space key).
class Toggler {
 public:
  virtual ~Toggler() = default;
  // The row as it stands after the flip, with the same ID; fails with the service's error.
  virtual base::Result<Item> Toggle(const base::Context& ctx, const Item& item) = 0;
};

// A Toggler whose footer hint is not "space done".
class ToggleHinter {
 public:
  virtual ~ToggleHinter() = default;
  // The footer hint of the space key, such as "space read".
  virtual std::string ToggleHint() const = 0;
};

// The capability Cap of source, or null when it has none. Asked at the moment of use, never
// remembered.
template <typename Cap>
Cap* capability(Source& source) {
  return dynamic_cast<Cap*>(&source);
}
template <typename Cap>
const Cap* capability(const Source& source) {
  return dynamic_cast<const Cap*>(&source);
}

// The footer hint of the space key: the source's ToggleHint, else "space done".
std::string toggleHint(const Source& source);

// Events that background calls end with; exactly one per call.

// Fetch succeeded.
struct pageMsg {
  Page page;
  int offset = 0;  // the offset the fetch was started with
};

// Detail succeeded.
struct detailMsg {
  int64_t id = 0;
  std::string body;
};

// Favorite or Toggle succeeded.
struct itemMsg {
  Item item;
};

// Delete succeeded.
struct deletedMsg {
  int64_t id = 0;  // the deleted row's ID
};

// Any source call failed.
struct errMsg {
  base::Error err;
};

// The animation clock fired.
struct tickMsg {
  std::chrono::system_clock::time_point at;
};

}  // namespace tui
