// The PostgreSQL store under what only it meets: several stores (as several processes would
// hold) writing one player's rows at the same moment, processes migrating at once, a server that
// drops its connections, and connection strings that carry a password.
#include <algorithm>
#include <atomic>
#include <barrier>
#include <thread>

#include <gtest/gtest.h>

#include "backend_test_support.h"
#include "protocol/backend/function_names.h"
#include "server/backend/game_rules.h"
#include "server/backend/postgres_connection.h"
#include "server/backend/postgres_schema.h"

namespace duelrun::backend::testing {
namespace {

using duelrun::testing::PostgresDatabase;

// Two back-end cores, each with its own store and pool on one database, as two processes have.
class TwoProcesses : public ::testing::Test {
 protected:
  PostgresDatabase database;
  const std::string key = random_bytes(32);
  ManualClock clock;
  PostgresStorage store_a{{database.conninfo(), 4}};
  PostgresStorage store_b{{database.conninfo(), 4}};
  BackendCore a{store_a, clock, settings()};
  BackendCore b{store_b, clock, settings()};

  BackendSettings settings() const {
    BackendSettings s;
    s.ticket_key = key;
    return s;
  }
  BackendCore& core(int i) { return i % 2 == 0 ? a : b; }

  // A registered player with `coins` coins.
  std::string player_with_coins(const std::string& device, std::int64_t coins) {
    const auto login = a.login_with_device_id(device, true).value();
    EXPECT_TRUE(a.execute_function(login.session_ticket, "CompleteRegisteration", {}, false).ok());
    store_a.write([&](StorageTransaction& tx) {
      tx.set_balance(login.player_id, rules::kCurrency, coins);
      return true;
    });
    return login.session_ticket;
  }
  std::int64_t coins(const std::string& ticket) { return b.get_inventory(ticket).value().at("CO"); }
};

// Runs `calls[i]` on thread i, all released at once; returns their results.
template <class R>
std::vector<R> at_once(const std::vector<std::function<R()>>& calls) {
  std::vector<std::optional<R>> results(calls.size());
  std::barrier start(static_cast<std::ptrdiff_t>(calls.size()));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i].emplace(calls[i]());
    });
  }
  for (auto& t : threads) t.join();
  std::vector<R> out;
  for (auto& r : results) out.push_back(std::move(*r));
  return out;
}

TEST_F(TwoProcesses, PurchasesRacingThroughTwoProcessesPayOnceAndNeverOverdraw) {
  struct Case {
    const char* what;
    std::int64_t coins;
    int first, second;                  // characters the two calls unlock
    std::int64_t left_if_first_wins, left_if_second_wins;
  };
  const Case cases[] = {
      {"one character bought twice", 9600, 3, 3, 100, 100},
      {"two characters, coins for either but not both", 21000, 3, 4, 21000 - 9500, 0},
  };
  auto unlock = [](int character) {
    std::string after = "11000";
    after[static_cast<std::size_t>(character - 1)] = '1';
    return FunctionArgs{{functions::args::kCharacterNumber, std::to_string(character)}, {functions::args::kNewCharacters, after}};
  };
  for (const auto& c : cases) {
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
      const std::string ticket = player_with_coins(c.what + std::to_string(round), c.coins);
      const auto results = at_once<Result<FunctionResult>>({
          [&] { return a.execute_function(ticket, functions::kUnlockCharacter, unlock(c.first), false); },
          [&] { return b.execute_function(ticket, functions::kUnlockCharacter, unlock(c.second), false); },
      });
      ASSERT_NE(results[0].ok(), results[1].ok()) << describe(results[0]) << " / " << describe(results[1]);
      // The loser is refused for what the winner changed (already unlocked, characters no longer
      // as claimed, coins short), never for a failure of the store.
      const auto& refused = results[0].ok() ? results[1] : results[0];
      EXPECT_NE(refused.error().kind, ErrorKind::Unavailable) << describe(refused);
      EXPECT_EQ(coins(ticket), results[0].ok() ? c.left_if_first_wins : c.left_if_second_wins);
      const auto data = b.get_user_data(ticket, {std::string(rules::kCharactersKey)}).value();
      EXPECT_EQ(data.at(std::string(rules::kCharactersKey)), unlock(results[0].ok() ? c.first : c.second).at("Newvalue"));
    }
  }
}

