// The PostgreSQL implementation of every storage operation the core uses, and its pool of
// connections. All statements are literals with $N placeholders; input arrives only as parameters.
#include "server/backend/postgres_storage.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "server/backend/postgres_connection.h"
#include "server/backend/postgres_schema.h"
#include "server/backend/rank_counts.h"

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
    const auto old = ranked(name, player_id);
    rank_counts::Key now{value, 0};
    if (old) {
      if (old->value == value) return;
      db_.query("UPDATE statistics SET value = $3 WHERE player_id = $1 AND name = $2", {player_id, name, value});
      now.seq = old->seq;
    } else {
      // account_seq is copied in so that ranking ties need no join.
      const auto rows = db_.query("INSERT INTO statistics (player_id, name, value, account_seq) "
                                  "SELECT $1::text, $2::text, $3::bigint, seq FROM accounts WHERE player_id = $1::text "
                                  "RETURNING account_seq",
                                  {player_id, name, value});
      if (rows.empty()) return;
      now.seq = rows.integer(0, 0);
    }
    rank_counts::add_move(pending_[std::string(name)], old, now);
  }

  std::optional<int> leaderboard_position(std::string_view statistic, std::string_view player_id) override {
    flush_rank_counts();
    const auto key = ranked(statistic, player_id);
    if (!key) return std::nullopt;
    // A value level's span is a range of hi; a tie level's is one hi and a range of lo, which
    // the index reaches only with hi as an equality. Each span is summed on its own (LATERAL):
    // the generic plan of a join on the ranges scans the whole statistic's counts instead.
    Numbers value_level, hi_from, hi_to, tie_level, lo_from, lo_to;
    for (const auto& span : rank_counts::spans_before(*key)) {
      if (span.level < rank_counts::kFirstTieLevel) {
        value_level.add(span.level);
        hi_from.add(span.hi_from);
        hi_to.add(span.hi_to);
      } else {
        tie_level.add(span.level);
        lo_from.add(span.lo_from);
        lo_to.add(span.lo_to);
      }
    }
    const auto older = rank_counts::bucket_before(*key);
    const auto rows = db_.query(
        "SELECT (SELECT COALESCE(SUM(x.n), 0) FROM unnest($2::int[], $3::bigint[], $4::bigint[]) AS r(level, hi_from, hi_to) "
        "          CROSS JOIN LATERAL (SELECT SUM(c.n) AS n FROM rank_counts c WHERE c.name = $1 AND c.level = r.level "
        "                              AND c.hi BETWEEN r.hi_from AND r.hi_to) x) "
        "     + (SELECT COALESCE(SUM(x.n), 0) FROM unnest($5::int[], $6::bigint[], $7::bigint[]) AS r(level, lo_from, lo_to) "
        "          CROSS JOIN LATERAL (SELECT SUM(c.n) AS n FROM rank_counts c WHERE c.name = $1 AND c.level = r.level "
        "                              AND c.hi = $8 AND c.lo BETWEEN r.lo_from AND r.lo_to) x) "
        "     + (SELECT COUNT(*) FROM statistics WHERE name = $1 AND value = $8 AND account_seq BETWEEN $9 AND $10)",
        {statistic, value_level.text(), hi_from.text(), hi_to.text(), tie_level.text(), lo_from.text(), lo_to.text(),
         key->value, older.from, older.to});
    return static_cast<int>(rows.integer(0, 0));
  }
  int leaderboard_size(std::string_view statistic) override {
    flush_rank_counts();
    return static_cast<int>(db_.query("SELECT COALESCE(SUM(n), 0) FROM rank_counts WHERE name = $1 AND level = $2",
                                      {statistic, rank_counts::kTopValueLevel})
                                .integer(0, 0));
  }
  Leaderboard leaderboard_range(std::string_view statistic, int start_position, int max_count) override {
    flush_rank_counts();
    Leaderboard out;
    auto take = [&](const PostgresRows& rows) {
      for (int i = 0; i < rows.size(); ++i) {
        out.push_back({rows.text(i, 0), rows.text(i, 1), start_position + static_cast<int>(out.size()), rows.integer(i, 2)});
      }
    };
    if (start_position == 0) {
      take(db_.query("SELECT s.player_id, COALESCE(a.display_name, ''), s.value FROM statistics s "
                     "JOIN accounts a ON a.player_id = s.player_id WHERE s.name = $1 "
                     "ORDER BY s.value DESC, s.account_seq LIMIT $2",
                     {statistic, max_count}));
      return out;
    }
    // From the row at the start, found through the counts: the rest of its value's ties, then
    // the lower values.
    const auto first = row_at(statistic, start_position);
    if (!first) return out;
    take(db_.query("SELECT s.player_id, COALESCE(a.display_name, ''), s.value FROM statistics s "
                   "JOIN accounts a ON a.player_id = s.player_id "
                   "WHERE s.name = $1 AND s.value = $2 AND s.account_seq >= $3 ORDER BY s.account_seq LIMIT $4",
                   {statistic, first->value, first->seq, max_count}));
    const int left = max_count - static_cast<int>(out.size());
    if (left <= 0) return out;
    take(db_.query("SELECT s.player_id, COALESCE(a.display_name, ''), s.value FROM statistics s "
                   "JOIN accounts a ON a.player_id = s.player_id WHERE s.name = $1 AND s.value < $2 "
                   "ORDER BY s.value DESC, s.account_seq LIMIT $3",
                   {statistic, first->value, left}));
    return out;
  }

  // Applies the count changes of the statistics this transaction wrote: before it commits, and
  // before it reads a leaderboard. All changes go at the end, each statistic's in one statement
  // and in one order, so that writers crossing on the same count rows queue rather than deadlock.
  void flush_rank_counts() {
    for (auto& [name, changes] : pending_) {
      if (changes.empty()) continue;
      Numbers level, hi, lo, delta;
      for (const auto& [node, d] : changes) {
        level.add(node.level);
        hi.add(node.hi);
        lo.add(node.lo);
        delta.add(d);
      }
      const auto rows = db_.query(
          "INSERT INTO rank_counts AS c (name, level, hi, lo, n) "
          "SELECT $1, d.level, d.hi, d.lo, d.n "
          "FROM unnest($2::int[], $3::bigint[], $4::bigint[], $5::bigint[]) WITH ORDINALITY AS d(level, hi, lo, n, i) "
          "ORDER BY d.i "
          "ON CONFLICT (name, level, hi, lo) DO UPDATE SET n = c.n + excluded.n "
          "RETURNING c.level, c.hi, c.lo, c.n",
          {name, level.text(), hi.text(), lo.text(), delta.text()});
      // A count row that falls to 0 goes, so that the counts hold only values that rows have.
      Numbers gone_level, gone_hi, gone_lo;
      for (int i = 0; i < rows.size(); ++i) {
        const std::int64_t n = rows.integer(i, 3);
        if (n < 0) throw StorageError("the leaderboard counts do not match the statistics");
        if (n > 0) continue;
        gone_level.add(rows.integer(i, 0));
        gone_hi.add(rows.integer(i, 1));
        gone_lo.add(rows.integer(i, 2));
      }
      if (!gone_level.empty()) {
        db_.query("DELETE FROM rank_counts c USING unnest($2::int[], $3::bigint[], $4::bigint[]) AS d(level, hi, lo) "
                  "WHERE c.name = $1 AND c.level = d.level AND c.hi = d.hi AND c.lo = d.lo AND c.n = 0",
                  {name, gone_level.text(), gone_hi.text(), gone_lo.text()});
      }
      changes.clear();
    }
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
              {record.instance_id, record.room_name, record.finished_ms(), race_record_to_json(record)});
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
    return stored_race_record(rows.text(0, 0));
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
  bool paid_race_finished_between(std::string_view player_id, std::int64_t after_ms, std::int64_t before_ms) override {
    lock(player_id);
    return !db_.query(
                   "SELECT 1 FROM race_racers me "
                   "JOIN race_payments p ON p.instance_id = me.instance_id AND p.player_id = me.player_id "
                   "JOIN race_records r ON r.instance_id = me.instance_id "
                   "WHERE me.player_id = $1 AND r.finished_ms > $2 AND r.finished_ms < $3 LIMIT 1",
                   {player_id, after_ms, before_ms})
                .empty();
  }
  std::int64_t paid_races_against(std::string_view player_id, std::string_view opponent_id,
                                  std::int64_t since_ms) override {
    lock(player_id);
    const auto rows = db_.query(
        "SELECT COUNT(*) FROM race_racers me "
        "JOIN race_payments p ON p.instance_id = me.instance_id AND p.player_id = me.player_id "
        "JOIN race_racers other ON other.instance_id = me.instance_id AND other.player_id = $2 "
        "WHERE me.player_id = $1 AND p.paid_ms >= $3",
        {player_id, opponent_id, since_ms});
    return rows.empty() ? 0 : rows.integer(0, 0);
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
  // An array parameter of integers, in PostgreSQL's text form: "{1,2,3}".
  class Numbers {
   public:
    void add(std::int64_t n) {
      text_ += text_.empty() ? "{" : ",";
      text_ += std::to_string(n);
    }
    bool empty() const { return text_.empty(); }
    std::string text() const { return text_.empty() ? "{}" : text_ + "}"; }

   private:
    std::string text_;
  };

  std::optional<rank_counts::Key> ranked(std::string_view name, std::string_view player_id) {
    const auto rows = db_.query("SELECT value, account_seq FROM statistics WHERE player_id = $1 AND name = $2",
                                {player_id, name});
    if (rows.empty()) return std::nullopt;
    return rank_counts::Key{rows.integer(0, 0), rows.integer(0, 1)};
  }

  // The row at `position`, found by walking down the counts: among the children of the node
  // chosen so far, the one whose rows hold the position. At most 256 count rows per level.
  std::optional<rank_counts::Key> row_at(std::string_view name, std::int64_t position) {
    rank_counts::SeqRange under{rank_counts::kMin, rank_counts::kMax};
    std::int64_t value = 0;
    for (int level = rank_counts::kTopValueLevel; level >= 0; --level) {
      const auto rows = db_.query("SELECT hi, n FROM rank_counts WHERE name = $1 AND level = $2 AND lo = 0 "
                                  "AND hi BETWEEN $3 AND $4 ORDER BY hi DESC",
                                  {name, level, under.from, under.to});
      if (!descend(rows, position, value)) return std::nullopt;
      under = rank_counts::children_of(value);
    }
    std::int64_t bucket = 0;
    under = {rank_counts::kMin, rank_counts::kMax};
    for (int level = rank_counts::kTopLevel; level >= rank_counts::kFirstTieLevel; --level) {
      const auto rows = db_.query("SELECT lo, n FROM rank_counts WHERE name = $1 AND level = $2 AND hi = $3 "
                                  "AND lo BETWEEN $4 AND $5 ORDER BY lo",
                                  {name, level, value, under.from, under.to});
      if (!descend(rows, position, bucket)) return std::nullopt;
      under = rank_counts::children_of(bucket);
    }
    const auto rows = db_.query("SELECT account_seq FROM statistics WHERE name = $1 AND value = $2 "
                                "AND account_seq BETWEEN $3 AND $4 ORDER BY account_seq LIMIT 1 OFFSET $5",
                                {name, value, under.from, under.to, position});
    if (rows.empty()) return std::nullopt;
    return rank_counts::Key{value, rows.integer(0, 0)};
  }

  // Over (node, count) rows in rank order: picks the node that holds `position` and makes
  // `position` relative to it. False when the rows end first.
  static bool descend(const PostgresRows& rows, std::int64_t& position, std::int64_t& node) {
    for (int i = 0; i < rows.size(); ++i) {
      const std::int64_t n = rows.integer(i, 1);
      if (position < n) {
        node = rows.integer(i, 0);
        return true;
      }
      position -= n;
    }
    return false;
  }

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
  // Count changes not yet applied, by statistic name.
  std::map<std::string, rank_counts::Changes, std::less<>> pending_;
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

// A free connection, else a new one while the pool has room, else the first one returned. A
// server at its connection limit refuses the new one: then too the call waits for one of ours,
// as long as some are open to come back. Either wait is bounded by connection_wait.
std::unique_ptr<PostgresConnection> PostgresStorage::acquire() {
  const auto deadline = std::chrono::steady_clock::now() + options_.connection_wait;
  std::unique_lock lock(mutex_);
  std::string refused;  // why the server took no new connection; empty while none was refused
  for (;;) {
    const bool ready = returned_.wait_until(lock, deadline, [&] {
      return !idle_.empty() || (refused.empty() && open_ < options_.max_connections);
    });
    if (!ready) {
      throw StorageError(refused.empty() ? "every PostgreSQL connection of this process stayed busy" : refused);
    }
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back());
      idle_.pop_back();
      return connection;
    }
    ++open_;
    lock.unlock();
    try {
      return std::make_unique<PostgresConnection>(options_.conninfo);
    } catch (const StorageError& e) {
      lock.lock();
      --open_;
      returned_.notify_one();
      if (open_ == 0) throw;  // none of ours will come back: the server is down or refuses us
      refused = e.what();
    }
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
      if (commit) tx.flush_rank_counts();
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
