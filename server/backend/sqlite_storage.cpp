// The SQLite implementation of every storage operation the core uses.
// All statements are fixed texts with ?N placeholders (literals, or made once from numbers only);
// input only ever arrives through bind().
#include "server/backend/sqlite_storage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "server/backend/rank_counts.h"
#include "server/backend/sqlite_connection.h"
#include "server/backend/sqlite_schema.h"

namespace duelrun::backend {

class SqliteStorage::Transaction final : public StorageTransaction {
  // A key has one count row per level (kTopLevel + 1), so a move has at most that many changes of
  // each sign; the count statements are indexed by their number of rows.
  static constexpr std::size_t kMaxNodes = rank_counts::kTopLevel + 2;

 public:
  explicit Transaction(SqliteConnection& db) : db_(db) {
    // Built with append: g++ 12 raises a false -Wrestrict on chains of string operator+.
    // The nodes come in as a table of rows matched on the whole primary key, so that each one
    // is one index seek: a chain of ORs under name = ?1 makes SQLite read every count row of the
    // statistic instead.
    for (std::size_t k = 1; k < kMaxNodes; ++k) {
      std::string nodes("WITH nodes (level, hi, lo) AS (VALUES ");
      std::string values;
      for (std::size_t i = 0; i < k; ++i) {
        const std::string level = std::to_string(2 + 3 * i);
        const std::string hi = std::to_string(3 + 3 * i);
        const std::string lo = std::to_string(4 + 3 * i);
        nodes.append(i == 0 ? "" : ", ").append("(?").append(level).append(", ?").append(hi).append(", ?")
            .append(lo).append(")");
        values.append(i == 0 ? "" : ", ").append("(?1, ?").append(level).append(", ?").append(hi).append(", ?")
            .append(lo).append(", 1)");
      }
      nodes.append(") ");
      const char* matched = " AND (level, hi, lo) IN (SELECT level, hi, lo FROM nodes)";
      drop_last_[k].append(nodes).append("DELETE FROM rank_counts WHERE name = ?1 AND n = 1").append(matched);
      take_one_[k].append(nodes).append("UPDATE rank_counts SET n = n - 1 WHERE name = ?1 AND n > 1").append(matched);
      add_one_[k].append("INSERT INTO rank_counts (name, level, hi, lo, n) VALUES ").append(values)
          .append(" ON CONFLICT (name, level, hi, lo) DO UPDATE SET n = n + 1");
    }
  }

  std::optional<AccountRow> account_by_id(std::string_view player_id) override {
    return account_where(db_.prepare(
        "SELECT player_id, device_id, display_name, registration_completed FROM accounts WHERE player_id = ?1"),
        player_id);
  }
  std::optional<AccountRow> account_by_device(std::string_view device_id) override {
    return account_where(db_.prepare(
        "SELECT player_id, device_id, display_name, registration_completed FROM accounts WHERE device_id = ?1"),
        device_id);
  }
  std::optional<AccountRow> account_by_display_name(std::string_view display_name) override {
    return account_where(db_.prepare(
        "SELECT player_id, device_id, display_name, registration_completed FROM accounts WHERE display_name = ?1"),
        display_name);
  }
  // Names three columns and leaves the rest to the table. The account's seq, which later breaks
  // leaderboard ties, is not passed in either; set_statistic() reads it back from the row.
  void insert_account(std::string_view player_id, std::string_view device_id, std::int64_t created_ms) override {
    db_.prepare("INSERT INTO accounts (player_id, device_id, created_ms) VALUES (?1, ?2, ?3)")
        .bind(1, player_id).bind(2, device_id).bind(3, created_ms).run();
  }
  // An unknown player matches no row, so the update changes nothing and reports no error.
  void set_display_name(std::string_view player_id, std::string_view display_name) override {
    db_.prepare("UPDATE accounts SET display_name = ?2 WHERE player_id = ?1").bind(1, player_id).bind(2, display_name).run();
  }
  void set_registration_completed(std::string_view player_id) override {
    db_.prepare("UPDATE accounts SET registration_completed = 1 WHERE player_id = ?1").bind(1, player_id).run();
  }