TEST_F(TwoProcesses, ConcurrentGameOversAndMatchesOfOnePlayerLoseNoUpdate) {
  const std::string ticket = player_with_coins("device-busy", 0);
  const std::string me = a.get_player_profile(ticket).value().player_id;
  constexpr int kThreads = 8;
  constexpr int kRunsEach = 15;
  std::vector<std::function<int()>> calls;
  for (int t = 0; t < kThreads; ++t) {
    calls.push_back([&, t] {
      int failures = 0;
      for (int i = 0; i < kRunsEach; ++i) {
        // 10 to 100 points: within the head start every GameOver earns, so none is refused.
        const int score = 10 * (1 + (t * kRunsEach + i) % 10);
        const auto run = core(t).execute_function(ticket, "GameOver", {{"TS", std::to_string(score)}}, false);
        EXPECT_TRUE(run.ok()) << describe(run);
        if (!run.ok()) ++failures;
      }
      return failures;
    });
  }
  // Races reported while the runs land: each pays its win and counts once; the victories and
  // the rating are read, changed and written back, so a lost update shows in them.
  constexpr int kRaces = 8;
  for (int r = 0; r < kRaces; ++r) {
    // A new opponent each time: a pair moves the rating only a few times a day.
    const std::string room = "room-" + std::to_string(r), loser = "000000000000000" + std::to_string(r);
    record_race(a, clock, room, me, loser, me);
    calls.push_back([&, room, r, loser] {
      const FunctionArgs report{{"match_id", room}, {"winner_id", me}, {"loser_id", loser},
                                {"winner_Score", "1"}, {"loser_score", "0"}};
      const auto paid = core(r).execute_function(ticket, "Match_Result", report, false);
      EXPECT_TRUE(paid.ok()) << describe(paid);
      return paid.ok() && paid.value().result["Counted"] == true ? 0 : 1;
    });
  }
  for (int failures : at_once<int>(calls)) EXPECT_EQ(failures, 0);

  std::int64_t expected_coins = kRaces * rules::kWinCoins;
  for (int n = 0; n < kThreads * kRunsEach; ++n) expected_coins += 1 + n % 10;
  EXPECT_EQ(coins(ticket), expected_coins);
  const auto stats = b.get_statistics(ticket, {}).value();
  EXPECT_EQ(stats.at(std::string(rules::kHighScoreStat)), 100);
  EXPECT_EQ(stats.at(std::string(rules::kVictoriesStat)), kRaces);
  EXPECT_EQ(stats.at(std::string(rules::kRatingStat)), rules::kStartingRating + kRaces * rules::kWinRating);
}

// Two logins creating one device's account at once, through two processes: one account, and
// exactly one of them says it made it.
TEST_F(TwoProcesses, ADeviceLoggingInTwiceAtOnceMakesOneAccount) {
  for (int round = 0; round < 10; ++round) {
    const std::string device = "twice-" + std::to_string(round);
    const auto results = at_once<Result<LoginResult>>({
        [&] { return a.login_with_device_id(device, true); },
        [&] { return b.login_with_device_id(device, true); },
    });
    ASSERT_TRUE(results[0].ok() && results[1].ok()) << describe(results[0]) << " / " << describe(results[1]);
    EXPECT_EQ(results[0].value().player_id, results[1].value().player_id);
    EXPECT_NE(results[0].value().newly_created, results[1].value().newly_created) << "round " << round;
  }
}

TEST_F(TwoProcesses, FriendRequestsCrossingEachOtherLeaveOnePair) {
  for (int round = 0; round < 10; ++round) {
    const auto x = a.login_with_device_id("x" + std::to_string(round), true).value();
    const auto y = a.login_with_device_id("y" + std::to_string(round), true).value();
    at_once<Result<FunctionResult>>({
        [&] { return a.execute_function(x.session_ticket, "AddFriend", {{"FID", y.player_id}}, false); },
        [&] { return b.execute_function(y.session_ticket, "AddFriend", {{"FID", x.player_id}}, false); },
    });
    const auto of_x = a.get_friends_list(x.session_ticket).value();
    const auto of_y = a.get_friends_list(y.session_ticket).value();
    ASSERT_EQ(of_x.size(), 1u);
    ASSERT_EQ(of_y.size(), 1u);
    // One request, seen from both ends: one side sent it ("AP"), the other got it ("GP").
    EXPECT_NE(of_x[0].tags, of_y[0].tags) << "round " << round;
  }
}

TEST(PostgresStorage, ProcessesStartingTogetherMigrateOnce) {
  PostgresDatabase database;
  std::vector<std::function<int()>> starts(6, [&] {
    PostgresStorage storage({database.conninfo(), 1});
    return 0;
  });
  at_once<int>(starts);
  PostgresConnection check(database.conninfo());
  EXPECT_EQ(postgres_schema_version(check), postgres_schema_latest_version());
  EXPECT_EQ(check.query("SELECT COUNT(*) FROM schema_version", {}).integer(0, 0), 1);
}

