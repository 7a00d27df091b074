// Migration steps of the back-end's PostgreSQL schema, oldest first.
// Append new steps; never edit one that has shipped, or databases in the field diverge.
#include "server/backend/postgres_schema.h"

#include <array>
#include <string>

#include "server/backend/postgres_connection.h"

namespace duelrun::backend {
namespace {

// Fills rank_counts from the statistics rows: after the step that makes the table, and after bulk
// loads that write statistics rows directly. The counting is in rank_counts.h.
constexpr const char* kRebuildRankCounts = R"sql(
DELETE FROM rank_counts;
INSERT INTO rank_counts (name, level, hi, lo, n)
  SELECT s.name, l.level, s.value >> (8 * l.level), 0, COUNT(*)
  FROM statistics s CROSS JOIN generate_series(0, 7) AS l(level) GROUP BY 1, 2, 3;
INSERT INTO rank_counts (name, level, hi, lo, n)
  SELECT s.name, l.level, s.value, s.account_seq >> (8 * (l.level - 7)), COUNT(*)
  FROM statistics s CROSS JOIN generate_series(8, 10) AS l(level) GROUP BY 1, 2, 3, 4;
)sql";

// Step i takes the schema from version i to version i + 1: its schema statements, then the
// statements that fill what they made from the data already there, if any.
struct Step {
  const char* schema;
  const char* fill = nullptr;
};

// Display names are unique regardless of ASCII case, as the SQLite store's NOCASE collation
// makes them: translate() folds exactly A-Z and nothing else, whatever the database's locale.
constexpr std::array<Step, 2> kMigrations{{
    {R"sql(
CREATE TABLE accounts (
  seq BIGINT GENERATED ALWAYS AS IDENTITY UNIQUE,
  player_id TEXT PRIMARY KEY,
  device_id TEXT NOT NULL UNIQUE,
  display_name TEXT,
  registration_completed BOOLEAN NOT NULL DEFAULT FALSE,
  created_ms BIGINT NOT NULL
);
CREATE UNIQUE INDEX accounts_display_name ON accounts
  (translate(display_name, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz'));
CREATE TABLE user_data (
  player_id TEXT NOT NULL,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (player_id, key)
);
CREATE TABLE currency (
  player_id TEXT NOT NULL,
  code TEXT NOT NULL,
  balance BIGINT NOT NULL CHECK (balance >= 0),
  PRIMARY KEY (player_id, code)
);
CREATE TABLE statistics (
  player_id TEXT NOT NULL,
  name TEXT NOT NULL,
  value BIGINT NOT NULL,
  account_seq BIGINT NOT NULL,
  PRIMARY KEY (player_id, name)
);
CREATE INDEX statistics_ranking ON statistics (name, value DESC, account_seq);
CREATE TABLE friends (
  owner_id TEXT NOT NULL,
  friend_id TEXT NOT NULL,
  tag TEXT NOT NULL,
  seq BIGINT NOT NULL,
  PRIMARY KEY (owner_id, friend_id)
);
CREATE INDEX friends_order ON friends (owner_id, seq);
CREATE TABLE race_records (
  instance_id TEXT PRIMARY KEY,
  room_name TEXT NOT NULL,
  finished_ms BIGINT NOT NULL,
  record TEXT NOT NULL
);
CREATE INDEX race_records_by_room ON race_records (room_name, finished_ms);
CREATE TABLE race_racers (
  player_id TEXT NOT NULL,
  instance_id TEXT NOT NULL,
  PRIMARY KEY (player_id, instance_id)
);
CREATE TABLE race_payments (
  instance_id TEXT NOT NULL,
  player_id TEXT NOT NULL,
  paid_ms BIGINT NOT NULL,
  PRIMARY KEY (instance_id, player_id)
);
CREATE TABLE run_clocks (
  player_id TEXT PRIMARY KEY,
  since_ms BIGINT NOT NULL
);
)sql"},
    // Counts of ranked rows, so that a leaderboard position or page needs no count of the rows
    // above it (see rank_counts.h).
    {R"sql(
CREATE TABLE rank_counts (
  name TEXT NOT NULL,
  level INTEGER NOT NULL,
  hi BIGINT NOT NULL,
  lo BIGINT NOT NULL,
  n BIGINT NOT NULL,
  PRIMARY KEY (name, level, hi, lo)
);
)sql",
     kRebuildRankCounts},
}};

// Any fixed number will do, as long as nothing else in the database takes the same lock.
constexpr const char* kLockMigrations = "SELECT pg_advisory_xact_lock(1718903) ";

}  // namespace

int postgres_schema_latest_version() { return static_cast<int>(kMigrations.size()); }

int postgres_schema_version(PostgresConnection& connection) {
  const auto exists = connection.query("SELECT to_regclass('schema_version') IS NOT NULL", {});
  if (exists.text(0, 0) != "t") return 0;
  const auto rows = connection.query("SELECT version FROM schema_version", {});
  return rows.empty() ? 0 : static_cast<int>(rows.integer(0, 0));
}

void migrate_postgres_schema(PostgresConnection& connection) {
  connection.execute("BEGIN");
  try {
    connection.query(kLockMigrations, {});
    connection.execute("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    int version = postgres_schema_version(connection);
    if (connection.query("SELECT COUNT(*) FROM schema_version", {}).integer(0, 0) == 0) {
      connection.execute("INSERT INTO schema_version (version) VALUES (0)");
    }
    if (version > postgres_schema_latest_version()) {
      throw StorageError("the database has schema version " + std::to_string(version) +
                         ", newer than this build knows (" + std::to_string(postgres_schema_latest_version()) + ")");
    }
    for (; version < postgres_schema_latest_version(); ++version) {
      const Step& step = kMigrations[static_cast<std::size_t>(version)];
      connection.execute(step.schema);
      if (step.fill != nullptr) connection.execute(step.fill);
      connection.query("UPDATE schema_version SET version = $1", {std::int64_t{version + 1}});
    }
    connection.execute("COMMIT");
  } catch (...) {
    if (connection.healthy()) connection.execute("ROLLBACK");
    throw;
  }
}

void rebuild_postgres_rank_counts(PostgresConnection& connection) { connection.execute(kRebuildRankCounts); }

}  // namespace duelrun::backend