  std::optional<std::string> user_data(std::string_view player_id, std::string_view key) override {
    auto s = db_.prepare("SELECT value FROM user_data WHERE player_id = ?1 AND key = ?2");
    s.bind(1, player_id).bind(2, key);
    if (!s.step()) return std::nullopt;
    return s.text(0);
  }
  UserData all_user_data(std::string_view player_id) override {
    auto s = db_.prepare("SELECT key, value FROM user_data WHERE player_id = ?1");
    s.bind(1, player_id);
    UserData out;
    while (s.step()) out.emplace(s.text(0), s.text(1));
    return out;
  }
  // Inserts the key or overwrites its value in one statement, so callers need not look first.
  void set_user_data(std::string_view player_id, std::string_view key, std::string_view value) override {
    db_.prepare("INSERT INTO user_data (player_id, key, value) VALUES (?1, ?2, ?3) "
                "ON CONFLICT (player_id, key) DO UPDATE SET value = excluded.value")
        .bind(1, player_id).bind(2, key).bind(3, value).run();
  }

  // A missing row and a stored 0 give the same answer; balances() tells them apart, since it lists
  // just the rows that exist.
  std::int64_t balance(std::string_view player_id, std::string_view currency) override {
    auto s = db_.prepare("SELECT balance FROM currency WHERE player_id = ?1 AND code = ?2");
    s.bind(1, player_id).bind(2, currency);
    return s.step() ? s.integer(0) : 0;
  }
  Inventory balances(std::string_view player_id) override {
    auto s = db_.prepare("SELECT code, balance FROM currency WHERE player_id = ?1");
    s.bind(1, player_id);
    Inventory out;
    while (s.step()) out.emplace(s.text(0), s.integer(1));
    return out;
  }
  void set_balance(std::string_view player_id, std::string_view currency, std::int64_t value) override {
    db_.prepare("INSERT INTO currency (player_id, code, balance) VALUES (?1, ?2, ?3) "
                "ON CONFLICT (player_id, code) DO UPDATE SET balance = excluded.balance")
        .bind(1, player_id).bind(2, currency).bind(3, value).run();
  }

  // Does the addition inside the statement, so there is no separate read to go stale. With 30
  // stored and a delta of -10 the row becomes 20 and 20 is returned; with no row, a delta of 5 is
  // stored as the first balance.
  std::int64_t add_to_balance(std::string_view player_id, std::string_view currency, std::int64_t delta) override {
    auto s = db_.prepare("INSERT INTO currency (player_id, code, balance) VALUES (?1, ?2, ?3) "
                         "ON CONFLICT (player_id, code) DO UPDATE SET balance = balance + excluded.balance "
                         "RETURNING balance");
    s.bind(1, player_id).bind(2, currency).bind(3, delta);
    if (!s.step()) db_.fail("add_to_balance");
    // Copied out before the statement is used again, because a column can be read only while its
    // row is current.
    const std::int64_t balance = s.integer(0);
    s.run();
    return balance;
  }

  std::optional<std::int64_t> statistic(std::string_view player_id, std::string_view name) override {
    auto s = db_.prepare("SELECT value FROM statistics WHERE player_id = ?1 AND name = ?2");
    s.bind(1, player_id).bind(2, name);
    if (!s.step()) return std::nullopt;
    return s.integer(0);
  }
  Statistics all_statistics(std::string_view player_id) override {
    auto s = db_.prepare("SELECT name, value FROM statistics WHERE player_id = ?1");
    s.bind(1, player_id);
    Statistics out;
    while (s.step()) out.emplace(s.text(0), s.integer(1));
    return out;
  }
  // Stores the value and moves the player's place in the leaderboard counts with it. Both writes
  // belong to the caller's transaction, so if count() throws, the new value is rolled back too.
  void set_statistic(std::string_view player_id, std::string_view name, std::int64_t value) override {
    const auto old = ranked(name, player_id);
    rank_counts::Key now{value, 0};
    if (old) {
      // An unchanged value leaves the ranking as it is, so neither table is written.
      if (old->value == value) return;
      db_.prepare("UPDATE statistics SET value = ?3 WHERE player_id = ?1 AND name = ?2")
          .bind(1, player_id).bind(2, name).bind(3, value).run();
      // The tie-breaker stays with the account: a player who reaches a value late still ranks
      // ahead of younger accounts that already hold it.
      now.seq = old->seq;
    } else {
      // account_seq is copied in so that ranking ties need no join.
      auto account = db_.prepare("SELECT seq FROM accounts WHERE player_id = ?1");
      account.bind(1, player_id);
      // Without an account there is no seq to rank by, so the call ends with nothing stored and no
      // error.
      if (!account.step()) return;
      now.seq = account.integer(0);
      db_.prepare("INSERT INTO statistics (player_id, name, value, account_seq) VALUES (?1, ?2, ?3, ?4)")
          .bind(1, player_id).bind(2, name).bind(3, value).bind(4, now.seq).run();
    }
    // For a first value `old` is empty, so there is no earlier place to take out of the counts.
    // This must follow each successful row write, or the counts drift from the statistics.
    rank_counts::Changes changes;
    rank_counts::add_move(changes, old, now);
    count(name, changes);
  }

