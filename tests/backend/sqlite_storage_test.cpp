// The SQLite store: schema version and migration, durability across reopen, rollback of refused
// writes, WAL mode, and text that looks like SQL stored as plain text.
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

TEST(SqliteStorage, RefusesADatabaseFromANewerBuild) {
  TempDir dir;
  const auto file = dir.path() / "b.sqlite3";
  { SqliteStorage storage(file); }
  query_text(file, "UPDATE schema_version SET version = 999");
  EXPECT_THROW(SqliteStorage{file}, StorageError);
}

TEST(SqliteStorage, RefusedOrFailedWritesLeaveNothingBehind) {
  TempDir dir;
  SqliteStorage storage(dir.path() / "b.sqlite3");
  storage.write([](StorageTransaction& tx) {
    tx.insert_account("00000000000000aa", "device", 1);
    return true;
  });
  storage.write([](StorageTransaction& tx) {
    tx.set_balance("00000000000000aa", "CO", 500);
    return false;
  });
  EXPECT_THROW(storage.write([](StorageTransaction& tx) -> bool {
    tx.set_balance("00000000000000aa", "CO", 700);
    tx.insert_account("00000000000000aa", "device", 1);  // duplicate key: the store throws
    return true;
  }), StorageError);
  std::int64_t balance = -1;
  storage.read([&](StorageTransaction& tx) { balance = tx.balance("00000000000000aa", "CO"); });
  EXPECT_EQ(balance, 0);
}

TEST(SqliteStorage, TextThatLooksLikeSqlIsJustText) {
  BackendWorld world(Transport::InProcess);
  const std::string device = "x'); DROP TABLE accounts; --";
  const auto login = world.core().login_with_device_id(device, true);
  ASSERT_TRUE(login.ok()) << describe(login);
  const std::string name = "a' OR '1'='1";
  ASSERT_TRUE(world.core().update_display_name(login.value().session_ticket, name).ok());
  auto found = world.core().get_account_by_display_name(login.value().session_ticket, "' OR 1=1 --");
  EXPECT_EQ(found.error().message, "User not found");
  auto again = world.core().login_with_device_id(device, false);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value().player_id, login.value().player_id);
  EXPECT_EQ(world.core().get_player_profile(again.value().session_ticket).value().display_name, name);
}

void expect_refused_now(BackendCore& core, const std::string& ticket) {
  auto r = core.execute_function(ticket, "GameOver", {{"TS", "5000"}}, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::Refused);
}

TEST(SqliteStorage, CommittedWritesSurviveReopening) {
  TempDir dir;
  const auto file = dir.path() / "b.sqlite3";
  const std::string key = random_bytes(32);
  ManualClock clock;
  std::string ticket;
  BackendSettings settings;
  settings.ticket_key = key;
  {
    SqliteStorage storage(file);
    BackendCore core(storage, clock, settings);
    ticket = core.login_with_device_id("device-1", true).value().session_ticket;
    ASSERT_TRUE(core.update_display_name(ticket, "Persisted").ok());
    ASSERT_TRUE(core.execute_function(ticket, "CompleteRegisteration", {}, false).ok());
    clock.advance(std::chrono::minutes(1));
    ASSERT_TRUE(core.execute_function(ticket, "GameOver", {{"TS", "777"}}, false).ok());
    record_race(core, clock, "41" + std::string(16, 'f'), "ffffffffffffffff", core.get_player_profile(ticket).value().player_id,
                "ffffffffffffffff");
  }
  const FunctionArgs report{{"match_id", "41" + std::string(16, 'f')}, {"winner_id", "ffffffffffffffff"},
                            {"loser_id", "?"}, {"winner_Score", "1"}, {"loser_score", "0"}};
  auto with_me = [&](BackendCore& core) {
    FunctionArgs args = report;
    args["loser_id"] = core.get_player_profile(ticket).value().player_id;
    return args;
  };
  {
    SqliteStorage storage(file);
    BackendCore core(storage, clock, settings);
    EXPECT_EQ(core.execute_function(ticket, "Match_Result", with_me(core), false).value().result["Counted"], true)
        << "the race record survived";
  }
  SqliteStorage storage(file);
  BackendCore core(storage, clock, settings);
  EXPECT_EQ(core.execute_function(ticket, "Match_Result", with_me(core), false).value().result["Reason"],
            "This race was already counted");
  // The end of the last run survived too: the time is still counted from there.
  expect_refused_now(core, ticket);
  auto record = core.execute_function(ticket, "_User_data_Quillon_funx", {}, false);
  ASSERT_TRUE(record.ok()) << describe(record);
  EXPECT_EQ(record.value().result["Name"], "Persisted");
  EXPECT_EQ(record.value().result["Coins"], 150 + 77 + 10);
  EXPECT_EQ(record.value().result["Score"], 777);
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

}  // namespace
}  // namespace duelrun::backend::testing
