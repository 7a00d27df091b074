// One libpq connection with its prepared statements, and the rows a statement returns.
// Every value reaches SQL as a bound text parameter; no statement is built from input.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/backend/storage.h"

struct pg_conn;
struct pg_result;

namespace duelrun::backend {

// A failure PostgreSQL reported, with its SQLSTATE ("40001" and so on; empty when the
// connection itself failed).
class PostgresError : public StorageError {
 public:
  PostgresError(const std::string& message, std::string sqlstate)
      : StorageError(message), sqlstate_(std::move(sqlstate)) {}
  const std::string& sqlstate() const { return sqlstate_; }
  // A serialization failure, a deadlock, or a unique key another transaction took first:
  // running the transaction again, on what that one committed, may succeed.
  bool retryable() const { return sqlstate_ == "40001" || sqlstate_ == "40P01" || sqlstate_ == "23505"; }

 private:
  std::string sqlstate_;
};

// The rows of one statement, in text format. Owns the libpq result.
class PostgresRows {
 public:
  explicit PostgresRows(pg_result* result);
  ~PostgresRows();
  PostgresRows(PostgresRows&& other) noexcept;
  PostgresRows(const PostgresRows&) = delete;
  PostgresRows& operator=(const PostgresRows&) = delete;
  PostgresRows& operator=(PostgresRows&&) = delete;

  int size() const;
  bool empty() const { return size() == 0; }
  std::string text(int row, int column) const;
  std::int64_t integer(int row, int column) const;
  bool is_null(int row, int column) const;

 private:
  pg_result* result_;
};

// A parameter: text, or an integer sent as its decimal digits.
struct PostgresParam {
  PostgresParam(std::string_view value) : text(value) {}  // NOLINT: parameters read as plain values
  PostgresParam(const std::string& value) : text(value) {}  // NOLINT
  PostgresParam(const char* value) : text(value) {}  // NOLINT
  PostgresParam(std::int64_t value) : text(std::to_string(value)) {}  // NOLINT
  PostgresParam(int value) : text(std::to_string(value)) {}  // NOLINT
  std::string text;
};

class PostgresConnection {
 public:
  // Connects with a libpq connection string or URI. Throws PostgresError.
  explicit PostgresConnection(const std::string& conninfo);
  ~PostgresConnection();
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  // For fixed statements only (schema, BEGIN/COMMIT): no parameters, possibly several.
  void execute(const char* sql);
  // Prepared once per distinct SQL text on this connection, then reused. `sql` must be a
  // string literal: its address is the cache key.
  PostgresRows query(const char* sql, const std::vector<PostgresParam>& params);

  // False once the server went away; such a connection is dropped, not reused.
  bool healthy() const;

 private:
  [[noreturn]] void fail(const char* what, pg_result* result);

  pg_conn* conn_ = nullptr;
  std::unordered_map<const char*, std::string> prepared_;  // SQL text -> statement name
};

}  // namespace duelrun::backend