  // The 0-based position equals the number of rows ranked ahead, so this adds up counts for whole
  // spans before the key and then the few ties left over. With 40 rows in the spans and 2 older
  // ties in the key's own bucket, the position is 42. A player without the statistic has no
  // position.
  std::optional<int> leaderboard_position(std::string_view statistic, std::string_view player_id) override {
    const auto key = ranked(statistic, player_id);
    if (!key) return std::nullopt;
    std::int64_t above = 0;
    // A value level's span is a range of hi; a tie level's is one hi and a range of lo, which
    // the index reaches only with hi as an equality.
    for (const auto& span : rank_counts::spans_before(*key)) {
      if (span.level < rank_counts::kFirstTieLevel) {
        // SUM over no rows is NULL, which COALESCE turns into 0, so an empty span adds nothing.
        auto s = db_.prepare("SELECT COALESCE(SUM(n), 0) FROM rank_counts WHERE name = ?1 AND level = ?2 "
                             "AND hi BETWEEN ?3 AND ?4");
        s.bind(1, statistic).bind(2, std::int64_t{span.level}).bind(3, span.hi_from).bind(4, span.hi_to);
        s.step();
        above += s.integer(0);
      } else {
        auto s = db_.prepare("SELECT COALESCE(SUM(n), 0) FROM rank_counts WHERE name = ?1 AND level = ?2 "
                             "AND hi = ?3 AND lo BETWEEN ?4 AND ?5");
        s.bind(1, statistic).bind(2, std::int64_t{span.level}).bind(3, span.hi_from).bind(4, span.lo_from)
            .bind(5, span.lo_to);
        s.step();
        above += s.integer(0);
      }
    }
    // The counts go no finer than a bucket of account seqs, so older accounts with the same value
    // inside the key's own bucket are counted from the statistics rows. A range whose start is
    // past its end means that there are none to look for.
    const auto older = rank_counts::bucket_before(*key);
    if (older.from <= older.to) {
      auto s = db_.prepare("SELECT COUNT(*) FROM statistics "
                           "WHERE name = ?1 AND value = ?2 AND account_seq BETWEEN ?3 AND ?4");
      s.bind(1, statistic).bind(2, key->value).bind(3, older.from).bind(4, older.to);
      s.step();
      above += s.integer(0);
    }
    return static_cast<int>(above);
  }
  // A ranked row is counted once on every level, so one level's sum is the whole board. The top
  // value level is used because it has the fewest rows to add; summing over several levels would
  // count players more than once.
  int leaderboard_size(std::string_view statistic) override {
    auto s = db_.prepare("SELECT COALESCE(SUM(n), 0) FROM rank_counts WHERE name = ?1 AND level = ?2");
    s.bind(1, statistic).bind(2, std::int64_t{rank_counts::kTopValueLevel});
    s.step();
    return static_cast<int>(s.integer(0));
  }
  Leaderboard leaderboard_range(std::string_view statistic, int start_position, int max_count) override {
    Leaderboard out;
    int position = start_position;
    // Shared by the queries below, so numbering runs on from one to the next: a page from position
    // 5 with 3 ties gives them 5, 6 and 7, and the first lower value gets 8.
    auto take = [&](SqliteStatement& s) {
      while (s.step()) out.push_back({s.text(0), s.text(1), position++, s.integer(2)});
    };
    // The top of the board is simply the start of the ordering, so no descent through the counts
    // is needed.
    if (start_position == 0) {
      auto s = db_.prepare(
          "SELECT s.player_id, COALESCE(a.display_name, ''), s.value FROM statistics s "
          "JOIN accounts a ON a.player_id = s.player_id WHERE s.name = ?1 "
          "ORDER BY s.value DESC, s.account_seq LIMIT ?2");
      s.bind(1, statistic).bind(2, std::int64_t{max_count});
      take(s);
      return out;
    }
    // From the row at the start, found through the counts: the rest of its value's ties, then
    // the lower values.
    const auto first = row_at(statistic, start_position);
    // A start at or past the end of the board gives an empty page.
    if (!first) return out;
    // The bound on account_seq includes the first row itself; ties with a smaller seq belong to
    // earlier positions.
    auto ties = db_.prepare(
        "SELECT s.player_id, COALESCE(a.display_name, ''), s.value FROM statistics s "
        "JOIN accounts a ON a.player_id = s.player_id WHERE s.name = ?1 AND s.value = ?2 AND s.account_seq >= ?3 "
        "ORDER BY s.account_seq LIMIT ?4");
    ties.bind(1, statistic).bind(2, first->value).bind(3, first->seq).bind(4, std::int64_t{max_count});
    take(ties);
    // What the ties left of the page: with max_count 10 and 3 ties, 7 rows remain. Stopping at 0
    // or below also matters because SQLite reads a negative LIMIT as no limit.
    const auto left = static_cast<std::int64_t>(max_count) - static_cast<std::int64_t>(out.size());
    if (left <= 0) return out;
    // Strictly lower values, so the ties already taken do not come back.
    auto lower = db_.prepare(
        "SELECT s.player_id, COALESCE(a.display_name, ''), s.value FROM statistics s "
        "JOIN accounts a ON a.player_id = s.player_id WHERE s.name = ?1 AND s.value < ?2 "
        "ORDER BY s.value DESC, s.account_seq LIMIT ?3");
    lower.bind(1, statistic).bind(2, first->value).bind(3, left);
    take(lower);
    return out;
  }

