#include "kivod/store/postgres.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <libpq-fe.h>
#include <string>
#include <utility>
#include <vector>

namespace kivod::pg {
namespace {

// libpq's message without the line break it ends with.
std::string trimmed(std::string message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

}  // namespace

bool IsUrl(std::string_view target) {
  return target.starts_with("postgres://") || target.starts_with("postgresql://");
}

std::string Redacted(std::string_view url) {
  std::string out(url);
  size_t scheme = out.find("://");
  if (scheme == std::string::npos) {
    return out;
  }
  // The password after the user name: scheme://user:password@host...
  size_t start = scheme + 3;
  size_t end = std::min(out.find_first_of("/?#", start), out.size());
  size_t at = out.rfind('@', end - 1);
  if (at != std::string::npos && at >= start) {
    size_t colon = out.find(':', start);
    if (colon < at) {
      out.replace(colon + 1, at - colon - 1, "****");
    }
  }
  // And a password given as a parameter: ...?password=...&...
  for (size_t p = out.find("password=", out.find('?')); p != std::string::npos;
       p = out.find("password=", p + 1)) {
    if (p > 0 && (out[p - 1] == '?' || out[p - 1] == '&')) {
      size_t value = p + std::string_view("password=").size();
      size_t stop = std::min(out.find_first_of("&#", value), out.size());
      out.replace(value, stop - value, "****");
    }
  }
  return out;
}

std::string Placeholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size());
  for (size_t i = 0; i < sql.size();) {
    char c = sql[i];
    if (c == '\'' || c == '"') {
      // Quoted text or a quoted name, its doubled quotes included.
      size_t end = i + 1;
      while (end < sql.size() && !(sql[end] == c && (end + 1 >= sql.size() || sql[end + 1] != c))) {
        end += sql[end] == c ? 2 : 1;
      }
      end = std::min(end + 1, sql.size());
      out.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      size_t end = sql.find('\n', i);
      end = end == std::string_view::npos ? sql.size() : end;
      out.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      size_t end = sql.find("*/", i + 2);
      end = end == std::string_view::npos ? sql.size() : end + 2;
      out.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '?' && i + 1 < sql.size() &&
               std::isdigit(static_cast<unsigned char>(sql[i + 1])) != 0) {
      out += '$';
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

bool IsUniqueViolation(const base::Error& err) {
  const auto* e = err.As<PostgresError>();
  return e != nullptr && e->SqlState() == "23505";
}

Rows::Rows(Rows&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}

Rows& Rows::operator=(Rows&& other) noexcept {
  if (this != &other) {
    PQclear(result_);
    result_ = std::exchange(other.result_, nullptr);
  }
  return *this;
}

Rows::~Rows() {
  PQclear(result_);
}

int Rows::Count() const {
  return result_ != nullptr ? PQntuples(result_) : 0;
}

bool Rows::IsNull(int row, int col) const {
  return result_ == nullptr || PQgetisnull(result_, row, col) != 0;
}

std::string_view Rows::Text(int row, int col) const {
  if (IsNull(row, col)) {
    return {};
  }
  return {PQgetvalue(result_, row, col), static_cast<size_t>(PQgetlength(result_, row, col))};
}

int64_t Rows::Int(int row, int col) const {
  std::string_view text = Text(row, col);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

int64_t Rows::Changed() const {
  const char* tuples = result_ != nullptr ? PQcmdTuples(result_) : "";
  int64_t value = 0;
  std::from_chars(tuples, tuples + std::char_traits<char>::length(tuples), value);
  return value;
}

base::Result<Connection> Connection::Open(const std::string& url) {
  PGconn* conn = PQconnectdb(url.c_str());
  if (conn == nullptr) {
    return base::Error("postgres: out of memory");
  }
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string why = trimmed(PQerrorMessage(conn));
    PQfinish(conn);
    return base::Error("postgres: cannot connect to " + Redacted(url) + ": " + why);
  }
  // Notices ("relation already exists, skipping") are the server's small talk: libpq would
  // print them on standard error.
  PQsetNoticeProcessor(
      conn, [](void* /*arg*/, const char* /*message*/) {}, nullptr);
  // The same session whatever the server's defaults: the store's text is UTF-8, and a time
  // the database itself formats is in UTC.
  PGresult* set = PQexec(conn, "SET TIME ZONE 'UTC'; SET client_encoding = 'UTF8'");
  bool ok = PQresultStatus(set) == PGRES_COMMAND_OK;
  PQclear(set);
  if (!ok) {
    std::string why = trimmed(PQerrorMessage(conn));
    PQfinish(conn);
    return base::Error("postgres: " + why);
  }
  return Connection(conn);
}

Connection::Connection(Connection&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    PQfinish(conn_);
    conn_ = std::exchange(other.conn_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  PQfinish(conn_);
}

base::Error Connection::failed(pg_result* result) const {
  std::string message = trimmed(result != nullptr ? PQresultErrorMessage(result) : "");
  if (message.empty()) {
    message = trimmed(PQerrorMessage(conn_));
  }
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  return base::Error("database: " + message,
                     std::make_shared<PostgresError>(state != nullptr ? state : ""));
}

base::Result<Rows> Connection::Run(std::string_view sql, std::span<const Param> params) {
  std::string text = Placeholders(sql);
  // Numbers and text go as text, which the server reads as the type the statement gives the
  // parameter; bytes go as they are. The texts are kept here while the call runs.
  std::vector<std::string> texts;
  texts.reserve(params.size());
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  for (const auto& p : params) {
    if (const auto* n = std::get_if<int64_t>(&p)) {
      texts.push_back(std::to_string(*n));
      values.push_back(texts.back().c_str());
      lengths.push_back(0);
      formats.push_back(0);
    } else if (const auto* s = std::get_if<std::string_view>(&p)) {
      texts.emplace_back(*s);
      values.push_back(texts.back().c_str());
      lengths.push_back(0);
      formats.push_back(0);
    } else if (const auto* b = std::get_if<Blob>(&p)) {
      values.push_back(reinterpret_cast<const char*>(b->data()));
      lengths.push_back(static_cast<int>(b->size()));
      formats.push_back(1);
    } else {
      values.push_back(nullptr);
      lengths.push_back(0);
      formats.push_back(0);
    }
  }
  PGresult* result = PQexecParams(conn_, text.c_str(), static_cast<int>(params.size()), nullptr,
                                  values.data(), lengths.data(), formats.data(), 0);
  ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    base::Error err = failed(result);
    PQclear(result);
    return err;
  }
  return Rows(result);
}

base::Status Connection::Exec(std::string_view sql) {
  std::string text(sql);
  PGresult* result = PQexec(conn_, text.c_str());
  ExecStatusType status = PQresultStatus(result);
  base::Status st = base::Ok();
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    st = failed(result);
  }
  PQclear(result);
  return st;
}

}  // namespace kivod::pg
