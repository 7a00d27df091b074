// The embedded default store: one SQLite file in WAL mode with synchronous NORMAL.
// A committed write is in the WAL before write() returns, so it survives a killed process.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/backend/storage.h"

namespace duelrun::backend {

class SqliteConnection;

// The store's file name in a data directory (the embedded default's and a SQLite daemon's).
inline constexpr const char* kSqliteFileName = "backend.sqlite3";

class SqliteStorage final : public Storage {
 public:
  // Opens or creates the file and migrates its schema. Throws StorageError on failure.
  explicit SqliteStorage(const std::filesystem::path& file);
  ~SqliteStorage() override;

  void read(const std::function<void(StorageTransaction&)>& body) override;
  void write(const std::function<bool(StorageTransaction&)>& body) override;

  // The statements that ran since the last call, each with the virtual-machine steps it took
  // (a measure of the rows it read); for checks that no statement grows with the tables.
  std::vector<std::pair<std::string, std::int64_t>> take_statement_steps();

 private:
  class Transaction;

  // One connection, used by one transaction at a time: SQLite serialises writers anyway, and
  // a single connection keeps the statement cache warm.
  std::mutex mutex_;
  std::unique_ptr<SqliteConnection> connection_;
  std::unique_ptr<Transaction> transaction_;
};

}  // namespace duelrun::backend
