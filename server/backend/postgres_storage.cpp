// The PostgreSQL implementation of every storage operation the core uses, and its pool of
// connections. All statements are literals with $N placeholders; input arrives only as parameters.
#include "server/backend/postgres_storage.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "server/backend/postgres_connection.h"
#include "server/backend/postgres_schema.h"
#include "server/backend/race_record_json.h"

namespace duelrun::backend {
namespace {

using Params = std::vector<PostgresParam>;

std::optional<AccountRow> account_row(const PostgresRows& rows) {
  if (rows.empty()) return std::nullopt;
  return AccountRow{rows.text(0, 0), rows.text(0, 1), rows.text(0, 2), rows.text(0, 3) == "t"};
}

std::string option_or(const PQconninfoOption* options, const char* keyword, const std::string& fallback) {
  for (const auto* o = options; o->keyword != nullptr; ++o) {
    if (std::string_view(o->keyword) == keyword && o->val != nullptr && *o->val != '\0') return o->val;
  }
  return fallback;
}

}  // namespace

PostgresTarget describe_postgres_target(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (options == nullptr) {
    std::string message = error != nullptr ? error : "out of memory";
    PQfreemem(error);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    throw StorageError("not a PostgreSQL connection string: " + message);
  }
  PostgresTarget target;
  target.has_password = option_or(options, "password", "") != "";
  const std::string host = option_or(options, "host", option_or(options, "hostaddr", "the local socket"));
  const std::string port = option_or(options, "port", "5432");
  const std::string user = option_or(options, "user", "the login user");
  const std::string dbname = option_or(options, "dbname", user);
  target.description = "database " + dbname + " on " + host + ":" + port + " as " + user;
  PQconninfoFree(options);
  return target;
}

bool looks_like_postgres_conninfo(const std::string& text) {
  return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0 ||
         text.find('=') != std::string::npos;
}

// Inside a write, every operation on a player's rows first locks that player's account row and
// holds it to the end: calls touching the same players queue behind each other, and each
// statement (READ COMMITTED) then sees all that the calls before it committed. A pair's friend
// rows belong to both players and lock both. Reads need no locks: they see one snapshot.
class PostgresStorage::Transaction final : public StorageTransaction {
 public:
  Transaction(PostgresConnection& db, bool writing) : db_(db), writing_(writing) {}

  std::optional<AccountRow> account_by_id(std::string_view player_id) override {
    if (!writing_) {
      return account_row(db_.query("SELECT player_id, device_id, COALESCE(display_name, ''), registration_completed "
                                   "FROM accounts WHERE player_id = $1", {player_id}));
    }
    auto row = account_row(db_.query("SELECT player_id, device_id, COALESCE(display_name, ''), registration_completed "
                                     "FROM accounts WHERE player_id = $1 FOR UPDATE", {player_id}));
    if (row) locked_.emplace_back(row->player_id);
    return row;
  }
  std::optional<AccountRow> account_by_device(std::string_view device_id) override {
    if (!writing_) {
      return account_row(db_.query("SELECT player_id, device_id, COALESCE(display_name, ''), registration_completed "
                                   "FROM accounts WHERE device_id = $1", {device_id}));
    }
    auto row = account_row(db_.query("SELECT player_id, device_id, COALESCE(display_name, ''), registration_completed "
                                     "FROM accounts WHERE device_id = $1 FOR UPDATE", {device_id}));
    if (row) locked_.emplace_back(row->player_id);
    return row;
  }
  std::optional<AccountRow> account_by_display_name(std::string_view display_name) override {
    // The same folding as the unique index on display names: ASCII letters, nothing else.
    // No lock: who holds a name is settled by that index, and a race for one name ends in a
    // unique violation, after which the loser runs again and finds the name taken.
    return account_row(db_.query(
        "SELECT player_id, device_id, COALESCE(display_name, ''), registration_completed FROM accounts "
        "WHERE translate(display_name, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz') = "
        "translate($1::text, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')",
        {display_name}));
  }
  void insert_account(std::string_view player_id, std::string_view device_id, std::int64_t created_ms) override {
    // A new row is the inserter's until it commits; a second insert of the device waits, then
    // fails as a unique violation and runs again.
    db_.query("INSERT INTO accounts (player_id, device_id, created_ms) VALUES ($1, $2, $3)",
              {player_id, device_id, created_ms});
    locked_.emplace_back(player_id);
  }
  void set_display_name(std::string_view player_id, std::string_view display_name) override {
    lock(player_id);
    db_.query("UPDATE accounts SET display_name = $2 WHERE player_id = $1", {player_id, display_name});
  }
  void set_registration_completed(std::string_view player_id) override {
    lock(player_id);
    db_.query("UPDATE accounts SET registration_completed = TRUE WHERE player_id = $1", {player_id});
  }

