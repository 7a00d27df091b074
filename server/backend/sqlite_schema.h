// The backend's SQLite schema and its migrations, applied by the service itself at start.
// The version lives in the table schema_version; pending steps and the version move in one transaction.
#pragma once

namespace duelrun::backend {

class SqliteConnection;

// The version a fully migrated database has.
int sqlite_schema_latest_version();

// Brings the database up to the latest version. Throws StorageError if the file was made by a
// newer build (its version is beyond ours): starting on it could lose data.
void migrate_sqlite_schema(SqliteConnection& connection);

// Recounts the leaderboards' counts from the statistics rows, inside the caller's transaction:
// for bulk loads that insert statistics rows directly rather than through the store.
void rebuild_sqlite_rank_counts(SqliteConnection& connection);

}  // namespace duelrun::backend
