// Boards of 10^4, 10^5 and 10^6 players in each store: the top 100, positions of random players
// (the median one included), pages around them, login, "GameOver" (one that moves the player on
// the high-score board, one that mostly does not) and rating writes, timed call by call straight
// against the store and the core, then one table of the medians by board size. The seeded SQLite
// files are kept in a cache directory between runs and each run works on a copy; PostgreSQL is
// seeded with COPY into a server the run starts (or one named by --postgres).
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_machine.h"
#include "server/backend/backend_core.h"
#include "server/backend/game_rules.h"
#include "server/backend/postgres_connection.h"
#include "server/backend/postgres_schema.h"
#include "server/backend/postgres_storage.h"
#include "server/backend/sqlite_connection.h"
#include "server/backend/sqlite_schema.h"
#include "server/backend/sqlite_storage.h"
#include "server/tickets/random_ids.h"
#include "server/tickets/session_tickets.h"
#include "tests/support/postgres_server.h"

namespace {

using namespace duelrun;
using namespace duelrun::backend;
using Clock = std::chrono::steady_clock;

// These are compared with the 99th percentile in run(), and the comparison is strict: a call whose
// p99 equals its limit counts as too slow.
constexpr double kTopLimitMs = 5;
constexpr double kPositionLimitMs = 10;

std::string player_id(std::int64_t i) {
  // A fixed bijection of the index, so ids are spread over the key space as random ones are.
  std::uint64_t x = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ULL;
  // The multiplier is odd, so multiplying modulo 2^64 can be undone, and so can this shift and
  // xor. Two indices therefore never share an id, and the insert cannot hit a duplicate. Index 0
  // gives sixteen zeros.
  x ^= x >> 31;
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, x);
  return text;
}
// Seeding and the login measurement both build the string here, so a change applies to both, but
// SQLite files already in the cache keep the old ids.
std::string device_id(std::int64_t i) { return "bench-device-" + std::to_string(i); }

// One seeded player's record: a third never raced; the others raced up to a few hundred times.
struct Seeded {
  std::int64_t wins = 0;
  std::int64_t losses = 0;
  std::int64_t rating = rules::kStartingRating;
  std::int64_t high_score = 0;
};

// The number of draws varies from player to player, so changing one draw shifts all players after
// it. The distributions are built anew on each call and carry nothing over, which leaves `rng` as
// the only state. Cached SQLite files are found by player count and schema version alone, so a
// change here reaches them only once they are deleted.
Seeded seeded(std::mt19937_64& rng) {
  Seeded s;
  if (rng() % 3 != 0) {
    std::geometric_distribution<std::int64_t> races(0.02);
    // The geometric draw averages 49 and can be 0, so the added 1 gives each racer at least one
    // race and about 50 on average.
    const std::int64_t n = 1 + races(rng);
    const double skill = std::uniform_real_distribution<double>(0.2, 0.8)(rng);
    s.wins = std::binomial_distribution<std::int64_t>(n, skill)(rng);
    s.losses = n - s.wins;
    // The floor at zero is applied once to the total, not race by race, so the order of wins and
    // losses plays no part.
    s.rating = std::max<std::int64_t>(0, rules::kStartingRating + rules::kWinRating * s.wins - rules::kLossRating * s.losses);
  }
  // Drawn independently of the races, so a player without races can still have a high score. One
  // in five stays at 0; for the others the median is e^8, about 2,980, and the cap trims the long
  // upper tail.
  if (rng() % 5 != 0) {
    s.high_score = std::min<std::int64_t>(rules::kMaxScore, static_cast<std::int64_t>(
                                                                std::lognormal_distribution<double>(8, 1.5)(rng)));
  }
  return s;
}

void log(const std::string& line) { std::fprintf(stderr, "backend_million_bench: %s\n", line.c_str()); }

struct SeededRow {
  std::string id;
  std::string device;
  std::string name;
  std::int64_t created_ms;
  Seeded s;
};