  // The LEFT JOIN keeps an entry whose friend has no account row; it appears with an empty display
  // name.
  FriendsList friends(std::string_view player_id) override {
    auto s = db_.prepare(
        "SELECT f.friend_id, COALESCE(a.display_name, ''), f.tag FROM friends f "
        "LEFT JOIN accounts a ON a.player_id = f.friend_id WHERE f.owner_id = ?1 ORDER BY f.seq");
    s.bind(1, player_id);
    FriendsList out;
    while (s.step()) out.push_back({s.text(0), s.text(1), {s.text(2)}});
    return out;
  }
  std::optional<std::string> friend_tag(std::string_view owner_id, std::string_view friend_id) override {
    auto s = db_.prepare("SELECT tag FROM friends WHERE owner_id = ?1 AND friend_id = ?2");
    s.bind(1, owner_id).bind(2, friend_id);
    if (!s.step()) return std::nullopt;
    return s.text(0);
  }
  // seq is the owner's highest plus 1, starting at 1, and gives friends() its order. With 1, 2 and
  // 3 present, removing 2 and adding another friend gives 4, so the newcomer goes last. On
  // conflict seq is left alone, which keeps a retagged friend in place.
  void put_friend(std::string_view owner_id, std::string_view friend_id, std::string_view tag) override {
    db_.prepare("INSERT INTO friends (owner_id, friend_id, tag, seq) "
                "VALUES (?1, ?2, ?3, (SELECT COALESCE(MAX(seq), 0) + 1 FROM friends WHERE owner_id = ?1)) "
                "ON CONFLICT (owner_id, friend_id) DO UPDATE SET tag = excluded.tag")
        .bind(1, owner_id).bind(2, friend_id).bind(3, tag).run();
  }
  // Removes the owner's side only; an entry the friend holds for the owner is a separate row and
  // stays.
  void remove_friend(std::string_view owner_id, std::string_view friend_id) override {
    db_.prepare("DELETE FROM friends WHERE owner_id = ?1 AND friend_id = ?2").bind(1, owner_id).bind(2, friend_id).run();
  }

