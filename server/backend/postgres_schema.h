// The back-end's PostgreSQL schema and its migrations, applied by the service itself at start.
// The version lives in the table schema_version; pending steps and the version move in one
// transaction, under an advisory lock so that processes starting together migrate once.
#pragma once

namespace duelrun::backend {

class PostgresConnection;

// The version a fully migrated database has.
int postgres_schema_latest_version();

// The version the database has now (0 for an empty one).
int postgres_schema_version(PostgresConnection& connection);

// Brings the database up to the latest version. Throws StorageError if it was made by a newer
// build (its version is beyond ours): serving it could lose data.
void migrate_postgres_schema(PostgresConnection& connection);

// Recounts the leaderboards' counts from the statistics rows, inside the caller's transaction:
// for bulk loads that insert statistics rows directly rather than through the store.
void rebuild_postgres_rank_counts(PostgresConnection& connection);

}  // namespace duelrun::backend
