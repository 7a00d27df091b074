// The embedded default store: one SQLite file in WAL mode with synchronous NORMAL.
// A committed write is in the WAL before write() returns, so it survives a killed process.
// The WAL is copied into the file (and both synced) by a thread of the store's own on a second
// connection, so that no call waits for a checkpoint's writes and syncs.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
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

  void checkpoints(const std::filesystem::path& file);

  // Held for the store's life (an flock on the file, closed after the connections): a second
  // process opening the same file is refused.
  struct FileLock {
    int fd = -1;
    ~FileLock();
  } lock_;
  // One connection, used by one transaction at a time: SQLite serialises writers anyway, and
  // a single connection keeps the statement cache warm.
  std::mutex mutex_;
  std::unique_ptr<SqliteConnection> connection_;
  std::unique_ptr<Transaction> transaction_;
  // The checkpointer: woken by a commit that leaves the WAL past its size.
  std::mutex checkpoint_mutex_;
  std::condition_variable checkpoint_wanted_;
  bool checkpoint_due_ = false;
  bool restart_due_ = false;
  int wake_at_pages_ = 1000;  // under mutex_: the WAL's length at which a commit wakes it
  bool stopping_ = false;
  std::thread checkpointer_;
};

}  // namespace duelrun::backend