  void put_race_record(const RaceRecord& record) override {
    db_.prepare("INSERT INTO race_records (instance_id, room_name, finished_ms, record) VALUES (?1, ?2, ?3, ?4) "
                "ON CONFLICT (instance_id) DO UPDATE SET room_name = excluded.room_name, "
                "finished_ms = excluded.finished_ms, record = excluded.record")
        .bind(1, record.instance_id).bind(2, record.room_name).bind(3, record.finished_ms())
        .bind(4, race_record_to_json(record)).run();
    for (const auto& racer : record.racers) {
      db_.prepare("INSERT OR IGNORE INTO race_racers (player_id, instance_id) VALUES (?1, ?2)")
          .bind(1, racer.player_id).bind(2, record.instance_id).run();
    }
  }
  std::optional<RaceRecord> latest_race_record(std::string_view room_name, std::string_view player_id,
                                               std::int64_t finished_since_ms) override {
    auto s = db_.prepare(
        "SELECT r.record FROM race_records r JOIN race_racers p ON p.instance_id = r.instance_id "
        "WHERE r.room_name = ?1 AND p.player_id = ?2 AND r.finished_ms >= ?3 "
        "ORDER BY r.finished_ms DESC LIMIT 1");
    s.bind(1, room_name).bind(2, player_id).bind(3, finished_since_ms);
    if (!s.step()) return std::nullopt;
    return stored_race_record(s.text(0));
  }
  bool race_paid(std::string_view instance_id, std::string_view player_id) override {
    auto s = db_.prepare("SELECT 1 FROM race_payments WHERE instance_id = ?1 AND player_id = ?2");
    s.bind(1, instance_id).bind(2, player_id);
    return s.step();
  }
  void mark_race_paid(std::string_view instance_id, std::string_view player_id, std::int64_t paid_ms) override {
    db_.prepare("INSERT INTO race_payments (instance_id, player_id, paid_ms) VALUES (?1, ?2, ?3)")
        .bind(1, instance_id).bind(2, player_id).bind(3, paid_ms).run();
  }
  bool paid_race_finished_between(std::string_view player_id, std::int64_t after_ms, std::int64_t before_ms) override {
    auto s = db_.prepare(
        "SELECT 1 FROM race_racers me "
        "JOIN race_payments p ON p.instance_id = me.instance_id AND p.player_id = me.player_id "
        "JOIN race_records r ON r.instance_id = me.instance_id "
        "WHERE me.player_id = ?1 AND r.finished_ms > ?2 AND r.finished_ms < ?3 LIMIT 1");
    s.bind(1, player_id).bind(2, after_ms).bind(3, before_ms);
    return s.step();
  }
  std::int64_t paid_races_against(std::string_view player_id, std::string_view opponent_id,
                                  std::int64_t since_ms) override {
    auto s = db_.prepare(
        "SELECT COUNT(*) FROM race_racers me "
        "JOIN race_payments p ON p.instance_id = me.instance_id AND p.player_id = me.player_id "
        "JOIN race_racers other ON other.instance_id = me.instance_id AND other.player_id = ?2 "
        "WHERE me.player_id = ?1 AND p.paid_ms >= ?3");
    s.bind(1, player_id).bind(2, opponent_id).bind(3, since_ms);
    return s.step() ? s.integer(0) : 0;
  }

  std::optional<std::int64_t> run_clock(std::string_view player_id) override {
    auto s = db_.prepare("SELECT since_ms FROM run_clocks WHERE player_id = ?1");
    s.bind(1, player_id);
    if (!s.step()) return std::nullopt;
    return s.integer(0);
  }
  void set_run_clock(std::string_view player_id, std::int64_t ms) override {
    db_.prepare("INSERT INTO run_clocks (player_id, since_ms) VALUES (?1, ?2) "
                "ON CONFLICT (player_id) DO UPDATE SET since_ms = excluded.since_ms")
        .bind(1, player_id).bind(2, ms).run();
  }

