// The store for many back-end processes: one PostgreSQL database, reached through libpq.
// A write locks the account row of every player whose rows it touches, so calls of the same
// players from any number of processes run one after the other; a call that deadlocked or lost
// a race for a new unique key is rolled back and run again, whole.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/backend/storage.h"

namespace duelrun::backend {

class PostgresConnection;

struct PostgresStorageOptions {
  // A libpq connection URI ("postgresql://user@host:5432/db") or keyword string ("host=... dbname=...").
  std::string conninfo;
  // Connections kept open; one is used per call in progress, so this caps the calls in flight.
  int max_connections = 4;
  // How often a write that deadlocked or lost a race for a unique key is tried in all.
  int max_attempts = 12;
  // How long a call waits for a connection when all of this pool's are in use, or when the
  // server refuses another one (it is at its connection limit) while some of ours are in use;
  // past it the call fails as the store being unavailable.
  std::chrono::milliseconds connection_wait{1000};
};

// What a connection string names, for checks and logs; never the password.
struct PostgresTarget {
  bool has_password = false;
  std::string description;  // "database D on H:P as U", with what the string leaves out as libpq's defaults
};

// Parses a connection URI or keyword string. Throws StorageError when libpq cannot read it.
PostgresTarget describe_postgres_target(const std::string& conninfo);

// True when `text` is meant for PostgreSQL: a postgres(ql):// URI or a keyword string.
bool looks_like_postgres_conninfo(const std::string& text);

class PostgresStorage final : public Storage {
 public:
  // Connects, creates or migrates the schema. Throws StorageError on failure.
  explicit PostgresStorage(PostgresStorageOptions options);
  ~PostgresStorage() override;

  // A failure of the connection a call used throws StorageError; that connection is dropped and
  // a later call opens a new one, so a restarted server is picked up without restarting us.
  void read(const std::function<void(StorageTransaction&)>& body) override;
  void write(const std::function<bool(StorageTransaction&)>& body) override;

 private:
  class Transaction;
  class Lease;

  std::unique_ptr<PostgresConnection> acquire();
  void release(std::unique_ptr<PostgresConnection> connection);

  const PostgresStorageOptions options_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<PostgresConnection>> idle_;
  int open_ = 0;  // idle and leased
};

}  // namespace duelrun::backend
