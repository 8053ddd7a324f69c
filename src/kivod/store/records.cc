#include "kivod/store/records.h"

#include <memory>
#include <utility>

#include "base/strings.h"
#include "base/utf8.h"
#include "kivod/store/clock.h"

namespace kivod {

base::Error Refuse(Refusal kind, std::string message) {
  return base::Error(std::move(message), std::make_shared<RefusalDetail>(kind));
}

std::optional<Refusal> RefusalOf(const base::Error& err) {
  if (const auto* d = err.As<RefusalDetail>()) {
    return d->Kind();
  }
  return std::nullopt;
}

std::string QuotedMatchQuery(std::string_view text, Match match) {
  // A NUL would end the query text inside FTS5's parser, leaving an unclosed string.
  std::string cleaned(text);
  for (char& c : cleaned) {
    if (c == '\0') {
      c = ' ';
    }
  }
  std::string out;
  size_t terms = 0;
  for (std::string_view word : base::Fields(cleaned)) {
    if (terms++ == kMaxSearchTerms) {
      break;
    }
    // Inside an FTS5 string only the double quote is special, and doubling it escapes it.
    // Words that the tokenizer reduces to nothing become empty phrases, which match nothing
    // alone and are ignored beside other phrases.
    if (!out.empty()) {
      out += match == Match::kAnyWord ? " OR " : " ";
    }
    out += '"';
    for (char c : word) {
      out += c;
      if (c == '"') {
        out += '"';
      }
    }
    out += '"';
  }
  return out;
}

std::optional<std::string> CleanSnippet(std::string_view snippet) {
  if (snippet.find(kMatchStart) == std::string_view::npos) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(snippet.size());
  for (size_t i = 0; i < snippet.size();) {
    std::string_view rest = snippet.substr(i);
    if (rest.starts_with(kMatchStart) || rest.starts_with(kMatchEnd)) {
      i += kMatchStart.size();
      continue;
    }
    out += snippet[i++];
  }
  return out;
}

std::string TextLead(std::string_view text) {
  std::string out;
  size_t count = 0;  // code points in out
  size_t last_space = std::string::npos;
  size_t last_space_count = 0;
  bool space = false;  // white space seen since the last character written
  bool cut = false;
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = base::DecodeRune(text, pos);
    if (base::IsSpace(c)) {
      space = true;
      continue;
    }
    bool gap = space && !out.empty();
    if (count + (gap ? 2 : 1) > kLeadLength) {
      // Cut between words, out already ends on a whole word.
      if (gap) {
        last_space = std::string::npos;
      }
      cut = true;
      break;
    }
    if (gap) {
      last_space = out.size();
      last_space_count = count;
      out += ' ';
      ++count;
    }
    space = false;
    base::AppendRune(out, c);
    ++count;
  }
  if (cut) {
    // Ending on a whole word reads better, unless that would drop much of the lead.
    if (last_space != std::string::npos && last_space_count >= kLeadLength * 3 / 4) {
      out.resize(last_space);
    }
    out += "…";
  }
  return out;
}

base::Result<Transaction> BeginChange(Database& db, std::string_view table, int64_t user_id,
                                      int64_t id, const char* not_found) {
  KIVO_ASSIGN_OR_RETURN(auto tx, Transaction::Begin(db));
  KIVO_ASSIGN_OR_RETURN(
      auto found,
      db.QueryFirst("SELECT 1 FROM " + std::string(table) + " WHERE id = ?1 AND user_id = ?2",
                    {id, user_id}, [](const Statement&) { return true; }));
  if (!found) {
    return Refuse(Refusal::kNotFound, not_found);
  }
  return tx;
}

base::Status DeleteOwned(Database& db, std::string_view table, int64_t user_id, int64_t id,
                         const char* not_found) {
  KIVO_TRY(db.Run("DELETE FROM " + std::string(table) + " WHERE id = ?1 AND user_id = ?2",
                  {id, user_id}));
  if (db.Changes() == 0) {
    return Refuse(Refusal::kNotFound, not_found);
  }
  return base::Ok();
}

base::Result<int64_t> CountRows(Database& db, std::string_view sql,
                                std::initializer_list<Param> params) {
  KIVO_ASSIGN_OR_RETURN(auto n,
                        db.QueryFirst(sql, params, [](const Statement& s) { return s.Int(0); }));
  return n.value_or(0);
}

base::Time RecordTime(int64_t unix_millis) {
  return base::Time::FromSystem(FromUnixMillis(unix_millis));
}

}  // namespace kivod
