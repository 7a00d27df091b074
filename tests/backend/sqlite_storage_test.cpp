// What only the SQLite store has: WAL mode, files of older schema versions migrating, and
// statements whose work does not grow with the tables. What every store must do is in
// storage_test.cpp.
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "backend_test_support.h"
#include "server/backend/game_rules.h"
#include "server/backend/sqlite_connection.h"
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

// Commits leave the WAL's copying to the store's own thread: while the store stays open under
// writes, what they wrote reaches the database file itself, not only the WAL.
TEST(SqliteStorage, WritesReachTheFileWhileTheStoreIsOpen) {
  TempDir dir;
  const auto file = dir.path() / "b.sqlite3";
  SqliteStorage storage(file);
  const auto empty = std::filesystem::file_size(file);
  const std::string value(1500, 'v');
  for (int i = 0; i < 3000; ++i) {
    storage.write([&](StorageTransaction& tx) {
      tx.set_user_data("p" + std::to_string(i % 500), "k" + std::to_string(i), value);
      return true;
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::filesystem::file_size(file) < empty + 2'000'000 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(std::filesystem::file_size(file), empty + 2'000'000) << "of 4.5 MB written, little reached the file";
}

// A board of `players` accounts, each with a rating (a few thousand values, so many ties that
// cross the account-age buckets) and a high score spread over four values per player (so that
// every level of the counts is as full at one size as at another), written straight into the
// tables and counted once.
void seed_board(const std::filesystem::path& file, std::int64_t players) {
  { SqliteStorage schema(file); }
  SqliteConnection db(file);
  const std::string n = std::to_string(players);
  db.execute("BEGIN IMMEDIATE");
  db.execute(("WITH RECURSIVE i(k) AS (VALUES (1) UNION ALL SELECT k + 1 FROM i WHERE k < " + n + ") "
              "INSERT INTO accounts (seq, player_id, device_id, display_name, registration_completed, created_ms) "
              "SELECT k, 'p' || k, 'd' || k, 'Runner' || k, 1, k FROM i").c_str());
  db.execute(("INSERT INTO statistics (player_id, name, value, account_seq) "
              "SELECT player_id, 'Player Rank', 500 + (seq * 7919) % 2500, seq FROM accounts; "
              "INSERT INTO statistics (player_id, name, value, account_seq) "
              "SELECT player_id, 'ScoreK', (seq * 2654435761) % (4 * " + n + "), seq FROM accounts; "
              "INSERT INTO currency (player_id, code, balance) SELECT player_id, 'Coins', 150 FROM accounts").c_str());
  rebuild_sqlite_rank_counts(db);
  db.execute("COMMIT");
}

// Every operation of the store on players spread over the board, each in its own transaction,
// moving ratings up and down and high scores up past many others: for each statement, the most
// steps it took in one call.
std::map<std::string, std::int64_t> most_steps_per_call(SqliteStorage& storage, std::int64_t players) {
  std::map<std::string, std::int64_t> most;
  auto note = [&] {
    for (const auto& [sql, steps] : storage.take_statement_steps()) most[sql] = std::max(most[sql], steps);
  };
  const std::string rating(rules::kRatingStat);
  const std::string high(rules::kHighScoreStat);
  for (std::int64_t k = 0; k < 40; ++k) {
    const std::int64_t seq = 1 + (k * players) / 40 + k;
    const std::string me = "p" + std::to_string(seq);
    const std::string other = "p" + std::to_string(players - seq + 1);
    const std::string fresh = "new" + std::to_string(k);
    auto write = [&](const std::function<void(StorageTransaction&)>& body) {
      storage.write([&](StorageTransaction& tx) {
        body(tx);
        return true;
      });
      note();
    };
    auto read = [&](const std::function<void(StorageTransaction&)>& body) {
      storage.read(body);
      note();
    };
    read([&](StorageTransaction& tx) { EXPECT_TRUE(tx.account_by_id(me)); });
    read([&](StorageTransaction& tx) { EXPECT_TRUE(tx.account_by_device("d" + std::to_string(seq))); });
    read([&](StorageTransaction& tx) { EXPECT_TRUE(tx.account_by_display_name("runner" + std::to_string(seq))); });
    write([&](StorageTransaction& tx) { tx.insert_account(fresh, "device-" + fresh, 1); });
    write([&](StorageTransaction& tx) { tx.set_display_name(fresh, "Fresh" + std::to_string(k)); });
    write([&](StorageTransaction& tx) { tx.set_registration_completed(fresh); });
    write([&](StorageTransaction& tx) { tx.set_statistic(fresh, rating, 1000 + 37 * k); });  // a new row
    write([&](StorageTransaction& tx) { tx.set_user_data(me, "Skin", "blue"); });
    read([&](StorageTransaction& tx) { EXPECT_EQ(tx.user_data(me, "Skin"), "blue"); });
    read([&](StorageTransaction& tx) { EXPECT_EQ(tx.all_user_data(me).size(), 1u); });
    write([&](StorageTransaction& tx) { tx.set_balance(me, "Gems", 3); });
    write([&](StorageTransaction& tx) { EXPECT_EQ(tx.add_to_balance(me, "Coins", 10), 160); });
    read([&](StorageTransaction& tx) { EXPECT_EQ(tx.balance(me, "Coins"), 160); });
    read([&](StorageTransaction& tx) { EXPECT_EQ(tx.balances(me).size(), 2u); });
    read([&](StorageTransaction& tx) { EXPECT_EQ(tx.all_statistics(me).size(), 2u); });
    // Ratings move by a win's and a loss's worth, and by a jump over many values; the high score
    // climbs past about a tenth of the board.
    for (const std::int64_t by : {std::int64_t{rules::kWinRating}, -std::int64_t{rules::kLossRating}, std::int64_t{900}}) {
      write([&](StorageTransaction& tx) { tx.set_statistic(me, rating, *tx.statistic(me, rating) + by); });
    }
    write([&](StorageTransaction& tx) { tx.set_statistic(me, high, *tx.statistic(me, high) + players / 3); });
    read([&](StorageTransaction& tx) { EXPECT_TRUE(tx.leaderboard_position(rating, me)); });
    read([&](StorageTransaction& tx) { EXPECT_TRUE(tx.leaderboard_position(high, me)); });
    read([&](StorageTransaction& tx) { EXPECT_GE(tx.leaderboard_size(rating), players); });
    read([&](StorageTransaction& tx) { EXPECT_EQ(tx.leaderboard_range(rating, 0, 100).size(), 100u); });
    read([&](StorageTransaction& tx) {
      EXPECT_EQ(tx.leaderboard_range(high, static_cast<int>((k * players) / 40), 100).size(), 100u);
    });
    write([&](StorageTransaction& tx) { tx.put_friend(me, other, "Friend"); });
    write([&](StorageTransaction& tx) { tx.put_friend(me, fresh, "Friend"); });
    read([&](StorageTransaction& tx) { EXPECT_EQ(tx.friend_tag(me, other), "Friend"); });
    read([&](StorageTransaction& tx) { EXPECT_EQ(tx.friends(me).size(), 2u); });
    write([&](StorageTransaction& tx) { tx.remove_friend(me, fresh); });
    RaceRecord record;
    record.instance_id = "race" + std::to_string(k);
    record.room_name = "room" + std::to_string(k % 3);
    record.created_ms = 10 * k;
    record.racers = {{me, {}, {}}, {other, {}, {}}};
    record.finish_calls = {{me, me, 10 * k + 5}};
    write([&](StorageTransaction& tx) { tx.put_race_record(record); });
    read([&](StorageTransaction& tx) { EXPECT_TRUE(tx.latest_race_record(record.room_name, me, 0)); });
    write([&](StorageTransaction& tx) { tx.mark_race_paid(record.instance_id, me, 10 * k + 6); });
    read([&](StorageTransaction& tx) { EXPECT_TRUE(tx.race_paid(record.instance_id, me)); });
    write([&](StorageTransaction& tx) { tx.set_run_clock(me, 10 * k); });
    read([&](StorageTransaction& tx) { EXPECT_EQ(tx.run_clock(me), 10 * k); });
  }
  return most;
}

// Each statement the store runs reaches its rows through an index on the whole key, so the steps
// it takes stay about the same on a board ten times as large. A plan's text cannot show this:
// a statement that seeks the statistic's name and then reads all its count rows says "SEARCH ...
// USING PRIMARY KEY" too.
TEST(SqliteStorage, NoStatementTakesMoreStepsOnABoardTenTimesAsLarge) {
  TempDir dir;
  std::map<std::int64_t, std::map<std::string, std::int64_t>> by_size;
  for (const std::int64_t players : {10'000, 100'000}) {
    const auto file = dir.path() / ("board-" + std::to_string(players) + ".sqlite3");
    seed_board(file, players);
    SqliteStorage storage(file);
    storage.take_statement_steps();
    by_size[players] = most_steps_per_call(storage, players);
  }
  // A move's count statements come in one text per number of count rows, and a move on one
  // board need not change as many rows as the same move on the other: the texts that ran on both
  // are compared, and among them are every kind of count change.
  const auto& small = by_size[10'000];
  const auto& large = by_size[100'000];
  std::vector<std::string> both;
  for (const auto& [sql, steps] : large) {
    if (small.contains(sql)) both.push_back(sql);
  }
  EXPECT_GE(both.size(), 40u);
  for (const char* count : {"DELETE FROM rank_counts", "UPDATE rank_counts SET n = n - 1", "INSERT INTO rank_counts"}) {
    EXPECT_TRUE(std::any_of(both.begin(), both.end(), [&](const std::string& sql) {
      return sql.find(count) != std::string::npos;
    })) << count;
  }
  for (const auto& sql : both) {
    const std::int64_t before = small.at(sql);
    const std::int64_t after = large.at(sql);
    EXPECT_LE(after, 2 * before + 100) << sql << "\n  " << before << " steps on 10^4 players, " << after << " on 10^5";
  }
}

}  // namespace
}  // namespace duelrun::backend::testing
