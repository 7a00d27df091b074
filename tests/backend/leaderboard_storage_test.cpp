// Leaderboard positions, pages and sizes of the store, held against a brute-force ranking of the
// same rows on each store: values highest first, ties by account age, through raises, lowers,
// refused writes, accounts whose seq crosses the count buckets, reads inside a write, and a
// database whose counts are built on opening.
#include <sqlite3.h>

#include <libpq-fe.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backend_test_support.h"

namespace duelrun::backend::testing {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Runs `sql` on the store's data from outside the store.
void execute(const TestStore& store, const std::string& sql) {
  if (store.kind() == Store::Sqlite) {
    sqlite3* db = nullptr;
    sqlite3_open((store.dir() / "backend.sqlite3").c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    return;
  }
  PGconn* conn = PQconnectdb(store.conninfo().c_str());
  PGresult* result = PQexec(conn, sql.c_str());
  EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQresultErrorMessage(result);
  PQclear(result);
  PQfinish(conn);
}

// How each statistic's values are drawn: crowded ties, a rating-like spread, and values on the
// edges of the count tree's nodes (and of int64).
struct Board {
  const char* name;
  std::int64_t (*draw)(std::mt19937_64&);
};

const Board kBoards[] = {
    {"Ties", [](std::mt19937_64& rng) { return static_cast<std::int64_t>(rng() % 4); }},
    {"Rating", [](std::mt19937_64& rng) { return 800 + static_cast<std::int64_t>(rng() % 40) * 16; }},
    {"Edges",
     [](std::mt19937_64& rng) {
       static constexpr std::int64_t kEdges[] = {kMin, kMin + 1, -65537, -65536, -257, -256, -255, -1, 0, 1,
                                                 255, 256, 257, 65535, 65536, std::int64_t{1} << 31,
                                                 (std::int64_t{1} << 56) - 1, std::int64_t{1} << 56, kMax - 1, kMax};
       if (rng() % 4 == 0) return static_cast<std::int64_t>(rng());
       return kEdges[rng() % std::size(kEdges)];
     }},
};

struct Player {
  std::string id;
  std::string name;
  std::map<std::string, std::int64_t> values;
};

// The store on a file that the test can reopen and edit between transactions, and the ranking
// its rows must give.
class RankedStore {
 public:
  explicit RankedStore(Store kind) : store_(kind) {}

  Storage& storage() { return reopened_ ? *reopened_ : store_.storage(); }
  Store kind() const { return store_.kind(); }
  std::vector<Player>& players() { return players_; }

  // Closes the store, runs `sql` on its data, opens it again.
  void edit_closed(const std::string& sql) {
    reopened_.reset();
    store_.close();
    execute(store_, sql);
    reopened_ = store_.reopen();
  }
  // The next account's seq will be `seq`.
  void next_account_seq(std::int64_t seq) {
    edit_closed(kind() == Store::Sqlite
                    ? "UPDATE sqlite_sequence SET seq = " + std::to_string(seq - 1) + " WHERE name = 'accounts'"
                    : "ALTER TABLE accounts ALTER COLUMN seq RESTART WITH " + std::to_string(seq));
  }
  // Takes the database back to the schema before the counts, keeping its statistics.
  void drop_counts() {
    edit_closed(kind() == Store::Sqlite ? "DROP TABLE rank_counts; UPDATE schema_version SET version = 2"
                                        : "DROP TABLE rank_counts; UPDATE schema_version SET version = 1");
  }

  void add_players(int count) {
    storage().write([&](StorageTransaction& tx) {
      for (int i = 0; i < count; ++i) {
        const auto n = players_.size();
        Player p{to_hex(random_bytes(8)), {}, {}};
        if (n % 3 != 0) p.name = "P" + p.id;
        tx.insert_account(p.id, "device-" + p.id, static_cast<std::int64_t>(n));
        if (!p.name.empty()) tx.set_display_name(p.id, p.name);
        players_.push_back(std::move(p));
      }
      return true;
    });
  }

  // The expected board: players (by index) in rank order.
  std::vector<std::size_t> ranking(const std::string& stat) const {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < players_.size(); ++i) {
      if (players_[i].values.count(stat)) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return players_[a].values.at(stat) > players_[b].values.at(stat);
    });
    return order;
  }