 private:
  // The player's ranking key, with the seq taken from the copy in the statistics row. The name
  // comes first here, the reverse of statistic(); both are string views, so swapped arguments
  // would compile and find nothing.
  std::optional<rank_counts::Key> ranked(std::string_view name, std::string_view player_id) {
    auto s = db_.prepare("SELECT value, account_seq FROM statistics WHERE player_id = ?1 AND name = ?2");
    s.bind(1, player_id).bind(2, name);
    if (!s.step()) return std::nullopt;
    return rank_counts::Key{s.integer(0), s.integer(1)};
  }

  // Applies one move's changes, each +1 or -1, in at most three statements: the count rows that
  // fall to 0 go (so that the counts hold only values that rows have), the other decremented rows
  // lose one, the incremented rows gain one or start at 1. A decremented row that is missing, or
  // holds no more than 0, means the counts no longer match the statistics.
  void count(std::string_view name, const rank_counts::Changes& changes) {
    std::vector<rank_counts::Node> down;
    std::vector<rank_counts::Node> up;
    for (const auto& [node, delta] : changes) {
      // The statements below move a count by exactly 1, so a larger delta could not be applied
      // correctly.
      if (delta != 1 && delta != -1) throw StorageError("a leaderboard move changes a count by more than one");
      (delta < 0 ? down : up).push_back(node);
    }
    if (!down.empty()) {
      // Deleting must come before decrementing. The other way round, a count of 2 would drop to 1
      // and then be deleted although one row still stands behind it.
      run_on_nodes(drop_last_, name, down);
      // Read straight after the statement, because the next one that changes rows replaces the
      // number.
      const std::int64_t dropped = db_.changes();
      std::int64_t taken = 0;
      if (dropped < static_cast<std::int64_t>(down.size())) {
        run_on_nodes(take_one_, name, down);
        taken = db_.changes();
      }
      // Each node must have been hit once. For counts 1, 4 and 9, one row is dropped and two are
      // decremented, which makes 3; if the first were missing, 0 + 2 would fall short and throw.
      if (dropped + taken != static_cast<std::int64_t>(down.size())) {
        throw StorageError("the leaderboard counts do not match the statistics");
      }
    }
    if (!up.empty()) run_on_nodes(add_one_, name, up);
  }

  void run_on_nodes(const std::array<std::string, kMaxNodes>& sql, std::string_view name,
                    const std::vector<rank_counts::Node>& nodes) {
    // The node count indexes the array, whose last slot is kMaxNodes - 1.
    if (nodes.size() >= kMaxNodes) throw StorageError("a leaderboard move changes more count rows than a key has");
    auto s = db_.prepare(sql[nodes.size()].c_str());
    s.bind(1, name);
    // ?1 is the name, so nodes start at 2. Choosing the text by nodes.size() means that its
    // placeholders and the values bound here match in number.
    int index = 2;
    for (const auto& node : nodes) {
      s.bind(index, std::int64_t{node.level}).bind(index + 1, node.hi).bind(index + 2, node.lo);
      index += 3;
    }
    s.run();
  }

  // The row at `position`, found by walking down the counts: among the children of the node
  // chosen so far, the one whose rows hold the position. At most 256 count rows per level.
  std::optional<rank_counts::Key> row_at(std::string_view name, std::int64_t position) {
    // The top level starts with the full range; after that, `under` holds the children of the node
    // just chosen.
    rank_counts::SeqRange under{rank_counts::kMin, rank_counts::kMax};
    std::int64_t value = 0;
    // Value levels keep their node in hi and are read highest first, as the board is ordered. The
    // walk ends at level 0, where the node is the value itself.
    for (int level = rank_counts::kTopValueLevel; level >= 0; --level) {
      auto s = db_.prepare("SELECT hi, n FROM rank_counts WHERE name = ?1 AND level = ?2 AND lo = 0 "
                           "AND hi BETWEEN ?3 AND ?4 ORDER BY hi DESC");
      s.bind(1, name).bind(2, std::int64_t{level}).bind(3, under.from).bind(4, under.to);
      if (!descend(s, position, value)) return std::nullopt;
      under = rank_counts::children_of(value);
    }
    std::int64_t bucket = 0;
    // The range starts over for the tie levels, which divide the seqs of this one value. They keep
    // the value in hi and the node in lo, read in ascending order because older accounts rank
    // first.
    under = {rank_counts::kMin, rank_counts::kMax};
    for (int level = rank_counts::kTopLevel; level >= rank_counts::kFirstTieLevel; --level) {
      auto s = db_.prepare("SELECT lo, n FROM rank_counts WHERE name = ?1 AND level = ?2 AND hi = ?3 "
                           "AND lo BETWEEN ?4 AND ?5 ORDER BY lo");
      s.bind(1, name).bind(2, std::int64_t{level}).bind(3, value).bind(4, under.from).bind(5, under.to);
      if (!descend(s, position, bucket)) return std::nullopt;
      under = rank_counts::children_of(bucket);
    }
    // `under` is now the lowest bucket's range of account seqs and `position` the offset within
    // it, so OFFSET skips at most the rows of one bucket.
    auto s = db_.prepare("SELECT account_seq FROM statistics WHERE name = ?1 AND value = ?2 "
                         "AND account_seq BETWEEN ?3 AND ?4 ORDER BY account_seq LIMIT 1 OFFSET ?5");
    s.bind(1, name).bind(2, value).bind(3, under.from).bind(4, under.to).bind(5, position);
    if (!s.step()) return std::nullopt;
    return rank_counts::Key{value, s.integer(0)};
  }

