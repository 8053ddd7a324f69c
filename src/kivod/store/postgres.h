#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "kivod/store/database.h"

struct pg_conn;
struct pg_result;

// PostgreSQL through libpq: one connection, statements with the store's parameters, rows as
// text. The store's SQL is written once, with SQLite's numbered parameters (?1, ?2); Run
// rewrites them as PostgreSQL's ($1, $2).
namespace kivod::pg {

// True when target names a PostgreSQL database (postgres://... or postgresql://...) rather
// than a SQLite file.
bool IsUrl(std::string_view target);

// url with its password, when it holds one (after the user name, or as a password=
// parameter), written as "****": what may be shown or logged.
std::string Redacted(std::string_view url);

// sql with every ?N outside quoted text, quoted names and comments written as $N.
std::string Placeholders(std::string_view sql);

// The SQLSTATE of a failed statement, recovered with Error::As.
class PostgresError : public base::ErrorDetail {
 public:
  explicit PostgresError(std::string sqlstate) : sqlstate_(std::move(sqlstate)) {}
  const std::string& SqlState() const { return sqlstate_; }  // "23505": a unique violation

 private:
  std::string sqlstate_;
};

// True when err is a failed statement that broke a UNIQUE constraint or primary key.
bool IsUniqueViolation(const base::Error& err);

// The rows a statement returned, with their columns as text (NULL apart).
class Rows {
 public:
  Rows(Rows&& other) noexcept;
  Rows& operator=(Rows&& other) noexcept;
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;
  ~Rows();

  int Count() const;
  bool IsNull(int row, int col) const;
  std::string_view Text(int row, int col) const;
  // The column read as a whole number; 0 for NULL or anything else.
  int64_t Int(int row, int col) const;
  // The rows an INSERT, UPDATE or DELETE changed.
  int64_t Changed() const;

 private:
  friend class Connection;
  explicit Rows(pg_result* result) : result_(result) {}
  pg_result* result_;
};

class Connection {
 public:
  // Connects to the database url names; the password comes from the url or libpq's own
  // sources (PGPASSWORD, the password file). Fails with libpq's reason, which never holds
  // the password.
  static base::Result<Connection> Open(const std::string& url);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one statement with params bound to ?1, ?2, ... (a Blob as bytes, the rest as text,
  // which the server reads as the parameter's type); fails with the server's message and
  // SQLSTATE.
  base::Result<Rows> Run(std::string_view sql, std::span<const Param> params = {});

  // Runs statements without parameters, such as a schema script; fails on the first error.
  base::Status Exec(std::string_view sql);

 private:
  explicit Connection(pg_conn* conn) : conn_(conn) {}
  base::Error failed(pg_result* result) const;

  pg_conn* conn_;
};

}  // namespace kivod::pg
