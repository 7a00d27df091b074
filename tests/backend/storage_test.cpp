// What every store must do, on SQLite and on PostgreSQL: refuse a database of a newer schema,
// roll refused or failed writes back whole, keep text that looks like SQL as text, and keep every
// committed write across a restart.
#include <sqlite3.h>

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include "backend_test_support.h"
#include "server/backend/postgres_schema.h"
#include "server/backend/sqlite_schema.h"

namespace duelrun::backend::testing {
namespace {

// Runs one statement on the store's data from outside the store; returns the first column of
// the first row ("" when none).
std::string raw_query(const TestStore& store, const char* sql) {
  std::string out;
  // Opens a connection of its own for each call and closes it again, so what it sees is what the
  // store has committed.
  if (store.kind() == Store::Sqlite) {
    sqlite3* db = nullptr;
    sqlite3_open((store.dir() / "backend.sqlite3").c_str(), &db);
    sqlite3_stmt* s = nullptr;
    // The step inside this condition is also what runs a statement without rows: an UPDATE ends in
    // SQLITE_DONE, not SQLITE_ROW, and "" is returned. The null check covers an SQL NULL, from
    // which no std::string can be built.
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW &&
        sqlite3_column_text(s, 0) != nullptr) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    }
    // Finalize comes first because sqlite3_close refuses to close a connection that still has an
    // open statement.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
  }
  PGconn* conn = PQconnectdb(store.conninfo().c_str());
  PGresult* result = PQexec(conn, sql);
  // The value belongs to `result`, so it is copied into `out` before PQclear frees it.
  if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0) out = PQgetvalue(result, 0, 0);
  // PGRES_COMMAND_OK is the normal end of a statement that returns no rows, such as the UPDATE of
  // the version below; any other status fails the test with the server's message.
  EXPECT_TRUE(PQresultStatus(result) == PGRES_TUPLES_OK || PQresultStatus(result) == PGRES_COMMAND_OK)
      << PQresultErrorMessage(result);
  PQclear(result);
  PQfinish(conn);
  return out;
}

// Each store numbers its schema on its own, so the expected version depends on the store under
// test.
int latest_version(Store store) {
  return store == Store::Sqlite ? sqlite_schema_latest_version() : postgres_schema_latest_version();
}