// The same players for every store: `visit` sees them in account order.
void each_seeded(std::int64_t players, const std::function<void(std::int64_t, const SeededRow&)>& visit) {
  // The generator starts from the same seed on each call. seed_postgres depends on this: it walks
  // the players three times, once per table, and the passes must agree on each player's figures.
  std::mt19937_64 rng(1'000'000);
  for (std::int64_t i = 0; i < players; ++i) {
    visit(i, SeededRow{player_id(i), device_id(i), "Runner" + std::to_string(i), 1'700'000'000'000 + i, seeded(rng)});
    if ((i + 1) % 200'000 == 0) log("seeded " + std::to_string(i + 1) + " accounts");
  }
}

// Zeros are returned too, so a player who never raced still gets a row for each statistic. The
// position measurements pick players at random and throw when one has no position.
std::vector<std::pair<std::string_view, std::int64_t>> statistics_of(const Seeded& s) {
  return {{rules::kRatingStat, s.rating}, {rules::kVictoriesStat, s.wins}, {rules::kLossesStat, s.losses},
          {rules::kHighScoreStat, s.high_score}};
}
// For example, 10 wins and 5 losses give 150 + 500 + 50 = 700 coins.
std::int64_t coins_of(const Seeded& s) { return 150 + 50 * s.wins + 10 * s.losses; }

// Writes `players` accounts and their statistics straight into the tables in one transaction,
// then counts the leaderboards once.
void seed_sqlite(const std::filesystem::path& file, std::int64_t players) {
  { SqliteStorage schema(file); }
  // The storage object above creates the tables and is gone before this connection opens, so the
  // plain inserts below find the schema in place.
  SqliteConnection db(file);
  db.execute("PRAGMA journal_mode=WAL");
  // A negative cache_size is in KiB, so this allows 256 MiB of pages in memory during the bulk
  // insert.
  db.execute("PRAGMA cache_size=-262144");
  // One transaction for all rows saves a commit per insert, and IMMEDIATE takes the write lock at
  // the start rather than at the first insert.
  db.execute("BEGIN IMMEDIATE");
  each_seeded(players, [&](std::int64_t i, const SeededRow& row) {
    db.prepare("INSERT INTO accounts (player_id, device_id, display_name, registration_completed, created_ms) "
               "VALUES (?1, ?2, ?3, 1, ?4)")
        .bind(1, row.id).bind(2, row.device).bind(3, row.name).bind(4, row.created_ms).run();
    // account_seq is bound as i + 1, so player 0 gets 1. This relies on a fresh file in which
    // accounts are numbered from 1 in the order they are inserted; seed_postgres reads the number
    // back with a join instead.
    for (const auto& [name, value] : statistics_of(row.s)) {
      db.prepare("INSERT INTO statistics (player_id, name, value, account_seq) VALUES (?1, ?2, ?3, ?4)")
          .bind(1, row.id).bind(2, name).bind(3, value).bind(4, i + 1).run();
    }
    db.prepare("INSERT INTO currency (player_id, code, balance) VALUES (?1, ?2, ?3)")
        .bind(1, row.id).bind(2, rules::kCurrency).bind(3, coins_of(row.s)).run();
  });
  log("counting the leaderboards");
  // Runs inside the same transaction, so the file never holds committed statistics without their
  // counts.
  rebuild_sqlite_rank_counts(db);
  db.execute("COMMIT");
}

// COPY into the tables (statistics through a staging table, to pick up each account's seq),
// then the counts in a transaction of their own.
class PgCopy {
 public:
  explicit PgCopy(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) throw std::runtime_error(std::string("PostgreSQL: ") + PQerrorMessage(conn_));
  }
  ~PgCopy() { PQfinish(conn_); }
  // The destructor finishes the connection, so a copied object would finish it a second time.
  PgCopy(const PgCopy&) = delete;
  PgCopy& operator=(const PgCopy&) = delete;

  void exec(const char* sql) {
    PGresult* r = PQexec(conn_, sql);
    const auto status = PQresultStatus(r);
    // The text belongs to the result, so it is copied into a string before PQclear frees it.
    // PGRES_COPY_IN passes as success because begin_copy also goes through here.
    const std::string message = PQresultErrorMessage(r);
    PQclear(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_IN) {
      throw std::runtime_error(std::string(sql) + ": " + message);
    }
  }
  void begin_copy(const char* sql) { exec(sql); }
  // Appends one row and passes the buffer on once it exceeds 1 MiB, so a million rows do not pile
  // up in memory. Nothing is escaped: the caller supplies tab-separated columns free of tabs,
  // newlines and backslashes, which holds for the generated ids, names and numbers.
  void line(const std::string& text) {
    buffer_ += text;
    buffer_ += '\n';
    if (buffer_.size() > (1 << 20)) send();
  }
  // Sends what is left in the buffer, then ends the COPY. The server's verdict on the rows, such
  // as a duplicate key, arrives only in the results read here, and libpq accepts no new command
  // until PQgetResult has returned null.
  void end_copy() {
    send();
    if (PQputCopyEnd(conn_, nullptr) != 1) throw std::runtime_error(PQerrorMessage(conn_));
    while (PGresult* r = PQgetResult(conn_)) {
      const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      const std::string message = PQresultErrorMessage(r);
      PQclear(r);
      if (!ok) throw std::runtime_error("COPY: " + message);
    }
  }

 private:
  void send() {
    // The cast to int is in range because line() flushes as soon as the buffer passes 1 MiB, so it
    // holds at most that plus one row.
    if (!buffer_.empty() && PQputCopyData(conn_, buffer_.data(), static_cast<int>(buffer_.size())) != 1) {
      throw std::runtime_error(PQerrorMessage(conn_));
    }
    buffer_.clear();
  }
  PGconn* conn_;
  std::string buffer_;
};

