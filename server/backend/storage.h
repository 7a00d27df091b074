// The backend's storage seam: everything the core keeps, behind an interface.
// SQLite (one process, the embedded default) and PostgreSQL (many processes) implement it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/backend/backend_types.h"
#include "protocol/backend/race_record.h"
#include "protocol/backend/race_record_json.h"

namespace duelrun::backend {

// A storage failure (disk full, corrupt file, lost connection). The core turns it into an
// Unavailable error; the transaction it happened in is rolled back.
class StorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A race record as a store keeps it (one JSON text); a text that is no whole record with a
// finish is a StorageError.
inline RaceRecord stored_race_record(std::string_view text) {
  auto record = race_record_from_json(text);
  if (!record || record->finish_calls.empty()) throw StorageError("a stored race record is unreadable");
  return std::move(*record);
}

struct AccountRow {
  std::string player_id;
  std::string device_id;
  std::string display_name;  // empty when none was set
  bool registration_completed = false;
};

// The operations available inside one transaction. Every method may throw StorageError.
// Positions are 0-based; leaderboards order by value, highest first, and ties by account age.
class StorageTransaction {
 public:
  virtual ~StorageTransaction() = default;

  virtual std::optional<AccountRow> account_by_id(std::string_view player_id) = 0;
  virtual std::optional<AccountRow> account_by_device(std::string_view device_id) = 0;
  virtual std::optional<AccountRow> account_by_display_name(std::string_view display_name) = 0;
  virtual void insert_account(std::string_view player_id, std::string_view device_id, std::int64_t created_ms) = 0;
  virtual void set_display_name(std::string_view player_id, std::string_view display_name) = 0;
  virtual void set_registration_completed(std::string_view player_id) = 0;

  virtual std::optional<std::string> user_data(std::string_view player_id, std::string_view key) = 0;
  virtual UserData all_user_data(std::string_view player_id) = 0;
  virtual void set_user_data(std::string_view player_id, std::string_view key, std::string_view value) = 0;

  virtual std::int64_t balance(std::string_view player_id, std::string_view currency) = 0;  // 0 when none
  virtual Inventory balances(std::string_view player_id) = 0;
  virtual void set_balance(std::string_view player_id, std::string_view currency, std::int64_t value) = 0;
  // Adds `delta` (which may make the first balance) and returns the new balance.
  virtual std::int64_t add_to_balance(std::string_view player_id, std::string_view currency, std::int64_t delta) = 0;

  virtual std::optional<std::int64_t> statistic(std::string_view player_id, std::string_view name) = 0;
  virtual Statistics all_statistics(std::string_view player_id) = 0;
  virtual void set_statistic(std::string_view player_id, std::string_view name, std::int64_t value) = 0;

  virtual std::optional<int> leaderboard_position(std::string_view statistic, std::string_view player_id) = 0;
  virtual int leaderboard_size(std::string_view statistic) = 0;
  virtual Leaderboard leaderboard_range(std::string_view statistic, int start_position, int max_count) = 0;

  // In the order the entries were made; display names joined in.
  virtual FriendsList friends(std::string_view player_id) = 0;
  virtual std::optional<std::string> friend_tag(std::string_view owner_id, std::string_view friend_id) = 0;
  // Adds the entry or changes its tag; a changed entry keeps its place in the list.
  virtual void put_friend(std::string_view owner_id, std::string_view friend_id, std::string_view tag) = 0;
  virtual void remove_friend(std::string_view owner_id, std::string_view friend_id) = 0;

  // Race records, by instance id; putting one again replaces it.
  virtual void put_race_record(const RaceRecord& record) = 0;
  // The most recently finished record of that room name with `player_id` among its racers that
  // finished at or after `finished_since_ms`.
  virtual std::optional<RaceRecord> latest_race_record(std::string_view room_name, std::string_view player_id,
                                                       std::int64_t finished_since_ms) = 0;
  // Whether the player's result of that race was paid; marking it twice is a storage error.
  virtual bool race_paid(std::string_view instance_id, std::string_view player_id) = 0;
  virtual void mark_race_paid(std::string_view instance_id, std::string_view player_id, std::int64_t paid_ms) = 0;
  // Whether a race of the player that it was paid for finished strictly between the two times
  // (the records' finished_ms).
  virtual bool paid_race_finished_between(std::string_view player_id, std::int64_t after_ms,
                                          std::int64_t before_ms) = 0;
  // How many races against `opponent_id` the player was paid for at or after `since_ms` (paid_ms).
  virtual std::int64_t paid_races_against(std::string_view player_id, std::string_view opponent_id,
                                          std::int64_t since_ms) = 0;

  // When the player last logged in or ended an endless run: the start of the time a new run's
  // score must fit in. Empty for accounts from before it was kept.
  virtual std::optional<std::int64_t> run_clock(std::string_view player_id) = 0;
  virtual void set_run_clock(std::string_view player_id, std::int64_t ms) = 0;
};

class Storage {
 public:
  virtual ~Storage() = default;

  // Runs `body` in one read-only transaction.
  virtual void read(const std::function<void(StorageTransaction&)>& body) = 0;

  // Runs `body` in one write transaction. It is committed, durably, when `body` returns true;
  // rolled back when it returns false or throws. Writes act as if they ran one after another,
  // even from different processes on one store. A store may run `body` again from the start
  // (after losing a race for the same rows, whose attempt it rolled back), so `body` must
  // begin from nothing each time it runs.
  virtual void write(const std::function<bool(StorageTransaction&)>& body) = 0;
};

}  // namespace duelrun::backend