  void expect_matches(const std::string& when) {
    for (const auto& board : kBoards) {
      const std::string stat = board.name;
      const auto order = ranking(stat);
      const int size = static_cast<int>(order.size());
      std::vector<int> expected(players_.size(), -1);
      for (std::size_t pos = 0; pos < order.size(); ++pos) expected[order[pos]] = static_cast<int>(pos);
      storage().read([&](StorageTransaction& tx) {
        EXPECT_EQ(tx.leaderboard_size(stat), size) << stat << ", " << when;
        int wrong = 0;
        for (std::size_t i = 0; i < players_.size(); ++i) {
          // -1: not on the board.
          const int got = tx.leaderboard_position(stat, players_[i].id).value_or(-1);
          if (got != expected[i] && ++wrong <= 5) {
            ADD_FAILURE() << stat << ", " << when << ": player " << i << " at " << got << ", expected " << expected[i];
          }
        }
        std::vector<int> starts = {0, 1, 99, 100, 255, 256, 257, size / 2, size - 1, size, size + 7};
        for (int k = 0; k < 6; ++k) starts.push_back(static_cast<int>(rng_() % static_cast<std::uint64_t>(size + 1)));
        for (const int start : starts) {
          if (start < 0) continue;
          for (const int count : {1, 37, 100}) {
            const auto page = tx.leaderboard_range(stat, start, count);
            const int want = std::clamp(size - start, 0, count);
            ASSERT_EQ(static_cast<int>(page.size()), want) << stat << ", " << when << ": page at " << start;
            for (int j = 0; j < want; ++j) {
              const auto& e = page[static_cast<std::size_t>(j)];
              const Player& p = players_[order[static_cast<std::size_t>(start + j)]];
              ASSERT_EQ(e.player_id, p.id) << stat << ", " << when << ": page at " << start << ", row " << j;
              EXPECT_EQ(e.position, start + j);
              EXPECT_EQ(e.value, p.values.at(stat));
              EXPECT_EQ(e.display_name, p.name);
            }
          }
        }
      });
    }
  }

  // `count` writes of random values to random players, some of them refused (rolled back):
  // first values, raises, lowers and rewrites of the same value.
  void churn(int count) {
    for (int k = 0; k < count; ++k) {
      const bool commit = rng_() % 8 != 0;
      std::vector<std::pair<std::size_t, std::pair<std::string, std::int64_t>>> writes;
      for (int w = 0; w < 4; ++w) {
        const auto& board = kBoards[rng_() % std::size(kBoards)];
        const std::size_t who = rng_() % players_.size();
        const auto current = players_[who].values.find(board.name);
        std::int64_t value = board.draw(rng_);
        if (current != players_[who].values.end() && rng_() % 5 == 0) value = current->second;
        writes.push_back({who, {board.name, value}});
      }
      storage().write([&](StorageTransaction& tx) {
        for (const auto& [who, stat] : writes) tx.set_statistic(players_[who].id, stat.first, stat.second);
        return commit;
      });
      if (!commit) continue;
      for (const auto& [who, stat] : writes) players_[who].values[stat.first] = stat.second;
    }
  }

  // `threads` writers at once, each on players of its own but moving them between the same few
  // values, two statistics a write in either order: their count rows are the same rows.
  void churn_concurrently(int threads, int writes_each) {
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
      writers.emplace_back([this, t, threads, writes_each] {
        std::mt19937_64 rng(static_cast<std::uint64_t>(t) + 1);
        for (int k = 0; k < writes_each; ++k) {
          auto& p = players_[static_cast<std::size_t>(t) + threads * (rng() % (players_.size() / threads))];
          const std::int64_t rating = 1000 + static_cast<std::int64_t>(rng() % 4) * 25;
          const std::int64_t ties = static_cast<std::int64_t>(rng() % 3);
          const bool rating_first = rng() % 2 == 0;
          storage().write([&](StorageTransaction& tx) {
            if (rating_first) tx.set_statistic(p.id, "Rating", rating);
            tx.set_statistic(p.id, "Ties", ties);
            if (!rating_first) tx.set_statistic(p.id, "Rating", rating);
            return true;
          });
          p.values["Rating"] = rating;
          p.values["Ties"] = ties;
        }
      });
    }
    for (auto& w : writers) w.join();
  }

 private:
  TestStore store_;
  std::unique_ptr<Storage> reopened_;
  std::vector<Player> players_;
  std::mt19937_64 rng_{20261224};
};

