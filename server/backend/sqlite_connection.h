// A thin owner of one SQLite connection and its cached prepared statements.
// Every value reaches SQL through a bound parameter; no statement is built from input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace duelrun::backend {

class SqliteConnection;

// A prepared statement in use: bind, step, read columns. Reset when it goes out of scope so the
// cached statement is ready for its next user.
class SqliteStatement {
 public:
  SqliteStatement(SqliteConnection& connection, sqlite3_stmt* statement);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  SqliteStatement& bind(int index, std::string_view text);
  SqliteStatement& bind(int index, std::int64_t value);

  // True while a row is available.
  bool step();
  // Runs a statement that returns no rows.
  void run();

  std::string text(int column) const;
  std::int64_t integer(int column) const;
  bool is_null(int column) const;

 private:
  SqliteConnection& connection_;
  sqlite3_stmt* statement_;
};

class SqliteConnection {
 public:
  explicit SqliteConnection(const std::filesystem::path& file);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // For fixed statements only (schema, pragmas, BEGIN/COMMIT): no parameters.
  void execute(const char* sql);
  // Prepared once per distinct SQL text, then reused.
  SqliteStatement prepare(const char* sql);

  // Rows the last finished INSERT, UPDATE or DELETE changed.
  std::int64_t changes() const;

  // Calls `hook` after each commit, on the committing thread, with the pages the write-ahead
  // log then holds. Set once, before the connection is used.
  void on_wal_commit(std::function<void(int)> hook);
  // Copies into the database what it can of the write-ahead log without waiting for any other
  // connection (a passive checkpoint): a writer on another connection goes on meanwhile.
  void checkpoint();

  // For each cached statement that ran since the last call: its text and the virtual-machine
  // steps it took, which grow with the rows it reads. The counts start again from zero.
  std::vector<std::pair<std::string, std::int64_t>> take_steps();

  [[noreturn]] void fail(const char* what) const;
  // True when the last failure was another process holding the file.
  bool last_failure_was_busy() const;

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> cache_;
  std::function<void(int)> wal_hook_;
};

}  // namespace duelrun::backend
