// libpq connection, prepared-statement cache and error reporting.
// Statement texts are string literals, so their addresses serve as cache keys.
#include "server/backend/postgres_connection.h"

#include <libpq-fe.h>

#include <charconv>

namespace duelrun::backend {
namespace {

// Notices ("relation already exists, skipping") are not failures; they would only clutter stderr.
void ignore_notice(void*, const char*) {}

std::string trimmed(const char* message) {
  // An empty message stays empty, and fail() relies on that to fall back to the connection's own
  // error text.
  std::string text = message != nullptr ? message : "unknown error";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

PostgresRows::PostgresRows(pg_result* result) : result_(result) {}
// PQclear ignores null, so destroying a moved-from object does nothing and the result is freed
// once.
PostgresRows::~PostgresRows() { PQclear(result_); }
PostgresRows::PostgresRows(PostgresRows&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }

int PostgresRows::size() const { return result_ != nullptr ? PQntuples(result_) : 0; }

std::string PostgresRows::text(int row, int column) const {
  // A SQL NULL also comes back as an empty string here; only is_null() tells the two apart.
  return std::string(PQgetvalue(result_, row, column), static_cast<std::size_t>(PQgetlength(result_, row, column)));
}

std::int64_t PostgresRows::integer(int row, int column) const {
  const char* text = PQgetvalue(result_, row, column);
  const char* end = text + PQgetlength(result_, row, column);
  std::int64_t value = 0;
  const auto [stop, ec] = std::from_chars(text, end, value);
  // The whole field must be one number that fits 64 bits: "12a" stops at the 'a', and an empty or
  // NULL field has no digits, so both throw.
  if (ec != std::errc() || stop != end) throw StorageError("PostgreSQL returned a non-integer where a number was due");
  return value;
}

bool PostgresRows::is_null(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }

PostgresConnection::PostgresConnection(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
  if (conn_ == nullptr) throw PostgresError("cannot connect to PostgreSQL: out of memory", "");
  if (PQstatus(conn_) != CONNECTION_OK) {
    // The message is copied first because its buffer belongs to the connection, which PQfinish
    // frees. The destructor does not run when a constructor throws, so the connection has to be
    // closed here.
    const std::string message = trimmed(PQerrorMessage(conn_));
    PQfinish(conn_);
    conn_ = nullptr;
    throw PostgresError("cannot connect to PostgreSQL: " + message, "");
  }
  PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
}

PostgresConnection::~PostgresConnection() { PQfinish(conn_); }

// Reads the state libpq last recorded, without a round trip, so a lost server shows only after
// some call has failed on it.
bool PostgresConnection::healthy() const { return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK; }

void PostgresConnection::execute(const char* sql) {
  pg_result* result = PQexec(conn_, sql);
  const auto status = PQresultStatus(result);
  // A null result reads as PGRES_FATAL_ERROR and so lands here too. fail() clears the result and
  // throws, so the PQclear below runs only on success.
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail("statement", result);
  PQclear(result);
}

PostgresRows PostgresConnection::query(const char* sql, const std::vector<PostgresParam>& params) {
  auto it = prepared_.find(sql);
  if (it == prepared_.end()) {
    // Entries are never erased, so the size gives an unused name: "s0", then "s1". A failed
    // prepare adds no entry, and its name is used again.
    std::string name = std::to_string(prepared_.size());
    name.insert(0, 1, 's');
    pg_result* made = PQprepare(conn_, name.c_str(), sql, 0, nullptr);
    if (PQresultStatus(made) != PGRES_COMMAND_OK) fail("prepare", made);
    PQclear(made);
    it = prepared_.emplace(sql, name).first;
  }
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) {
    // Text parameters end at their first NUL, so a value holding one would be stored cut short
    // (two device ids differing after it would name one account). PostgreSQL text cannot hold it.
    if (p.text.find('\0') != std::string::npos) throw StorageError("PostgreSQL text cannot hold a NUL character");
    // These pointers borrow from params, which must stay unchanged until the statement has run.
    values.push_back(p.text.c_str());
  }
  pg_result* result = PQexecPrepared(conn_, it->second.c_str(), static_cast<int>(params.size()), values.data(),
                                     nullptr, nullptr, 0);
  const auto status = PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail("query", result);
  return PostgresRows(result);
}

void PostgresConnection::fail(const char* what, pg_result* result) {
  std::string sqlstate;
  std::string message;
  if (result != nullptr) {
    // Errors raised by libpq itself, such as a lost connection, carry no SQLSTATE; the code then
    // stays empty and retryable() is false.
    if (const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE)) sqlstate = state;
    message = trimmed(PQresultErrorMessage(result));
    PQclear(result);
  }
  if (message.empty()) message = trimmed(PQerrorMessage(conn_));
  std::string text = "PostgreSQL ";
  text.append(what).append(": ").append(message);
  throw PostgresError(text, sqlstate);
}

}  // namespace duelrun::backend
