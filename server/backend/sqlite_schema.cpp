// Migration steps of the backend's SQLite schema, oldest first.
// Append new steps; never edit one that has shipped, or databases in the field diverge.
#include "server/backend/sqlite_schema.h"

#include <array>
#include <string>

#include "server/backend/sqlite_connection.h"
#include "server/backend/storage.h"

namespace duelrun::backend {
namespace {

// Fills rank_counts from the statistics rows: after the step that makes the table, and after bulk
// loads that write statistics rows directly. It must stay in step with the counting in
// sqlite_storage.cpp.
constexpr const char* kRebuildRankCounts = R"sql(
DELETE FROM rank_counts;
INSERT INTO rank_counts (name, level, hi, lo, n)
  WITH RECURSIVE levels(level) AS (VALUES (0) UNION ALL SELECT level + 1 FROM levels WHERE level < 7)
  SELECT s.name, levels.level, s.value >> (8 * levels.level), 0, COUNT(*)
  FROM statistics s, levels GROUP BY 1, 2, 3;
INSERT INTO rank_counts (name, level, hi, lo, n)
  WITH RECURSIVE levels(level) AS (VALUES (8) UNION ALL SELECT level + 1 FROM levels WHERE level < 10)
  SELECT s.name, levels.level, s.value, s.account_seq >> (8 * (levels.level - 7)), COUNT(*)
  FROM statistics s, levels GROUP BY 1, 2, 3, 4;
)sql";

// Step i takes the schema from version i to version i + 1: its schema statements, then the
// statements that fill what they made from the data already there, if any.
struct Step {
  const char* schema;
  const char* fill = nullptr;
};

constexpr std::array<Step, 3> kMigrations{{
    {R"sql(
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
)sql"},
    // Race records from the room service, the results paid against them, and the start of the
    // time each player's next endless score must fit in. match_reports stays for old files.
    {R"sql(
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
)sql"},
    // Counts of ranked rows, so that a leaderboard position or page needs no count of the rows
    // above it: a tree of radix 256 per statistic. Levels 0 to 7 count the rows whose
    // value >> (8 * level) is hi (lo is 0); levels 8 to 10 count the rows of value hi whose
    // account_seq >> (8 * (level - 7)) is lo. Built here from the rows already there.
    {R"sql(
CREATE TABLE IF NOT EXISTS rank_counts (
  name TEXT NOT NULL,
  level INTEGER NOT NULL,
  hi INTEGER NOT NULL,
  lo INTEGER NOT NULL,
  n INTEGER NOT NULL,
  PRIMARY KEY (name, level, hi, lo)
) WITHOUT ROWID;
)sql",
     kRebuildRankCounts},
}};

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
      const Step& step = kMigrations[static_cast<std::size_t>(version)];
      connection.execute(step.schema);
      if (step.fill != nullptr) connection.execute(step.fill);
      connection.prepare("UPDATE schema_version SET version = ?1").bind(1, std::int64_t{version + 1}).run();
    }
    connection.execute("COMMIT");
  } catch (...) {
    connection.execute("ROLLBACK");
    throw;
  }
}

void rebuild_sqlite_rank_counts(SqliteConnection& connection) { connection.execute(kRebuildRankCounts); }

}  // namespace duelrun::backend
