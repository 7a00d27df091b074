// Migration steps of the backend's SQLite schema, oldest first.
// Append new steps; never edit one that has shipped, or databases in the field diverge.
#include "server/backend/sqlite_schema.h"

#include <array>
#include <string>

#include "server/backend/sqlite_connection.h"
#include "server/backend/storage.h"

namespace duelrun::backend {
namespace {

// Step i takes the schema from version i to version i + 1.
constexpr std::array<const char*, 2> kMigrations{
    R"sql(
CREATE TABLE accounts (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  player_id TEXT NOT NULL UNIQUE,
  device_id TEXT NOT NULL UNIQUE,
  display_name TEXT UNIQUE COLLATE NOCASE,
  registration_completed INTEGER NOT NULL DEFAULT 0,
  created_ms INTEGER NOT NULL
);
CREATE TABLE user_data (
  player_id TEXT NOT NULL,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (player_id, key)
) WITHOUT ROWID;
CREATE TABLE currency (
  player_id TEXT NOT NULL,
  code TEXT NOT NULL,
  balance INTEGER NOT NULL,
  PRIMARY KEY (player_id, code)
) WITHOUT ROWID;
CREATE TABLE statistics (
  player_id TEXT NOT NULL,
  name TEXT NOT NULL,
  value INTEGER NOT NULL,
  account_seq INTEGER NOT NULL,
  PRIMARY KEY (player_id, name)
) WITHOUT ROWID;
CREATE INDEX statistics_ranking ON statistics (name, value DESC, account_seq);
CREATE TABLE friends (
  owner_id TEXT NOT NULL,
  friend_id TEXT NOT NULL,
  tag TEXT NOT NULL,
  seq INTEGER NOT NULL,
  PRIMARY KEY (owner_id, friend_id)
) WITHOUT ROWID;
CREATE INDEX friends_order ON friends (owner_id, seq);
CREATE TABLE match_reports (
  player_id TEXT NOT NULL,
  match_id TEXT NOT NULL,
  first_reported_ms INTEGER NOT NULL,
  PRIMARY KEY (player_id, match_id)
) WITHOUT ROWID;
)sql",
    // Race records from the room service, the results paid against them, and the start of the
    // time each player's next endless score must fit in. match_reports stays for old files.
    R"sql(
CREATE TABLE race_records (
  instance_id TEXT PRIMARY KEY,
  room_name TEXT NOT NULL,
  finished_ms INTEGER NOT NULL,
  record TEXT NOT NULL
) WITHOUT ROWID;
CREATE INDEX race_records_by_room ON race_records (room_name, finished_ms);
CREATE TABLE race_racers (
  player_id TEXT NOT NULL,
  instance_id TEXT NOT NULL,
  PRIMARY KEY (player_id, instance_id)
) WITHOUT ROWID;
CREATE TABLE race_payments (
  instance_id TEXT NOT NULL,
  player_id TEXT NOT NULL,
  paid_ms INTEGER NOT NULL,
  PRIMARY KEY (instance_id, player_id)
) WITHOUT ROWID;
CREATE TABLE run_clocks (
  player_id TEXT PRIMARY KEY,
  since_ms INTEGER NOT NULL
) WITHOUT ROWID;
)sql",
};

int read_version(SqliteConnection& connection) {
  auto statement = connection.prepare("SELECT version FROM schema_version");
  if (!statement.step()) return 0;
  return static_cast<int>(statement.integer(0));
}

}  // namespace

int sqlite_schema_latest_version() { return static_cast<int>(kMigrations.size()); }

void migrate_sqlite_schema(SqliteConnection& connection) {
  connection.execute("BEGIN IMMEDIATE");
  try {
    connection.execute("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    int version = read_version(connection);
    if (version == 0) {
      auto count = connection.prepare("SELECT COUNT(*) FROM schema_version");
      count.step();
      if (count.integer(0) == 0) connection.prepare("INSERT INTO schema_version (version) VALUES (0)").run();
    }
    if (version > sqlite_schema_latest_version()) {
      throw StorageError("the database has schema version " + std::to_string(version) +
                         ", newer than this build knows (" + std::to_string(sqlite_schema_latest_version()) + ")");
    }
    for (; version < sqlite_schema_latest_version(); ++version) {
      connection.execute(kMigrations[static_cast<std::size_t>(version)]);
      connection.prepare("UPDATE schema_version SET version = ?1").bind(1, std::int64_t{version + 1}).run();
    }
    connection.execute("COMMIT");
  } catch (...) {
    connection.execute("ROLLBACK");
    throw;
  }
}

}  // namespace duelrun::backend