  std::optional<std::string> user_data(std::string_view player_id, std::string_view key) override {
    lock(player_id);
    const auto rows = db_.query("SELECT value FROM user_data WHERE player_id = $1 AND key = $2", {player_id, key});
    if (rows.empty()) return std::nullopt;
    return rows.text(0, 0);
  }
  UserData all_user_data(std::string_view player_id) override {
    lock(player_id);
    const auto rows = db_.query("SELECT key, value FROM user_data WHERE player_id = $1", {player_id});
    UserData out;
    for (int i = 0; i < rows.size(); ++i) out.emplace(rows.text(i, 0), rows.text(i, 1));
    return out;
  }
  void set_user_data(std::string_view player_id, std::string_view key, std::string_view value) override {
    lock(player_id);
    db_.query("INSERT INTO user_data (player_id, key, value) VALUES ($1, $2, $3) "
              "ON CONFLICT (player_id, key) DO UPDATE SET value = excluded.value",
              {player_id, key, value});
  }

  std::int64_t balance(std::string_view player_id, std::string_view currency) override {
    lock(player_id);
    const auto rows = db_.query("SELECT balance FROM currency WHERE player_id = $1 AND code = $2", {player_id, currency});
    return rows.empty() ? 0 : rows.integer(0, 0);
  }
  Inventory balances(std::string_view player_id) override {
    lock(player_id);
    const auto rows = db_.query("SELECT code, balance FROM currency WHERE player_id = $1", {player_id});
    Inventory out;
    for (int i = 0; i < rows.size(); ++i) out.emplace(rows.text(i, 0), rows.integer(i, 1));
    return out;
  }
  void set_balance(std::string_view player_id, std::string_view currency, std::int64_t value) override {
    lock(player_id);
    db_.query("INSERT INTO currency (player_id, code, balance) VALUES ($1, $2, $3) "
              "ON CONFLICT (player_id, code) DO UPDATE SET balance = excluded.balance",
              {player_id, currency, value});
  }
  std::int64_t add_to_balance(std::string_view player_id, std::string_view currency, std::int64_t delta) override {
    lock(player_id);
    const auto rows = db_.query("INSERT INTO currency AS c (player_id, code, balance) VALUES ($1, $2, $3) "
                                "ON CONFLICT (player_id, code) DO UPDATE SET balance = c.balance + excluded.balance "
                                "RETURNING balance",
                                {player_id, currency, delta});
    if (rows.empty()) throw StorageError("add_to_balance returned no balance");
    return rows.integer(0, 0);
  }

  std::optional<std::int64_t> statistic(std::string_view player_id, std::string_view name) override {
    lock(player_id);
    const auto rows = db_.query("SELECT value FROM statistics WHERE player_id = $1 AND name = $2", {player_id, name});
    if (rows.empty()) return std::nullopt;
    return rows.integer(0, 0);
  }
  Statistics all_statistics(std::string_view player_id) override {
    lock(player_id);
    const auto rows = db_.query("SELECT name, value FROM statistics WHERE player_id = $1", {player_id});
    Statistics out;
    for (int i = 0; i < rows.size(); ++i) out.emplace(rows.text(i, 0), rows.integer(i, 1));
    return out;
  }
  void set_statistic(std::string_view player_id, std::string_view name, std::int64_t value) override {
    lock(player_id);
    // account_seq is copied in so that ranking ties need no join.
    db_.query("INSERT INTO statistics (player_id, name, value, account_seq) "
              "SELECT $1::text, $2::text, $3::bigint, seq FROM accounts WHERE player_id = $1::text "
              "ON CONFLICT (player_id, name) DO UPDATE SET value = excluded.value",
              {player_id, name, value});
  }

