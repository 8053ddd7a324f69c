/*
 * Implements "kivo review", which lists the entries created in the current week or month, or in
 * one shifted from it. Review parses the flags, windowRange works out the local-midnight bounds,
 * and the entries are fetched with ListEntries. Zero or one kind needs a single query. With two or
 * more kinds, one query runs per kind, the pages are merged by sortByCreatedAt and their totals
 * are added. The reply carries a records form (from, items, to, total) and a text form.
 */
#include "cmd/review.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "base/flags.h"
#include "base/json.h"
#include "base/strings.h"
#include "client/service.h"
#include "cmd/cmd.h"
#include "cmd/entryops.h"
#include "cmd/helpers.h"
#include "output/output.h"
#include "output/render.h"
#include "output/review.h"

namespace cmd {

// Defaults: the current week, all kinds, no tag filter, 100 rows from the first.
const base::FlagSetDecl kReviewFlags = {
    "review",
    {{"period", std::string("week"), "week | month"},
     {"kind", std::string(""), "comma-separated kinds: note,word,grammar,todo"},
     {"tag", std::string(""), "filter by tag id or slug"},
     {"favorite", false, "favorites only"},
     {"offset", 0, "shift the window: -1 = previous, +1 = next"},
     {"limit", 100, "max rows"},
     {"page-offset", 0, "skip n rows"}}};

namespace {

// Shifts beyond these leave the years 1 to 9999 from any start; refusing them early keeps
// the day and month arithmetic inside int.
constexpr int kMaxWeekShift = 53 * 10000;
constexpr int kMaxMonthShift = 12 * 10000;

base::Error outOfRange() {
  return base::Error("--offset moves the window out of range");
}

// The local midnight of day mday of month mon (0-based) of year (counted from 1900), each
// allowed to overflow into the next unit; mktime works out the offset in force on that day.
base::Result<base::Time> localMidnight(int year, int mon, int mday) {
  // mktime normalises units that overflow: mday 0 becomes the last day of the month before, and
  // mon 12 becomes January of the next year. Results outside the years 1 to 9999, or a failed
  // mktime, give the out-of-range error.
  struct tm day {};
  day.tm_year = year;
  day.tm_mon = mon;
  day.tm_mday = mday;
  day.tm_isdst = -1;
  const time_t t = mktime(&day);
  if (t == static_cast<time_t>(-1) || day.tm_year + 1900 < 1 || day.tm_year + 1900 > 9999) {
    return outOfRange();
  }
  return base::Time::FromSystem(std::chrono::system_clock::from_time_t(t)).Local();
}

}  // namespace

// Example for a week: today is a Wednesday the 10th, so tm_wday is 3, startDay is 10-2=8 (the
// Monday) and endDay is 15; with shift -1 they become 1 and 8. tm_wday 0 (Sunday) is mapped to 7,
// so a Sunday belongs to the week that began six days earlier. For a month, tm_mon 0 with shift -1
// asks for month -1, which mktime turns into December of the year before.
base::Result<std::pair<base::Time, base::Time>> windowRange(const std::string& period, int shift) {
  const bool week = period == "week";
  if (!week && period != "month") {
    return base::Error("--period must be week or month");
  }
  // Widened before abs, so that the most negative int cannot overflow.
  if (std::abs(static_cast<int64_t>(shift)) > (week ? kMaxWeekShift : kMaxMonthShift)) {
    return outOfRange();
  }
  const time_t now = std::chrono::system_clock::to_time_t(base::Now());
  struct tm today {};
  if (localtime_r(&now, &today) == nullptr) {
    return outOfRange();
  }
  int startDay = 1;
  int startMon = today.tm_mon;
  int endDay = 1;
  int endMon = today.tm_mon;
  if (week) {
    const int weekday = today.tm_wday == 0 ? 7 : today.tm_wday;
    startDay = today.tm_mday - (weekday - 1) + 7 * shift;
    endDay = startDay + 7;
  } else {
    startMon += shift;
    endMon = startMon + 1;
  }
  KIVO_ASSIGN_OR_RETURN(auto start, localMidnight(today.tm_year, startMon, startDay));
  KIVO_ASSIGN_OR_RETURN(auto end, localMidnight(today.tm_year, endMon, endDay));
  return std::make_pair(start, end);
}

// Example: " note, ,word" gives note and word, and an empty text gives an empty list. On the last
// piece, comma is npos, so the substring runs to the end of the text.
std::vector<std::string> splitCSV(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    const std::string_view piece =
        base::TrimSpace(std::string_view(text).substr(from, comma - from));
    if (!piece.empty()) {
      out.emplace_back(piece);
    }
    if (comma == std::string::npos) {
      return out;
    }
    from = comma + 1;
  }
}