  // Over (node, count) rows in rank order: picks the node that holds `position` and makes
  // `position` relative to it. False when the rows end first.
  static bool descend(SqliteStatement& s, std::int64_t& position, std::int64_t& node) {
    while (s.step()) {
      const std::int64_t n = s.integer(1);
      if (position < n) {
        node = s.integer(0);
        return true;
      }
      position -= n;
    }
    return false;
  }

  // Shared by the three account lookups, which must select the same four columns in this order.
  // Taking an rvalue lets them pass the freshly prepared statement straight in.
  static std::optional<AccountRow> account_where(SqliteStatement&& s, std::string_view value) {
    s.bind(1, value);
    if (!s.step()) return std::nullopt;
    return AccountRow{s.text(0), s.text(1), s.text(2), s.integer(3) != 0};
  }

  // Borrowed from SqliteStorage, which declares its connection before its transaction and so
  // destroys the transaction first.
  SqliteConnection& db_;
  // The count statements for 1 to kMaxNodes - 1 count rows, by number of rows. Made once and
  // never changed: the statement cache keys on their addresses.
  std::array<std::string, kMaxNodes> drop_last_;
  std::array<std::string, kMaxNodes> take_one_;
  std::array<std::string, kMaxNodes> add_one_;
};

namespace {

// WAL pages after which a commit wakes the checkpointer (SQLite's own automatic threshold).
constexpr int kCheckpointPages = 1000;
// The WAL starts again from its beginning only at a write that finds it all copied, which under
// a steady stream of writes never happens by itself: past this length the checkpointer copies
// the last pages with the store's calls held off, so that the next write starts it again.
constexpr int kRestartPages = 25'000;

std::string in_use(const std::filesystem::path& file) {
  return file.string() + " is in use by another process (is another duelrun-server running on it?)";
}

}  // namespace

SqliteStorage::FileLock::~FileLock() {
  if (fd >= 0) close(fd);
}

SqliteStorage::SqliteStorage(const std::filesystem::path& file) {
  // The daemon is the file's only user: a second daemon started on the same directory must not
  // write it behind the first one's back. The lock is an flock, which SQLite's own fcntl locks do
  // not meet; its descriptor stays open until the connections are closed, since closing any
  // descriptor of the file drops this process's fcntl locks on it.
  lock_.fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock_.fd < 0) throw StorageError("cannot open " + file.string() + ": " + std::strerror(errno));
  if (flock(lock_.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) throw StorageError(in_use(file));
    throw StorageError("cannot lock " + file.string() + ": " + std::strerror(errno));
  }
  connection_ = std::make_unique<SqliteConnection>(file);
  // WAL + NORMAL: a commit reaches the WAL file before it returns, which a killed process
  // cannot undo; only a power cut can lose the last commits. Commits never checkpoint
  // themselves (wal_autocheckpoint=0): the checkpointer does, beside them.
  connection_->execute("PRAGMA busy_timeout=2000");
  try {
    connection_->execute("PRAGMA journal_mode=WAL");
    connection_->execute("PRAGMA synchronous=NORMAL");
    connection_->execute("PRAGMA wal_autocheckpoint=0");
    migrate_sqlite_schema(*connection_);
  } catch (const StorageError& e) {
    if (!connection_->last_failure_was_busy()) throw;
    throw StorageError(in_use(file));
  }
  transaction_ = std::make_unique<Transaction>(*connection_);
  // Called inside a commit, under mutex_. The WAL only starts again from its beginning once a
  // checkpoint has copied all of it, so while the checkpointer catches up every commit finds it
  // long: each wakes the checkpointer once per kCheckpointPages more.
  connection_->on_wal_commit([this](int pages) {
    if (pages < wake_at_pages_) {
      if (pages < kCheckpointPages) wake_at_pages_ = kCheckpointPages;
      return;
    }
    wake_at_pages_ = pages + kCheckpointPages;
    {
      std::lock_guard lock(checkpoint_mutex_);
      if (pages >= kRestartPages) restart_due_ = true;
      if (checkpoint_due_) return;
      checkpoint_due_ = true;
    }
    checkpoint_wanted_.notify_one();
  });
  checkpointer_ = std::thread([this, file] { checkpoints(file); });
}