  std::optional<int> leaderboard_position(std::string_view statistic, std::string_view player_id) override {
    const auto rows = db_.query(
        "SELECT (SELECT COUNT(*) FROM statistics o WHERE o.name = m.name AND "
        "        (o.value > m.value OR (o.value = m.value AND o.account_seq < m.account_seq))) "
        "FROM statistics m WHERE m.name = $1 AND m.player_id = $2",
        {statistic, player_id});
    if (rows.empty()) return std::nullopt;
    return static_cast<int>(rows.integer(0, 0));
  }
  int leaderboard_size(std::string_view statistic) override {
    return static_cast<int>(db_.query("SELECT COUNT(*) FROM statistics WHERE name = $1", {statistic}).integer(0, 0));
  }
  Leaderboard leaderboard_range(std::string_view statistic, int start_position, int max_count) override {
    const auto rows = db_.query(
        "SELECT s.player_id, COALESCE(a.display_name, ''), s.value FROM statistics s "
        "JOIN accounts a ON a.player_id = s.player_id WHERE s.name = $1 "
        "ORDER BY s.value DESC, s.account_seq LIMIT $2 OFFSET $3",
        {statistic, max_count, start_position});
    Leaderboard out;
    for (int i = 0; i < rows.size(); ++i) out.push_back({rows.text(i, 0), rows.text(i, 1), start_position + i, rows.integer(i, 2)});
    return out;
  }

  FriendsList friends(std::string_view player_id) override {
    lock(player_id);
    const auto rows = db_.query(
        "SELECT f.friend_id, COALESCE(a.display_name, ''), f.tag FROM friends f "
        "LEFT JOIN accounts a ON a.player_id = f.friend_id WHERE f.owner_id = $1 ORDER BY f.seq",
        {player_id});
    FriendsList out;
    for (int i = 0; i < rows.size(); ++i) out.push_back({rows.text(i, 0), rows.text(i, 1), {rows.text(i, 2)}});
    return out;
  }
  std::optional<std::string> friend_tag(std::string_view owner_id, std::string_view friend_id) override {
    lock_pair(owner_id, friend_id);
    const auto rows = db_.query("SELECT tag FROM friends WHERE owner_id = $1 AND friend_id = $2", {owner_id, friend_id});
    if (rows.empty()) return std::nullopt;
    return rows.text(0, 0);
  }
  void put_friend(std::string_view owner_id, std::string_view friend_id, std::string_view tag) override {
    lock_pair(owner_id, friend_id);
    db_.query("INSERT INTO friends (owner_id, friend_id, tag, seq) "
              "VALUES ($1, $2, $3, (SELECT COALESCE(MAX(seq), 0) + 1 FROM friends WHERE owner_id = $1)) "
              "ON CONFLICT (owner_id, friend_id) DO UPDATE SET tag = excluded.tag",
              {owner_id, friend_id, tag});
  }
  void remove_friend(std::string_view owner_id, std::string_view friend_id) override {
    lock_pair(owner_id, friend_id);
    db_.query("DELETE FROM friends WHERE owner_id = $1 AND friend_id = $2", {owner_id, friend_id});
  }

  void put_race_record(const RaceRecord& record) override {
    db_.query("INSERT INTO race_records (instance_id, room_name, finished_ms, record) VALUES ($1, $2, $3, $4) "
              "ON CONFLICT (instance_id) DO UPDATE SET room_name = excluded.room_name, "
              "finished_ms = excluded.finished_ms, record = excluded.record",
              {record.instance_id, record.room_name, record.finished_ms(), race_record_json(record)});
    for (const auto& racer : record.racers) {
      db_.query("INSERT INTO race_racers (player_id, instance_id) VALUES ($1, $2) ON CONFLICT DO NOTHING",
                {racer.player_id, record.instance_id});
    }
  }
  std::optional<RaceRecord> latest_race_record(std::string_view room_name, std::string_view player_id,
                                               std::int64_t finished_since_ms) override {
    const auto rows = db_.query(
        "SELECT r.record FROM race_records r JOIN race_racers p ON p.instance_id = r.instance_id "
        "WHERE r.room_name = $1 AND p.player_id = $2 AND r.finished_ms >= $3 "
        "ORDER BY r.finished_ms DESC LIMIT 1",
        {room_name, player_id, finished_since_ms});
    if (rows.empty()) return std::nullopt;
    return race_record_from_json(rows.text(0, 0));
  }
  bool race_paid(std::string_view instance_id, std::string_view player_id) override {
    lock(player_id);
    return !db_.query("SELECT 1 FROM race_payments WHERE instance_id = $1 AND player_id = $2", {instance_id, player_id})
                .empty();
  }
  void mark_race_paid(std::string_view instance_id, std::string_view player_id, std::int64_t paid_ms) override {
    lock(player_id);
    db_.query("INSERT INTO race_payments (instance_id, player_id, paid_ms) VALUES ($1, $2, $3)",
              {instance_id, player_id, paid_ms});
  }