std::int64_t postgres_accounts(const std::string& conninfo) {
  PostgresConnection db(conninfo);
  return db.query("SELECT COUNT(*) FROM accounts", {}).integer(0, 0);
}

void seed_postgres(const std::string& conninfo, std::int64_t players) {
  { PostgresStorage schema(PostgresStorageOptions{conninfo, 1}); }
  PgCopy copy(conninfo);
  // Everything up to COMMIT is one transaction, the TRUNCATE included, so a COPY that fails leaves
  // the earlier contents of the database in place.
  copy.exec("BEGIN");
  copy.exec("TRUNCATE accounts, statistics, currency, run_clocks, rank_counts");
  // ON COMMIT DROP removes the staging table at COMMIT, so the INSERT ... SELECT that reads it has
  // to come before that.
  copy.exec("CREATE TEMP TABLE seed_statistics (player_id TEXT, name TEXT, value BIGINT) ON COMMIT DROP");
  log("copying accounts");
  copy.begin_copy("COPY accounts (player_id, device_id, display_name, registration_completed, created_ms) FROM STDIN");
  each_seeded(players, [&](std::int64_t, const SeededRow& row) {
    copy.line(row.id + "\t" + row.device + "\t" + row.name + "\tt\t" + std::to_string(row.created_ms));
  });
  copy.end_copy();
  log("copying statistics");
  copy.begin_copy("COPY seed_statistics (player_id, name, value) FROM STDIN");
  each_seeded(players, [&](std::int64_t, const SeededRow& row) {
    for (const auto& [name, value] : statistics_of(row.s)) {
      copy.line(row.id + "\t" + std::string(name) + "\t" + std::to_string(value));
    }
  });
  copy.end_copy();
  log("copying coins");
  copy.begin_copy("COPY currency (player_id, code, balance) FROM STDIN");
  each_seeded(players, [&](std::int64_t, const SeededRow& row) {
    copy.line(row.id + "\t" + std::string(rules::kCurrency) + "\t" + std::to_string(coins_of(row.s)));
  });
  copy.end_copy();
  // The accounts got their seq from the database during COPY; the join on player_id carries it
  // into each of the player's statistics rows.
  copy.exec("INSERT INTO statistics (player_id, name, value, account_seq) "
            "SELECT s.player_id, s.name, s.value, a.seq FROM seed_statistics s JOIN accounts a USING (player_id)");
  copy.exec("COMMIT");
  log("counting the leaderboards");
  // This is a second connection, which sees the copied rows only after the COMMIT above.
  PostgresConnection db(conninfo);
  db.execute("BEGIN");
  rebuild_postgres_rank_counts(db);
  db.execute("COMMIT");
  // VACUUM is refused inside a transaction block, so it waits until both transactions are over.
  // ANALYZE gives the planner figures for the newly filled tables before any call is timed.
  copy.exec("VACUUM ANALYZE");
}

struct Figures {
  std::string what;
  std::vector<double> ms;
  double limit_ms = 0;  // 0: no bound
};