// The server ends every connection (a restart, a failover): the call in flight fails as
// Unavailable and changes nothing; the next call reconnects.
TEST(PostgresStorage, ACallAfterLostConnectionsReconnects) {
  PostgresDatabase database;
  PostgresStorage storage({database.conninfo(), 2});
  ManualClock clock;
  BackendSettings settings;
  settings.ticket_key = random_bytes(32);
  BackendCore core(storage, clock, settings);
  const auto login = core.login_with_device_id("device-1", true).value();

  database.server().admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                          database.name() + "' AND pid <> pg_backend_pid()");
  auto lost = core.execute_function(login.session_ticket, "GameOver", {{"TS", "100"}}, false);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().kind, ErrorKind::Unavailable);
  auto again = core.execute_function(login.session_ticket, "GameOver", {{"TS", "100"}}, false);
  ASSERT_TRUE(again.ok()) << describe(again);
  EXPECT_EQ(again.value().result["Coins"], 10) << "the failed call paid nothing";
}

// PostgreSQL text cannot hold NUL. A device id carrying one must not be cut at it and land on
// the account of the shorter id.
// At a server's connection limit, a call whose new connection is refused waits for one of the
// pool's own to come back instead of failing at once; a call finds a connection or fails within
// the pool's wait, whether the pool or the server has run out.
TEST(PostgresStorage, CallsWaitABoundedTimeForAConnectionAtTheServersLimit) {
  // Five connections in all (the superuser may take the reserved ones too).
  duelrun::testing::PostgresServerOptions limit;
  limit.max_connections = 5;
  duelrun::testing::PostgresServer server(limit);
  server.admin("CREATE DATABASE limited");
  PostgresStorageOptions options{server.conninfo("limited"), 12};
  options.connection_wait = std::chrono::milliseconds(3000);
  auto store = std::make_unique<PostgresStorage>(options);
  auto hold = [&](std::chrono::milliseconds how_long) {
    return [&store, how_long]() -> bool {
      try {
        store->write([&](StorageTransaction& tx) {
          tx.set_user_data("p", "k", "v");
          std::this_thread::sleep_for(how_long);
          return true;
        });
        return true;
      } catch (const StorageError&) {
        return false;
      }
    };
  };
  // Twelve calls at once on five server connections: the refused ones wait their turn.
  const auto all = at_once<bool>(std::vector<std::function<bool()>>(12, hold(std::chrono::milliseconds(150))));
  EXPECT_EQ(std::count(all.begin(), all.end(), true), 12);
  store.reset();  // its idle connections would fill the server

  // Every connection the server allows held longer than a call waits: a call beyond them fails,
  // and does not wait for the holders.
  options.connection_wait = std::chrono::milliseconds(200);
  PostgresStorage short_wait(options);
  std::atomic<int> holders_done{0};
  std::vector<std::thread> holders;
  for (int i = 0; i < 5; ++i) {
    holders.emplace_back([&, i] {
      short_wait.write([&](StorageTransaction& tx) {
        tx.set_user_data("q" + std::to_string(i), "k", "v");
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        return true;
      });
      ++holders_done;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_THROW(short_wait.read([](StorageTransaction& tx) { tx.user_data("p", "k"); }), StorageError);
  EXPECT_EQ(holders_done.load(), 0) << "the refused call waited for a holder";
  for (auto& t : holders) t.join();
  EXPECT_EQ(holders_done.load(), 5);
  short_wait.read([](StorageTransaction& tx) { EXPECT_EQ(tx.user_data("q0", "k"), "v"); });
}

TEST(PostgresStorage, TextWithANulCharacterIsRefusedNotCut) {
  BackendWorld world(WorldKind{Transport::InProcess, Store::Postgres});
  ASSERT_TRUE(world.core().login_with_device_id("device", true).ok());
  const auto cut = world.core().login_with_device_id(std::string("device\0other", 12), false);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().kind, ErrorKind::Unavailable);
}

TEST(PostgresTarget, NamesTheDatabaseAndSpotsAPasswordWhereverItIs) {
  struct Case {
    const char* conninfo;
    bool has_password;
    const char* description;
  };
  const Case cases[] = {
      {"postgresql://game@db.example:5433/duelrun", false, "database duelrun on db.example:5433 as game"},
      {"postgresql://game:secret@db.example/duelrun", true, "database duelrun on db.example:5432 as game"},
      {"postgres://game@db.example/duelrun?password=secret", true, "database duelrun on db.example:5432 as game"},
      {"host=/run/postgresql dbname=duelrun user=game", false, "database duelrun on /run/postgresql:5432 as game"},
      {"host=db dbname=duelrun user=game password=secret", true, "database duelrun on db:5432 as game"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conninfo);
    const auto target = describe_postgres_target(c.conninfo);
    EXPECT_EQ(target.has_password, c.has_password);
    EXPECT_EQ(target.description, c.description);
    EXPECT_EQ(target.description.find("secret"), std::string::npos);
    EXPECT_TRUE(looks_like_postgres_conninfo(c.conninfo));
  }
  EXPECT_THROW(describe_postgres_target("postgresql://game@db/duelrun?nonsense=1"), StorageError);
  EXPECT_FALSE(looks_like_postgres_conninfo("sqlite"));
}

}  // namespace
}  // namespace duelrun::backend::testing