void sortByCreatedAt(std::vector<domain::Entry>& entries) {
  // A merge sort: each kind's page arrives already in order, and a large --limit must not
  // cost quadratic time.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const domain::Entry& a, const domain::Entry& b) {
                     const base::Time& x = a.created_at;
                     const base::Time& y = b.created_at;
                     // Compares whole seconds first and nanoseconds only on a tie.
                     return x.Unix() < y.Unix() || (x.Unix() == y.Unix() && x.Nanos() < y.Nanos());
                   });
}

// Flags are parsed and the window checked before the client is built, so bad flags fail without
// needing credentials.
base::Result<Reply> Review(const Call& call) {
  const base::Context& ctx = call.ctx;
  base::FlagSet fs(kReviewFlags);
  const std::string* period = fs.Var<std::string>("period");
  const std::string* kind = fs.Var<std::string>("kind");
  const std::string* tag = fs.Var<std::string>("tag");
  const bool* favorite = fs.Var<bool>("favorite");
  const int* shift = fs.Var<int>("offset");
  const int* limit = fs.Var<int>("limit");
  const int* pageOffset = fs.Var<int>("page-offset");
  KIVO_TRY(fs.Parse(call.words));

  KIVO_ASSIGN_OR_RETURN(auto window, windowRange(*period, *shift));
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());

  client::EntryQuery q;
  q.created_after = window.first;
  q.created_before = window.second;
  q.limit = *limit;
  // With several kinds, limit and page-offset apply to each kind's query, so the merged list can
  // hold up to limit times the number of kinds rows.
  q.offset = *pageOffset;
  q.order_by = "created_at";
  q.favorite = *favorite;
  if (!tag->empty()) {
    KIVO_ASSIGN_OR_RETURN(auto id, resolveTag(ctx, *c, *tag));
    q.tag_id = id;
  }

  const std::vector<std::string> kinds = splitCSV(*kind);
  std::vector<domain::Entry> entries;
  int64_t total = 0;
  // With zero or one kind, the server's order and total are used as they come.
  if (kinds.size() < 2) {
    if (!kinds.empty()) {
      q.kind = kinds[0];
    }
    KIVO_ASSIGN_OR_RETURN(auto page, client::ListEntries(ctx, *c, q));
    entries = std::move(page.items);
    total = page.total;
  } else {
    for (const auto& k : kinds) {
      client::EntryQuery one = q;
      one.kind = k;
      KIVO_ASSIGN_OR_RETURN(auto page, client::ListEntries(ctx, *c, one));
      entries.insert(entries.end(), std::make_move_iterator(page.items.begin()),
                     std::make_move_iterator(page.items.end()));
      total += page.total;
    }
    sortByCreatedAt(entries);
  }

  const bool merged = kinds.size() >= 2;
  return Reply{
      .records =
          [entries, window, total, merged] {
            base::Json items = base::Json::array();
            for (const auto& e : entries) {
              items.push_back(e.ToJSON());
            }
            // Only a merged empty result gives items as null; a single query with no rows gives an
            // empty array.
            if (merged && entries.empty()) {
              items = nullptr;
            }
            base::Json out = base::Json::object();
            out["from"] = window.first.Format();
            out["items"] = std::move(items);
            out["to"] = window.second.Format();
            out["total"] = total;
            return out;
          },
      .text =
          [entries, window, total] {
            output::Println(output::Dim(fmt::format("{} — {}", output::localDate(window.first),
                                                    output::localDate(window.second))));
            if (entries.empty()) {
              output::Println(output::Dim("(no entries)"));
              return;
            }
            output::Out(output::Review(entries));
            // Given the rows shown and the total, so the text can point at --page-offset and
            // --limit when more rows exist.
            output::Out(moreRowsNote(entries.size(), total, "--page-offset/--limit"));
          }};
}

}  // namespace cmd