// Sorts its own copy, so the caller's samples keep their order. With 1000 samples, 0.5 picks index
// 500 and 0.99 index 990; 1.0 would give 1000 and is clamped to 999, the maximum. `v` must not be
// empty, as size() - 1 would wrap around; main ensures this by refusing fewer than one sample.
double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

class Bench {
 public:
  Bench(Storage& storage, std::int64_t players, int samples)
      : storage_(storage), players_(players), samples_(samples), key_(random_bytes(32)),
        tickets_(key_, std::chrono::hours(1)), core_(storage, clock_, settings()) {}

  // Times `call` once per sample; `prepare` (untimed) runs before each.
  void time(const std::string& what, double limit_ms, const std::function<void(std::int64_t)>& call,
            const std::function<void(std::int64_t)>& prepare = {}) {
    Figures f{what, {}, limit_ms};
    for (int k = 0; k < samples_; ++k) {
      // One player is drawn per sample and handed to both `prepare` and `call`, so a preparation
      // can set up exactly the player about to be timed. The draw itself stays outside the timed
      // span.
      const std::int64_t who = static_cast<std::int64_t>(rng_() % static_cast<std::uint64_t>(players_));
      if (prepare) prepare(who);
      const auto start = Clock::now();
      call(who);
      f.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    figures_.push_back(std::move(f));
  }

  // Measures each call against the store, prints one row per call and returns how many missed
  // their limit. Figures add up in figures_, so a Bench is meant for a single run.
  int run(const std::string& store) {
    const std::string rating(rules::kRatingStat);
    int size = 0;
    std::string median_id;
    // The size and the median player come from one read transaction, so they describe the same
    // board. Offsets count from 0: with 1,000,000 players the median is the row at 500,000. at(0)
    // throws if the board is empty.
    storage_.read([&](StorageTransaction& tx) {
      size = tx.leaderboard_size(rating);
      median_id = tx.leaderboard_range(rating, size / 2, 1).at(0).player_id;
    });
    log(store + ": " + std::to_string(size) + " players on the rating board");

    // The board reads come before GameOver and the rating writes, so those cannot alter the board
    // while it is being read. Issuing the ticket happens inside the call and is part of the
    // measured time.
    time("top 100", kTopLimitMs, [&](std::int64_t who) {
      must(core_.get_leaderboard(ticket(who), rating, 0, 100), "top 100");
    });
    time("position, random player", kPositionLimitMs, [&](std::int64_t who) {
      storage_.read([&](StorageTransaction& tx) { must_have(tx.leaderboard_position(rating, player_id(who))); });
    });
    time("position, median player", kPositionLimitMs, [&](std::int64_t) {
      storage_.read([&](StorageTransaction& tx) { must_have(tx.leaderboard_position(rating, median_id)); });
    });
    time("position, high score board", kPositionLimitMs, [&](std::int64_t who) {
      storage_.read([&](StorageTransaction& tx) {
        must_have(tx.leaderboard_position(rules::kHighScoreStat, player_id(who)));
      });
    });
    time("player record with rank", kPositionLimitMs, [&](std::int64_t who) {
      must(core_.execute_function(ticket(who), "_User_data_Quillon_funx", {}, false), "player record");
    });
    time("100 around a player", 0, [&](std::int64_t who) {
      must(core_.get_leaderboard_around_player(ticket(who), rating, 100), "around");
    });
    time("100 from the middle", 0, [&](std::int64_t who) {
      must(core_.get_leaderboard(ticket(who), rating, size / 2, 100), "middle page");
    });
    time("login", 0, [&](std::int64_t who) { must(core_.login_with_device_id(device_id(who), false), "login"); });
    // A minute on the clock before each run, so any score up to about 10,000 is believable.
    time("GameOver", 0, [&](std::int64_t who) {
      const FunctionArgs args{{"TS", std::to_string(rng_() % 10'000)}};
      must(core_.execute_function(ticket(who), "GameOver", args, false), "GameOver");
    }, [&](std::int64_t) { clock_.advance(std::chrono::minutes(1)); });
    // A score above the player's best, by up to a few thousand: the player passes others on the
    // board. A day on the clock makes any such score believable.
    std::int64_t best_score = 0;
    // best_score carries the score from the preparation to the timed call. The NewHighScore check
    // makes sure that the sample really took the path that moves the player on the board, since a
    // score that beats nothing would time different work.
    time("GameOver, new best", 0, [&](std::int64_t who) {
      const auto r = core_.execute_function(ticket(who), "GameOver", {{"TS", std::to_string(best_score)}}, false);
      must(r, "GameOver");
      if (r.value().result["NewHighScore"] != true) throw std::runtime_error("GameOver did not beat the best");
    }, [&](std::int64_t who) {
      clock_.advance(std::chrono::hours(24));
      storage_.read([&](StorageTransaction& tx) {
        best_score = tx.statistic(player_id(who), rules::kHighScoreStat).value_or(0);
      });
      // The gain is between 1 and 5000: a best of 3000 and a draw of 1200 give 4201. The cap keeps
      // the result within the highest score the rules allow.
      best_score = std::min(rules::kMaxScore, best_score + 1 + static_cast<std::int64_t>(rng_() % 5000));
    });
    // Goes straight to the store, without BackendCore, to time one read and one write of a
    // statistic in a single transaction. About half the samples add a win and the others take off
    // a loss, with the same floor at zero as in seeding.
    time("rating write", 0, [&](std::int64_t who) {
      storage_.write([&](StorageTransaction& tx) {
        const auto r = tx.statistic(player_id(who), rating).value_or(rules::kStartingRating);
        tx.set_statistic(player_id(who), rating, rng_() % 2 ? r + rules::kWinRating : std::max<std::int64_t>(0, r - rules::kLossRating));
        return true;
      });
    });

    int failed = 0;
    std::printf("%-11s %-28s %8s %10s %10s %10s %10s  %s\n", "store", "call", "samples", "median ms", "p99 ms",
                "max ms", "limit ms", "verdict");
    for (const auto& f : figures_) {
      const double p99 = quantile(f.ms, 0.99);
      const bool ok = f.limit_ms == 0 || p99 < f.limit_ms;
      if (!ok) ++failed;
      // The string made by std::to_string lives until the end of this full expression, so its
      // c_str() is still valid while printf runs.
      std::printf("%-11s %-28s %8zu %10.3f %10.3f %10.3f %10s  %s\n", store.c_str(), f.what.c_str(), f.ms.size(),
                  quantile(f.ms, 0.5), p99, quantile(f.ms, 1.0),
                  f.limit_ms == 0 ? "-" : std::to_string(static_cast<int>(f.limit_ms)).c_str(),
                  f.limit_ms == 0 ? "" : (ok ? "ok (p99)" : "TOO SLOW (p99)"));
    }
    std::fflush(stdout);
    return failed;
  }
  const std::vector<Figures>& figures() const { return figures_; }

 private:
  BackendSettings settings() const {
    BackendSettings s;
    s.ticket_key = key_;
    s.ticket_lifetime = std::chrono::hours(1);
    return s;
  }
  // Issued anew for each call because tickets last an hour while the GameOver measurements move
  // the clock by minutes and whole days; one made in advance would expire between samples.
  std::string ticket(std::int64_t who) const { return tickets_.issue(player_id(who), clock_.now_ms()); }

  // Turns a failed result into an exception, so that a call which fails quickly cannot pass for a
  // fast one. It ends the whole benchmark, with status 2 from main.
  template <class T>
  static void must(const Result<T>& r, const char* what) {
    if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().message);
  }
  static void must_have(const std::optional<int>& position) {
    if (!position) throw std::runtime_error("a seeded player has no position");
  }

  Storage& storage_;
  std::int64_t players_;
  int samples_;
  std::string key_;
  SessionTickets tickets_;
  // From the real time, so that a run on a database an earlier run used starts after that run's
  // clock readings.
  ManualClock clock_{SystemClock().now_ms()};
  // Members are initialised in the order they are declared, so this has to stay below key_, which
  // settings() reads, and clock_. Sharing key_ with tickets_ is what lets the core accept the
  // tickets issued here.
  BackendCore core_;
  // The fixed seed gives each Bench the same sequence of draws, so two stores with equal board
  // size and sample count are asked about the same players.
  std::mt19937_64 rng_{7};
  std::vector<Figures> figures_;
};

// Median ms per call, by store and board size, for the closing table.
struct Medians {
  std::vector<std::string> columns;
  std::vector<std::string> calls;
  std::map<std::pair<std::string, std::string>, double> ms;
  void add(const std::string& column, const std::vector<Figures>& figures) {
    columns.push_back(column);
    for (const auto& f : figures) {
      // A linear search keeps the calls in the order they were first measured, which a map's
      // sorted keys would lose.
      if (std::find(calls.begin(), calls.end(), f.what) == calls.end()) calls.push_back(f.what);
      ms[{column, f.what}] = quantile(f.ms, 0.5);
    }
  }
  void print() const {
    std::printf("\nmedian ms by store and players\n%-28s", "call");
    for (const auto& c : columns) std::printf(" %18s", c.c_str());
    std::printf("\n");
    for (const auto& call : calls) {
      std::printf("%-28s", call.c_str());
      for (const auto& c : columns) {
        const auto it = ms.find({c, call});
        if (it == ms.end()) {
          std::printf(" %18s", "-");
        } else {
          std::printf(" %18.3f", it->second);
        }
      }
      std::printf("\n");
    }
    std::fflush(stdout);
  }
};

int run_sqlite(const std::filesystem::path& cache_dir, std::int64_t players, int samples, Medians& medians) {
  std::filesystem::create_directories(cache_dir);
  // The schema version is part of the name, so a schema change leads to a new seeding instead of
  // opening a file with old tables.
  const auto cached = cache_dir / ("players-" + std::to_string(players) + "-schema-" +
                                   std::to_string(sqlite_schema_latest_version()) + ".sqlite3");
  if (!std::filesystem::exists(cached)) {
    // Seeding writes under a temporary name and renames at the end. If it is interrupted, only the
    // .partial file is left, which the next run deletes, so a file under the final name is always
    // fully seeded.
    const auto partial = std::filesystem::path(cached.string() + ".partial");
    std::filesystem::remove(partial);
    log("seeding " + std::to_string(players) + " accounts into " + cached.string() + " (once; kept for later runs)");
    const auto start = Clock::now();
    seed_sqlite(partial, players);
    // Only the main file is moved, so the write-ahead log must be folded back into it first;
    // SQLite does that when the last connection closes.
    std::filesystem::rename(partial, cached);
    log("seeded in " + std::to_string(std::chrono::duration<double>(Clock::now() - start).count()) + " s");
  }
  const auto work = cache_dir / "work.sqlite3";
  std::filesystem::remove(work);
  // A log left by an interrupted run belongs to the previous copy, and SQLite would look for it
  // beside the new one, so both side files go before the copy is made.
  std::filesystem::remove(work.string() + "-wal");
  std::filesystem::remove(work.string() + "-shm");
  std::filesystem::copy_file(cached, work);
  int failed = 0;
  {
    // The inner scope closes the storage before the working file is removed. The medians are taken
    // after run(), which is what fills the figures.
    SqliteStorage storage(work);
    Bench bench(storage, players, samples);
    failed = bench.run("sqlite");
    medians.add("sqlite " + std::to_string(players), bench.figures());
  }
  std::filesystem::remove(work);
  return failed;
}

int run_postgres(duelrun::testing::PostgresServer* server, const std::string& given, std::int64_t players, int samples,
                 Medians& medians) {
  std::string conninfo = given;
  // With a server of its own, the run creates one database per board size; a null `server` means
  // `given` already names the database to use.
  if (server != nullptr) {
    const std::string database = "players_" + std::to_string(players);
    server->admin("CREATE DATABASE " + database);
    conninfo = server->conninfo(database);
  }
  { PostgresStorage schema(PostgresStorageOptions{conninfo, 1}); }
  // A new database holds 0 accounts and is seeded. A given one is reused when its count matches:
  // with sizes 10,000 and 100,000, the second run finds 10,000, empties the tables and seeds
  // again.
  if (postgres_accounts(conninfo) != players) {
    log("seeding " + std::to_string(players) + " accounts with COPY");
    const auto start = Clock::now();
    seed_postgres(conninfo, players);
    log("seeded in " + std::to_string(std::chrono::duration<double>(Clock::now() - start).count()) + " s");
  }
  PostgresStorage storage(PostgresStorageOptions{conninfo, 4});
  Bench bench(storage, players, samples);
  const int failed = bench.run("postgresql");
  medians.add("postgresql " + std::to_string(players), bench.figures());
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::int64_t> sizes = {10'000, 100'000, 1'000'000};
  int samples = 1000;
  std::filesystem::path cache_dir = std::filesystem::temp_directory_path() / "duelrun-million-bench";
  std::string stores = "sqlite,postgresql";
  std::string postgres;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::puts("Usage: backend_million_bench [--stores sqlite,postgresql] [--players N,N,...] [--samples N]\n"
                "                             [--cache-dir DIR] [--postgres CONNINFO]\n"
                "Seeds each number of accounts (default 10000,100000,1000000) into each store, then\n"
                "times each call N times\n"
                "(default 1000) and prints the median, 99th percentile and worst in ms. The top 100\n"
                "must take under 5 ms and a position under 10 ms at the 99th percentile; the exit\n"
                "status is 1 if not. The SQLite file is seeded once and kept in DIR (default\n"
                "$TMPDIR/duelrun-million-bench). PostgreSQL runs on a server the run starts and\n"
                "seeds, or on the database CONNINFO names, seeded when it holds another number of\n"
                "accounts (its tables are emptied first).");
      return 0;
    }
    if (arg == "--version") {
      std::puts("backend_million_bench 1");
      return 0;
    }
    if (arg == "--players" && i + 1 < argc) {
      sizes.clear();
      std::string list = argv[++i];
      // The bound is <= so that an empty list or a trailing comma yields an empty item, which is
      // then refused. For "10,20" the items start at 0 and 3; after the last one `at` becomes 6,
      // past the length of 5, and the loop ends.
      for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const std::string one = list.substr(at, comma - at);
        char* end = nullptr;
        const long long n = std::strtoll(one.c_str(), &end, 10);
        if (one.empty() || *end != '\0' || n < 1) {
          std::fprintf(stderr, "backend_million_bench: --players takes numbers of at least 1, not '%s'\n", one.c_str());
          return 2;
        }
        sizes.push_back(n);
        at = comma + 1;
      }
    } else if (arg == "--samples" && i + 1 < argc) {
      samples = std::atoi(argv[++i]);
    } else if (arg == "--cache-dir" && i + 1 < argc) {
      cache_dir = argv[++i];
    } else if (arg == "--stores" && i + 1 < argc) {
      stores = argv[++i];
    } else if (arg == "--postgres" && i + 1 < argc) {
      postgres = argv[++i];
    } else {
      std::fprintf(stderr, "backend_million_bench: unknown argument '%s'; try --help\n", arg.c_str());
      return 2;
    }
  }
  // atoi gives 0 for text that is not a number, so such a value is refused here as well.
  if (samples < 1) {
    std::fprintf(stderr, "backend_million_bench: --samples must be at least 1\n");
    return 2;
  }
  try {
    const bool sqlite = stores.find("sqlite") != std::string::npos;
    const bool pg = stores.find("postgresql") != std::string::npos;
    if (!sqlite && !pg) {
      std::fprintf(stderr, "backend_million_bench: --stores names neither sqlite nor postgresql\n");
      return 2;
    }
    duelrun::bench::print_machine_line("backend_million_bench");
    int failed = 0;
    Medians medians;
    if (sqlite) {
      for (const auto players : sizes) failed += run_sqlite(cache_dir, players, samples, medians);
    }
    if (pg) {
      std::unique_ptr<duelrun::testing::PostgresServer> server;
      if (postgres.empty()) {
        log("starting a PostgreSQL server (fsync and synchronous_commit on)");
        duelrun::testing::PostgresServerOptions options;
        // With durable commits, the write timings include waiting for the disk.
        options.durable = true;
        server = std::make_unique<duelrun::testing::PostgresServer>(options);
      }
      // server.get() is null when --postgres was given. The unique_ptr keeps a started server
      // alive through all board sizes.
      for (const auto players : sizes) failed += run_postgres(server.get(), postgres, players, samples, medians);
    }
    medians.print();
    duelrun::bench::print_machine_line("backend_million_bench");
    // Status 1 means that at least one call missed its limit; bad arguments and exceptions give 2,
    // so a script can tell a slow store from a failed run.
    return failed == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "backend_million_bench: %s\n", e.what());
    return 2;
  }
}