  std::optional<std::int64_t> run_clock(std::string_view player_id) override {
    lock(player_id);
    const auto rows = db_.query("SELECT since_ms FROM run_clocks WHERE player_id = $1", {player_id});
    if (rows.empty()) return std::nullopt;
    return rows.integer(0, 0);
  }
  void set_run_clock(std::string_view player_id, std::int64_t ms) override {
    lock(player_id);
    db_.query("INSERT INTO run_clocks (player_id, since_ms) VALUES ($1, $2) "
              "ON CONFLICT (player_id) DO UPDATE SET since_ms = excluded.since_ms",
              {player_id, ms});
  }

 private:
  // Locks the account row once per transaction; nothing to do in a read.
  void lock(std::string_view player_id) {
    if (!writing_ || std::find(locked_.begin(), locked_.end(), player_id) != locked_.end()) return;
    db_.query("SELECT 1 FROM accounts WHERE player_id = $1 FOR UPDATE", {player_id});
    locked_.emplace_back(player_id);
  }
  // Both players of a pair, in a fixed order, so that two calls of one pair do not deadlock.
  void lock_pair(std::string_view a, std::string_view b) {
    if (b < a) std::swap(a, b);
    lock(a);
    lock(b);
  }

  PostgresConnection& db_;
  const bool writing_;
  std::vector<std::string> locked_;
};

// A connection borrowed from the pool for one call. A connection that failed mid-call is
// dropped rather than returned: it may be broken or left inside a transaction.
class PostgresStorage::Lease {
 public:
  explicit Lease(PostgresStorage& pool) : pool_(pool), connection_(pool.acquire()) {}
  ~Lease() { pool_.release(std::move(connection_)); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  PostgresConnection& operator*() { return *connection_; }
  void discard() { connection_.reset(); }

  // Ends the open transaction after a failure; a connection that cannot is discarded.
  void roll_back() {
    if (connection_ && connection_->healthy()) {
      try {
        connection_->execute("ROLLBACK");
        return;
      } catch (const StorageError&) {
      }
    }
    discard();
  }

 private:
  PostgresStorage& pool_;
  std::unique_ptr<PostgresConnection> connection_;
};

PostgresStorage::PostgresStorage(PostgresStorageOptions options) : options_(std::move(options)) {
  if (options_.max_connections < 1 || options_.max_attempts < 1) throw StorageError("bad PostgreSQL pool settings");
  auto first = std::make_unique<PostgresConnection>(options_.conninfo);
  migrate_postgres_schema(*first);
  idle_.push_back(std::move(first));
  open_ = 1;
}

PostgresStorage::~PostgresStorage() = default;

std::unique_ptr<PostgresConnection> PostgresStorage::acquire() {
  std::unique_lock lock(mutex_);
  returned_.wait(lock, [&] { return !idle_.empty() || open_ < options_.max_connections; });
  if (!idle_.empty()) {
    auto connection = std::move(idle_.back());
    idle_.pop_back();
    return connection;
  }
  ++open_;
  lock.unlock();
  try {
    return std::make_unique<PostgresConnection>(options_.conninfo);
  } catch (...) {
    lock.lock();
    --open_;
    returned_.notify_one();
    throw;
  }
}

void PostgresStorage::release(std::unique_ptr<PostgresConnection> connection) {
  {
    std::lock_guard lock(mutex_);
    if (connection && connection->healthy()) {
      idle_.push_back(std::move(connection));
    } else {
      --open_;
    }
  }
  returned_.notify_one();
}

void PostgresStorage::read(const std::function<void(StorageTransaction&)>& body) {
  Lease connection(*this);
  try {
    // One snapshot for the whole call, and no predicate locks: a read never fails for a write.
    (*connection).execute("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    Transaction tx(*connection, false);
    body(tx);
    (*connection).execute("COMMIT");
  } catch (...) {
    connection.roll_back();
    throw;
  }
}

void PostgresStorage::write(const std::function<bool(StorageTransaction&)>& body) {
  std::minstd_rand jitter(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 1;; ++attempt) {
    Lease connection(*this);
    try {
      (*connection).execute("BEGIN ISOLATION LEVEL READ COMMITTED");
      Transaction tx(*connection, true);
      const bool commit = body(tx);
      (*connection).execute(commit ? "COMMIT" : "ROLLBACK");
      return;
    } catch (const PostgresError& e) {
      connection.roll_back();
      if (!e.retryable() || attempt >= options_.max_attempts) throw;
    } catch (...) {
      connection.roll_back();
      throw;
    }
    // Another call won the race for the same rows (a deadlock, or a row it inserted first): wait
    // a little, more each time, and run the whole body again on fresh data. The jitter keeps two
    // losers from meeting again.
    const int cap_us = 200 << std::min(attempt, 6);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, cap_us)(jitter)));
  }
}

}  // namespace duelrun::backend