class LeaderboardStorage : public ::testing::TestWithParam<Store> {
 protected:
  RankedStore store{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Stores, LeaderboardStorage, ::testing::Values(Store::Sqlite, Store::Postgres), store_name_of);

TEST_P(LeaderboardStorage, PositionsPagesAndSizesMatchABruteForceRanking) {
  // Three groups of accounts, each across a boundary of the seq buckets (256, 65536, 2^24), so
  // that ties of one value spread over every level of the tie counts.
  store.add_players(300);
  store.next_account_seq(65401);
  store.add_players(300);
  store.next_account_seq(16777101);
  store.add_players(300);
  store.expect_matches("with no statistics");
  store.churn(600);
  store.expect_matches("after the first values");
  store.churn(1200);
  store.expect_matches("after raises and lowers");
  // Every player's rows down to one value: all ties, ordered only by account age.
  store.storage().write([&](StorageTransaction& tx) {
    for (auto& p : store.players()) {
      for (auto& [stat, value] : p.values) {
        value = 7;
        tx.set_statistic(p.id, stat, value);
      }
    }
    return true;
  });
  store.expect_matches("with every value tied");
  store.churn(300);
  store.expect_matches("after the ties broke up");
}

// Inside one write, a board read sees the statistics written before it.
TEST_P(LeaderboardStorage, AWriteReadsTheBoardAsItLeftIt) {
  store.add_players(3);
  const auto& p = store.players();
  std::optional<int> position;
  int size = 0;
  Leaderboard page;
  store.storage().write([&](StorageTransaction& tx) {
    tx.set_statistic(p[0].id, "Rating", 10);
    tx.set_statistic(p[1].id, "Rating", 30);
    tx.set_statistic(p[2].id, "Rating", 20);
    tx.set_statistic(p[1].id, "Rating", 5);
    position = tx.leaderboard_position("Rating", p[0].id);
    size = tx.leaderboard_size("Rating");
    page = tx.leaderboard_range("Rating", 1, 5);
    return true;
  });
  EXPECT_EQ(position, 1);
  EXPECT_EQ(size, 3);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].player_id, p[0].id);
  EXPECT_EQ(page[1].player_id, p[1].id);
  EXPECT_EQ(page[1].value, 5);
}

TEST_P(LeaderboardStorage, ConcurrentWritersLoseNoCount) {
  store.add_players(400);
  store.churn(200);
  store.churn_concurrently(8, 150);
  store.expect_matches("after concurrent writes");
}

TEST_P(LeaderboardStorage, ADatabaseWithStatisticsButNoCountsGetsThemOnOpening) {
  store.add_players(700);
  store.churn(900);
  store.drop_counts();
  store.expect_matches("after the migration");
  store.churn(300);
  store.expect_matches("after writes on the migrated database");
}

// A move whose old count rows are missing or already empty finds the counts out of step with the
// statistics: the write fails and leaves the statistic as it was.
TEST_P(LeaderboardStorage, AMoveThatFindsTheCountsOutOfStepFailsAndKeepsNothing) {
  struct Case {
    const char* what;
    const char* sql;
  };
  const Case cases[] = {
      {"a missing count row", "DELETE FROM rank_counts WHERE name = 'Rating' AND level = 0 AND hi = 10"},
      {"a shared count row at 0", "UPDATE rank_counts SET n = 0 WHERE name = 'Rating' AND level = 1 AND hi = 0"},
      {"a tie count row at 0", "UPDATE rank_counts SET n = 0 WHERE name = 'Rating' AND level = 10 AND hi = 10"},
  };
  store.add_players(2);
  const auto& p = store.players();
  for (const auto& c : cases) {
    store.edit_closed("DELETE FROM rank_counts; DELETE FROM statistics");
    store.storage().write([&](StorageTransaction& tx) {
      tx.set_statistic(p[0].id, "Rating", 10);
      tx.set_statistic(p[1].id, "Rating", 20);
      return true;
    });
    store.edit_closed(c.sql);
    EXPECT_THROW(store.storage().write([&](StorageTransaction& tx) {
      tx.set_statistic(p[0].id, "Rating", 300);  // leaves the level-1 node it shares with 20
      return true;
    }),
                 StorageError)
        << c.what;
    store.storage().read([&](StorageTransaction& tx) { EXPECT_EQ(tx.statistic(p[0].id, "Rating"), 10) << c.what; });
  }
}

TEST_P(LeaderboardStorage, AStatisticOfAnUnknownPlayerIsNotRanked) {
  store.add_players(3);
  store.storage().write([](StorageTransaction& tx) {
    tx.set_statistic("0000000000000000", "Rating", 5);
    return true;
  });
  store.expect_matches("after a write for no account");
}

}  // namespace
}  // namespace duelrun::backend::testing