// Gives each test its own TestStore of the kind named by the parameter; every TEST_P of this suite
// therefore runs once on SQLite and once on PostgreSQL.
class Stores : public ::testing::TestWithParam<Store> {
 protected:
  TestStore store{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Stores, Stores, ::testing::Values(Store::Sqlite, Store::Postgres), store_name_of);

TEST_P(Stores, CreateTheSchemaAtItsLatestVersionOnceAndRefuseANewerOne) {
  store.close();  // SQLite's store holds its file exclusively
  EXPECT_EQ(raw_query(store, "SELECT version FROM schema_version"), std::to_string(latest_version(GetParam())));
  store.reopen();  // reopening an up-to-date database is a no-op
  EXPECT_EQ(raw_query(store, "SELECT COUNT(*) FROM schema_version"), "1");
  EXPECT_EQ(raw_query(store, "SELECT version FROM schema_version"), std::to_string(latest_version(GetParam())));

  // Plays a database written by a later build: 999 is meant to lie above the latest version known
  // here. Opening it must throw rather than work on tables of an unknown shape.
  raw_query(store, "UPDATE schema_version SET version = 999");
  EXPECT_THROW(store.reopen(), StorageError);
}

// Covers the three ways a write can end: the callback returns true and the changes are committed,
// it returns false and they are dropped quietly, or it throws and they are dropped while the error
// reaches the caller.
TEST_P(Stores, RefusedOrFailedWritesLeaveNothingBehind) {
  Storage& storage = store.storage();
  // Committed first, so that the balances below have an account and the later insert has a key to
  // collide with.
  storage.write([](StorageTransaction& tx) {
    tx.insert_account("00000000000000aa", "device", 1);
    return true;
  });
  storage.write([](StorageTransaction& tx) {
    tx.set_balance("00000000000000aa", "CO", 500);
    return false;
  });
  // The balance is set before the insert that fails. If just the failing statement were undone,
  // 700 would remain, so this shows that the whole transaction goes.
  EXPECT_THROW(storage.write([](StorageTransaction& tx) -> bool {
    tx.set_balance("00000000000000aa", "CO", 700);
    tx.insert_account("00000000000000aa", "device", 1);  // duplicate key: the store throws
    return true;
  }), StorageError);
  // Starts at a value the store should not return, so a read whose callback did not run cannot
  // pass for a balance of 0.
  std::int64_t balance = -1;
  storage.read([&](StorageTransaction& tx) { balance = tx.balance("00000000000000aa", "CO"); });
  // Neither 500 nor 700 was kept; an account with no stored balance reads as 0.
  EXPECT_EQ(balance, 0);
  // The store is still usable after the failure.
  storage.write([](StorageTransaction& tx) {
    tx.set_balance("00000000000000aa", "CO", 9);
    return true;
  });
  storage.read([&](StorageTransaction& tx) { balance = tx.balance("00000000000000aa", "CO"); });
  EXPECT_EQ(balance, 9);
}

TEST_P(Stores, TextThatLooksLikeSqlIsJustText) {
  BackendWorld world(WorldKind{Transport::InProcess, GetParam()});
  // Pasted into a quoted SQL value, this text would close the quote and drop the accounts table.
  // The logins and lookups after it need that table.
  const std::string device = "x'); DROP TABLE accounts; --";
  const auto login = world.core().login_with_device_id(device, true);
  ASSERT_TRUE(login.ok()) << describe(login);
  const std::string name = "a' OR '1'='1";
  ASSERT_TRUE(world.core().update_display_name(login.value().session_ticket, name).ok());
  // If the condition were run as SQL it would match the existing account; taken as text it is a
  // name nobody has.
  auto found = world.core().get_account_by_display_name(login.value().session_ticket, "' OR 1=1 --");
  EXPECT_EQ(found.error().message, "User not found");
  auto again = world.core().login_with_device_id(device, false);
  ASSERT_TRUE(again.ok());
  // The same player id comes back, so the device id was stored and compared whole, quotes and all.
  EXPECT_EQ(again.value().player_id, login.value().player_id);
  EXPECT_EQ(world.core().get_player_profile(again.value().session_ticket).value().display_name, name);
}

// Display names are unique whatever their ASCII case, and only ASCII folds: "Émile" and "émile"
// are two names, as SQLite's NOCASE sees them.
TEST_P(Stores, DisplayNamesCollideAcrossAsciiCaseOnly) {
  BackendWorld world(WorldKind{Transport::InProcess, GetParam()});
  const auto a = world.core().login_with_device_id("device-a", true).value().session_ticket;
  const auto b = world.core().login_with_device_id("device-b", true).value().session_ticket;
  ASSERT_TRUE(world.core().update_display_name(a, "RunnerOne").ok());
  // Another player asks for the same letters with the case swapped, which counts as the same name.
  EXPECT_EQ(world.core().update_display_name(b, "rUNNERone").error().message, "Display name is already taken");
  // The lookup ignores ASCII case too, but answers with the spelling the owner saved.
  EXPECT_EQ(world.core().get_account_by_display_name(b, "runnerONE").value().display_name, "RunnerOne");
  // UTF-8 bytes for "Émile"; the next line's name differs in the second byte alone, 0x89 against
  // 0xa9. Neither byte is ASCII, so they do not fold together and the second player may take the
  // name.
  ASSERT_TRUE(world.core().update_display_name(a, "\xc3\x89mile").ok());
  EXPECT_TRUE(world.core().update_display_name(b, "\xc3\xa9mile").ok());
}

// Checks that a score of 5000 is turned down at the clock's present time. Refused, not
// Unauthorized: the ticket is accepted and the rules of the game say no. The ASSERT leaves this
// helper only, and the calling test goes on.
void expect_refused_now(BackendCore& core, const std::string& ticket) {
  auto r = core.execute_function(ticket, "GameOver", {{"TS", "5000"}}, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::Refused);
}

TEST_P(Stores, CommittedWritesSurviveReopening) {
  const std::string key = random_bytes(32);
  ManualClock clock;
  std::string ticket;
  BackendSettings settings;
  // One key and one clock serve every core in this test. With a new key after a reopen, the ticket
  // from the first login would be refused before any stored data was looked at.
  settings.ticket_key = key;
  {
    // The block ends this core's life before the store under it is closed.
    BackendCore core(store.storage(), clock, settings);
    ticket = core.login_with_device_id("device-1", true).value().session_ticket;
    ASSERT_TRUE(core.update_display_name(ticket, "Persisted").ok());
    ASSERT_TRUE(core.execute_function(ticket, "CompleteRegisteration", {}, false).ok());
    clock.advance(std::chrono::minutes(1));
    ASSERT_TRUE(core.execute_function(ticket, "GameOver", {{"TS", "777"}}, false).ok());
    record_race(core, clock, "41" + std::string(16, 'f'), "ffffffffffffffff", core.get_player_profile(ticket).value().player_id,
                "ffffffffffffffff");
  }
  store.close();
  const FunctionArgs report{{"match_id", "41" + std::string(16, 'f')}, {"winner_id", "ffffffffffffffff"},
                            {"loser_id", "?"}, {"winner_Score", "1"}, {"loser_score", "0"}};
  // Fills in the "?" of the report. The player's id is asked of the core passed in, so it too is
  // read from the reopened store.
  auto with_me = [&](BackendCore& core) {
    FunctionArgs args = report;
    args["loser_id"] = core.get_player_profile(ticket).value().player_id;
    return args;
  };
  {
    // This storage and its core go at the end of the block, so the next reopen can rely only on
    // what was written to the database.
    auto storage = store.reopen();
    BackendCore core(*storage, clock, settings);
    EXPECT_EQ(core.execute_function(ticket, "Match_Result", with_me(core), false).value().result["Counted"], true)
        << "the race record survived";
  }
  auto storage = store.reopen();
  BackendCore core(*storage, clock, settings);
  // The same report again, after one more restart: that the race has been paid is itself stored,
  // so a restart cannot earn the reward twice.
  EXPECT_EQ(core.execute_function(ticket, "Match_Result", with_me(core), false).value().result["Reason"],
            "This race was already counted");
  // The end of the last run survived too: the time is still counted from there.
  expect_refused_now(core, ticket);
  auto record = core.execute_function(ticket, "_User_data_Quillon_funx", {}, false);
  ASSERT_TRUE(record.ok()) << describe(record);
  EXPECT_EQ(record.value().result["Name"], "Persisted");
  // 150 after registration, 77 for the run (777 / 10, rounded down) and 10 for the counted race
  // make 237. The repeated report and the refused 5000 added nothing.
  EXPECT_EQ(record.value().result["Coins"], 150 + 77 + 10);
  EXPECT_EQ(record.value().result["Score"], 777);
}

}  // namespace
}  // namespace duelrun::backend::testing
