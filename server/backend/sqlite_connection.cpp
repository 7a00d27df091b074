// SQLite connection, statement cache and error reporting.
// Statement texts are string literals, so their addresses serve as cache keys.
#include "server/backend/sqlite_connection.h"

#include <sqlite3.h>

#include "server/backend/storage.h"

namespace duelrun::backend {

// Runs SQL over one SQLite handle and keeps each compiled statement for reuse.
// SqliteConnection::prepare compiles a text the first time it is asked for and lends it out as a
// SqliteStatement, which binds, steps and reads columns, then resets it on destruction. As a
// cached statement has a single cursor and set of bindings, one user must be gone before the same
// text is prepared again, and none may outlive the connection. Failures surface as StorageError.
SqliteStatement::SqliteStatement(SqliteConnection& connection, sqlite3_stmt* statement)
    : connection_(connection), statement_(statement) {}

SqliteStatement::~SqliteStatement() {
  // SQLite refuses new bindings on a statement that was stepped and not reset. A reset keeps the
  // old values, so they are cleared separately.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go before step().
  if (sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
    connection_.fail("bind");
  }
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) connection_.fail("bind");
  return *this;
}

bool SqliteStatement::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  connection_.fail("step");
}

void SqliteStatement::run() {
  while (step()) {
  }
}

std::string SqliteStatement::text(int column) const {
  const auto* p = sqlite3_column_text(statement_, column);
  // A NULL column reads as an empty string; only is_null() tells the two apart.
  if (p == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::int64_t SqliteStatement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

bool SqliteStatement::is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

SqliteConnection::SqliteConnection(const std::filesystem::path& file) {
  // NOMUTEX leaves out SQLite's own locking of the handle, so two threads must not use this
  // connection at once.
  const int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still leave a handle, which holds the message and needs closing; the
    // destructor does not run when a constructor throws.
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw StorageError("cannot open " + file.string() + ": " + message);
  }
  sqlite3_extended_result_codes(db_, 1);
}

SqliteConnection::~SqliteConnection() {
  // sqlite3_close refuses to close a handle that still has unfinalized statements.
  for (auto& [sql, statement] : cache_) sqlite3_finalize(statement);
  sqlite3_close(db_);
}

void SqliteConnection::execute(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error != nullptr ? error : "unknown error";
    sqlite3_free(error);
    throw StorageError(std::string("SQLite: ") + message);
  }
}

SqliteStatement SqliteConnection::prepare(const char* sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) fail("prepare");
    it = cache_.emplace(sql, statement).first;
  }
  return SqliteStatement(*this, it->second);
}

std::int64_t SqliteConnection::changes() const { return sqlite3_changes64(db_); }

void SqliteConnection::on_wal_commit(std::function<void(int)> hook) {
  wal_hook_ = std::move(hook);
  // This replaces SQLite's automatic checkpointing, so the log is copied back only when
  // checkpoint() is called.
  sqlite3_wal_hook(db_, [](void* self, sqlite3*, const char*, int pages) {
    static_cast<SqliteConnection*>(self)->wal_hook_(pages);
    return SQLITE_OK;
  }, this);
}

void SqliteConnection::checkpoint() {
  const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  // Busy is no failure here: the remaining pages stay in the log for a later checkpoint.
  if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_BUSY) fail("checkpoint");
}

std::vector<std::pair<std::string, std::int64_t>> SqliteConnection::take_steps() {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const auto& [sql, statement] : cache_) {
    const int steps = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_VM_STEP, 1);
    if (steps > 0) out.emplace_back(sqlite3_sql(statement), steps);
  }
  return out;
}

// Extended codes carry the primary one in the low byte: SQLITE_BUSY_SNAPSHOT, 517, masks to 5,
// SQLITE_BUSY.
bool SqliteConnection::last_failure_was_busy() const { return (sqlite3_errcode(db_) & 0xff) == SQLITE_BUSY; }

void SqliteConnection::fail(const char* what) const {
  throw StorageError(std::string("SQLite ") + what + ": " + sqlite3_errmsg(db_));
}

}  // namespace duelrun::backend
