#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "domain/entry.h"
#include "kivod/store/database.h"

// What the record stores (tags, entries, knowledge pages) share.
//
// Every record function takes the Database (reached through Store::WithDatabase) and the id of
// the authenticated user, and sees only that user's rows: another user's record is missing.
// Functions that change several rows run their own transaction, so they must not be called
// inside another one.
namespace kivod {

// Why a record store refused a call that the database did not fail.
enum class Refusal {
  kNotFound,  // the record is missing or belongs to another user (HTTP 404)
  kInvalid,   // the request breaks a limit or names something it may not (HTTP 422)
  kConflict,  // the change would clash with another record, such as a taken slug (HTTP 409)
};

// The detail of a refusal; the error's message is written for the client.
class RefusalDetail : public base::ErrorDetail {
 public:
  explicit RefusalDetail(Refusal kind) : kind_(kind) {}
  Refusal Kind() const { return kind_; }

 private:
  Refusal kind_;
};

// An error of that kind whose message is shown to the client as it is.
base::Error Refuse(Refusal kind, std::string message);

// The kind of a refusal made by Refuse, or nullopt for any other error (a database failure).
std::optional<Refusal> RefusalOf(const base::Error& err);

// req.Validate(), its failure made a kInvalid refusal.
template <typename Request>
base::Status CheckLimits(const Request& req) {
  if (auto st = req.Validate(); !st) {
    return Refuse(Refusal::kInvalid, st.error().Message());
  }
  return base::Ok();
}

// Begins the transaction of a change to the user's row id of table (a name from the code,
// never from a request); fails with a kNotFound refusal saying not_found when the user has no
// such row, or with the database's error.
base::Result<Transaction> BeginChange(Database& db, std::string_view table, int64_t user_id,
                                      int64_t id, const char* not_found);

// Commits tx when record (the row as the change left it, read inside tx) was read, and
// returns it; fails with the read's or the commit's error.
template <typename T>
base::Result<T> CommitWith(Transaction& tx, base::Result<T> record) {
  if (!record) {
    return record.error();
  }
  KIVO_TRY(tx.Commit());
  return record;
}

using domain::Page;

// Every row of the statement that query made, read by read_row(statement), then each record
// completed by finish(record) once all rows are read (so that only one statement reads at a
// time); fails with the first error.
template <typename ReadRow, typename Finish>
auto ReadRecords(base::Result<Statement> query, ReadRow&& read_row, Finish&& finish)
    -> base::Result<std::vector<std::invoke_result_t<ReadRow&, Statement&>>> {
  if (!query) {
    return query.error();
  }
  std::vector<std::invoke_result_t<ReadRow&, Statement&>> records;
  KIVO_TRY(query->ForEach([&](Statement& s) { records.push_back(read_row(s)); }));
  for (auto& r : records) {
    KIVO_TRY(finish(r));
  }
  return records;
}

// The texts one page of a list answer may carry: a page stops after the record that reaches
// it (its total still counts every match, so that clients page on from the records they got).
inline constexpr size_t kMaxPageBytes = 4 << 20;

// ReadRecords for a page: reading stops after the record whose bytes(record) bring the sum to
// kMaxPageBytes; the first record is always read.
template <typename ReadRow, typename Finish, typename Bytes>
auto ReadPage(base::Result<Statement> query, ReadRow&& read_row, Finish&& finish, Bytes&& bytes)
    -> base::Result<std::vector<std::invoke_result_t<ReadRow&, Statement&>>> {
  if (!query) {
    return query.error();
  }
  std::vector<std::invoke_result_t<ReadRow&, Statement&>> records;
  for (size_t sum = 0; sum < kMaxPageBytes;) {
    KIVO_ASSIGN_OR_RETURN(auto more, query->Step());
    if (!more) {
      break;
    }
    records.push_back(read_row(*query));
    sum += bytes(records.back());
  }
  for (auto& r : records) {
    KIVO_TRY(finish(r));
  }
  return records;
}

// A page of total items in all of which items are this page's.
template <typename T>
base::Result<Page<T>> PageOf(int64_t total, base::Result<std::vector<T>> items) {
  if (!items) {
    return items.error();
  }
  return Page<T>{std::move(*items), total};
}

// The only record of records, or a kNotFound refusal saying not_found when there is none.
template <typename T>
base::Result<T> OnlyRecord(base::Result<std::vector<T>> records, const char* not_found) {
  if (!records) {
    return records.error();
  }
  if (records->empty()) {
    return Refuse(Refusal::kNotFound, not_found);
  }
  return std::move(records->front());
}

// Deletes the user's row id of table (a name from the code); fails with a kNotFound refusal
// saying not_found when the user has no such row.
base::Status DeleteOwned(Database& db, std::string_view table, int64_t user_id, int64_t id,
                         const char* not_found);

// The number in the first column of the first row of a count query; 0 for no row.
base::Result<int64_t> CountRows(Database& db, std::string_view sql,
                                std::initializer_list<Param> params);

// Most tags one entry or knowledge page may carry; more are refused as kInvalid.
inline constexpr size_t kMaxTagsPerRecord = 100;

// Most words of a search text that are looked for; later words are ignored.
inline constexpr size_t kMaxSearchTerms = 32;

// Which records a full-text search finds.
enum class Match {
  kAllWords,  // those holding every word of the search text
  kAnyWord,   // those holding at least one of them
};

// An FTS5 query that looks for the words of text (split at white space), each as a literal
// phrase, so no character of it acts as query syntax ("*", "NEAR(", "-", quotes, column
// filters); NUL bytes count as white space. Empty when text has no words, which the caller
// must not pass to MATCH. Never fails.
std::string QuotedMatchQuery(std::string_view text, Match match = Match::kAllWords);

// Private-use characters that the stores have FTS5 put around matched words in snippets, to
// tell whether a column matched at all; CleanSnippet removes them.
inline constexpr std::string_view kMatchStart = "\xEE\x80\x80";  // U+E000
inline constexpr std::string_view kMatchEnd = "\xEE\x80\x81";    // U+E001

// The snippet without the match markers, or nullopt when it holds no match. Never fails.
std::optional<std::string> CleanSnippet(std::string_view snippet);

// Tokens of context that FTS5 puts into one snippet.
inline constexpr int kSnippetTokens = 16;

// The first kLeadLength code points of text with white space runs made single spaces, cut
// back to a word boundary and ended with "…" when it was longer. Never fails.
inline constexpr size_t kLeadLength = 160;
std::string TextLead(std::string_view text);

// The time that unix_millis (the unit stored in the database) stands for, written in UTC.
base::Time RecordTime(int64_t unix_millis);

}  // namespace kivod
