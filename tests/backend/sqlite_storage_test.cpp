// What only the SQLite store has: WAL mode, and files of older schema versions migrating.
// What every store must do is in storage_test.cpp.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "backend_test_support.h"
#include "server/backend/sqlite_schema.h"

namespace duelrun::backend::testing {
namespace {

std::string query_text(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_stmt* s = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
    out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

void execute(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST(SqliteStorage, CreatesTheSchemaAtItsLatestVersionInWalMode) {
  TempDir dir;
  const auto file = dir.path() / "b.sqlite3";
  { SqliteStorage storage(file); }
  EXPECT_EQ(query_text(file, "SELECT version FROM schema_version"), std::to_string(sqlite_schema_latest_version()));
  EXPECT_EQ(query_text(file, "SELECT COUNT(*) FROM schema_version"), "1");
  EXPECT_EQ(query_text(file, "PRAGMA journal_mode"), "wal");
  { SqliteStorage again(file); }  // reopening an up-to-date file is a no-op
  EXPECT_EQ(query_text(file, "SELECT COUNT(*) FROM schema_version"), "1");
}

// A file from the build before race records: its players keep everything, and the new tables
// work at once.
TEST(SqliteStorage, AFileOfTheFirstSchemaMigratesWithItsData) {
  TempDir dir;
  const auto file = dir.path() / "b.sqlite3";
  ManualClock clock;
  BackendSettings settings;
  settings.ticket_key = random_bytes(32);
  std::string ticket, me;
  {
    SqliteStorage storage(file);
    BackendCore core(storage, clock, settings);
    ticket = core.login_with_device_id("device-1", true).value().session_ticket;
    me = core.get_player_profile(ticket).value().player_id;
    ASSERT_TRUE(core.execute_function(ticket, "CompleteRegisteration", {}, false).ok());
  }
  execute(file, "DROP TABLE race_records; DROP TABLE race_racers; DROP TABLE race_payments; DROP TABLE run_clocks; "
                "UPDATE schema_version SET version = 1");
  { SqliteStorage migrated(file); }
  EXPECT_EQ(query_text(file, "SELECT version FROM schema_version"), std::to_string(sqlite_schema_latest_version()));
  SqliteStorage storage(file);
  BackendCore core(storage, clock, settings);
  auto record = core.execute_function(ticket, "_User_data_Quillon_funx", {}, false);
  ASSERT_TRUE(record.ok()) << describe(record);
  EXPECT_EQ(record.value().result["Coins"], 150);
  // No end of a run is known for this player yet: the first score is held only to 32 bits.
  EXPECT_TRUE(core.execute_function(ticket, "GameOver", {{"TS", "2000"}}, false).ok());
  record_race(core, clock, "7" + me, me, "ffffffffffffffff", me);
  auto paid = core.execute_function(ticket, "Match_Result",
                                    {{"match_id", "7" + me}, {"winner_id", me}, {"loser_id", "ffffffffffffffff"},
                                     {"winner_Score", "1"}, {"loser_score", "0"}}, false);
  ASSERT_TRUE(paid.ok()) << describe(paid);
  EXPECT_EQ(paid.value().result["Counted"], true);
}

// Records as earlier builds stored them read back whole, unknown health and score included; a
// text that is no record of that form fails as the store's error, not as a record.
TEST(SqliteStorage, StoredRaceRecordsOfEarlierBuildsReadBackAndBrokenOnesFail) {
  TempDir dir;
  const auto file = dir.path() / "b.sqlite3";
  { SqliteStorage storage(file); }
  execute(file,
          "INSERT INTO race_records (instance_id, room_name, finished_ms, record) VALUES ('i-1', 'room-1', 77, "
          "'{\"instance\":\"i-1\",\"room\":\"room-1\",\"created\":5,\"racers\":[{\"id\":\"aaaaaaaaaaaaaaaa\","
          "\"health\":2,\"score\":1500},{\"id\":\"bbbbbbbbbbbbbbbb\",\"health\":null,\"score\":null}],"
          "\"finish\":[{\"sender\":\"bbbbbbbbbbbbbbbb\",\"winner\":\"aaaaaaaaaaaaaaaa\",\"at\":77}]}'); "
          "INSERT INTO race_racers (player_id, instance_id) VALUES ('aaaaaaaaaaaaaaaa', 'i-1'); "
          "INSERT INTO race_records (instance_id, room_name, finished_ms, record) VALUES ('i-2', 'room-2', 78, "
          "'{\"instance\":\"i-2\",\"room\":\"room-2\",\"created\":5,\"racers\":[],\"finish\":[]}'); "
          "INSERT INTO race_racers (player_id, instance_id) VALUES ('aaaaaaaaaaaaaaaa', 'i-2');");
  SqliteStorage storage(file);
  storage.read([&](StorageTransaction& tx) {
    const auto record = tx.latest_race_record("room-1", "aaaaaaaaaaaaaaaa", 0);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->instance_id, "i-1");
    EXPECT_EQ(record->created_ms, 5);
    ASSERT_EQ(record->racers.size(), 2u);
    EXPECT_EQ(record->racers[0].health, 2);
    EXPECT_EQ(record->racers[0].score, 1500);
    EXPECT_FALSE(record->racers[1].health);
    EXPECT_FALSE(record->racers[1].score);
    EXPECT_EQ(record->winner_id(), "aaaaaaaaaaaaaaaa");
    EXPECT_EQ(record->finished_ms(), 77);
    EXPECT_THROW(tx.latest_race_record("room-2", "aaaaaaaaaaaaaaaa", 0), StorageError) << "a record without a finish";
  });
}

}  // namespace
}  // namespace duelrun::backend::testing