SqliteStorage::~SqliteStorage() {
  {
    std::lock_guard lock(checkpoint_mutex_);
    stopping_ = true;
  }
  checkpoint_wanted_.notify_one();
  checkpointer_.join();
  // The last connection to close checkpoints what is left and removes the WAL.
  transaction_.reset();
  connection_.reset();
}

void SqliteStorage::checkpoints(const std::filesystem::path& file) {
  std::unique_ptr<SqliteConnection> own;
  bool restart = false;
  for (;;) {
    {
      std::unique_lock lock(checkpoint_mutex_);
      checkpoint_wanted_.wait(lock, [&] { return checkpoint_due_ || stopping_; });
      if (stopping_) return;
      checkpoint_due_ = false;
      restart = restart_due_;
      restart_due_ = false;
    }
    try {
      if (!own) {
        own = std::make_unique<SqliteConnection>(file);
        own->execute("PRAGMA busy_timeout=2000");
        // A connection opens the WAL with its first read; before that it checkpoints nothing.
        own->execute("PRAGMA schema_version");
      }
      own->checkpoint();
      if (restart) {
        // Most of it is copied by now: what came since is copied with no write in between.
        std::lock_guard hold(mutex_);
        own->checkpoint();
      }
    } catch (const StorageError&) {
      // Left to the next one: the WAL keeps every commit meanwhile.
      own.reset();
    }
  }
}

std::vector<std::pair<std::string, std::int64_t>> SqliteStorage::take_statement_steps() {
  std::lock_guard lock(mutex_);
  return connection_->take_steps();
}

// BEGIN, COMMIT and ROLLBACK go through the statement cache too: they run on every call.
void SqliteStorage::read(const std::function<void(StorageTransaction&)>& body) {
  // Held until the transaction has ended, since the connection can have just one open at a time. A
  // body must therefore not call read() or write() on the same store: the mutex is not recursive.
  std::lock_guard lock(mutex_);
  connection_->prepare("BEGIN").run();
  try {
    body(*transaction_);
  } catch (...) {
    // Ends the transaction before the exception leaves; otherwise the next BEGIN would fail inside
    // the one still open.
    connection_->prepare("ROLLBACK").run();
    throw;
  }
  connection_->prepare("COMMIT").run();
}

// Runs the body exactly once per call, although the interface allows a store to repeat it.
void SqliteStorage::write(const std::function<bool(StorageTransaction&)>& body) {
  std::lock_guard lock(mutex_);
  // IMMEDIATE takes the write lock up front, so what the body reads cannot be changed by another
  // writer before it commits, and it cannot fail halfway on turning a read lock into a write lock.
  connection_->prepare("BEGIN IMMEDIATE").run();
  bool commit = false;
  try {
    commit = body(*transaction_);
  } catch (...) {
    connection_->prepare("ROLLBACK").run();
    throw;
  }
  // A false result is a normal way out: what the body wrote is undone and no exception is raised.
  if (commit) {
    connection_->prepare("COMMIT").run();
  } else {
    connection_->prepare("ROLLBACK").run();
  }
}

}  // namespace duelrun::backend
