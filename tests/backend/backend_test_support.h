// Test scaffolding for the backend: a temporary world (store, clock, core, optional HTTP server)
// and a synchronous wrapper that turns a BackendClient's callbacks into return values.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "in_process/in_process_backend_client.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/http_backend_client.h"
#include "server/backend/backend_core.h"
#include "server/backend/game_rules.h"
#include "server/backend/postgres_storage.h"
#include "server/backend/sqlite_storage.h"
#include "server/daemon/backend_http_server.h"
#include "server/tickets/random_ids.h"
#include "tests/support/postgres_server.h"

namespace duelrun::backend::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "duelrun-backend-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

enum class Transport { InProcess, Http };

inline std::string transport_name(const ::testing::TestParamInfo<Transport>& info) {
  return info.param == Transport::InProcess ? "InProcess" : "Http";
}

enum class Store { Sqlite, Postgres };

// The store a test's world keeps its data in: a fresh SQLite file, or a fresh database on the
// PostgreSQL server the tests share. Either is gone when the test ends.
class TestStore {
 public:
  explicit TestStore(Store kind) : kind_(kind) {
    if (kind == Store::Sqlite) {
      storage_ = std::make_unique<SqliteStorage>(dir_.path() / "backend.sqlite3");
    } else {
      database_ = std::make_unique<duelrun::testing::PostgresDatabase>();
      storage_ = std::make_unique<PostgresStorage>(PostgresStorageOptions{database_->conninfo(), 8});
    }
  }
  Storage& storage() { return *storage_; }
  Store kind() const { return kind_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  // The PostgreSQL database's connection string; only for Store::Postgres.
  const std::string& conninfo() const { return database_->conninfo(); }
  // Opens the same data again, as a restarted process would.
  std::unique_ptr<Storage> reopen() const {
    if (kind_ == Store::Sqlite) return std::make_unique<SqliteStorage>(dir_.path() / "backend.sqlite3");
    return std::make_unique<PostgresStorage>(PostgresStorageOptions{database_->conninfo(), 8});
  }
  // Closes the store, so that reopen() can take over an SQLite file.
  void close() { storage_.reset(); }

 private:
  Store kind_;
  TempDir dir_;
  std::unique_ptr<duelrun::testing::PostgresDatabase> database_;
  std::unique_ptr<Storage> storage_;
};

inline const char* store_name(Store store) { return store == Store::Sqlite ? "Sqlite" : "Postgres"; }
inline std::string store_name_of(const ::testing::TestParamInfo<Store>& info) { return store_name(info.param); }

// A transport over a store: what the parameterised suites run on, every pair of the two.
struct WorldKind {
  Transport transport;
  Store store;
};

inline std::string world_name(const ::testing::TestParamInfo<WorldKind>& info) {
  return std::string(info.param.transport == Transport::InProcess ? "InProcess" : "Http") + store_name(info.param.store);
}

inline auto every_world() {
  return ::testing::Values(WorldKind{Transport::InProcess, Store::Sqlite}, WorldKind{Transport::Http, Store::Sqlite},
                           WorldKind{Transport::InProcess, Store::Postgres}, WorldKind{Transport::Http, Store::Postgres});
}

// A phone's HTTP client of the back-end on 127.0.0.1:`port`.
inline std::unique_ptr<HttpBackendClient> http_client_on(int port) {
  HttpBackendClientOptions options;
  options.port = port;
  return std::make_unique<HttpBackendClient>(options);
}

// What the room service records of a two-player race in room `room` that `winner` won: the
// record a report of that race is paid against. Returns the record's instance id.
// Each race ends an honest interval after the one recorded before it (the clock moves on).
inline std::string record_race(BackendCore& core, ManualClock& clock, const std::string& room, const std::string& a,
                               const std::string& b, const std::string& winner) {
  clock.advance(std::chrono::milliseconds(rules::kMinRaceSpacingMs));
  RaceRecord record;
  record.instance_id = to_hex(random_bytes(8));
  record.room_name = room;
  record.created_ms = clock.now_ms();
  // A race the room service saw run: both runners past the line at an honest pace, the loser
  // conceding.
  record.raced = true;
  for (const auto& id : {a, b}) {
    RaceRecord::Racer racer;
    racer.player_id = id;
    racer.spawned = true;
    racer.stream_records = 400;
    racer.furthest_z = 300;
    racer.past_line = true;
    record.racers.push_back(racer);
  }
  record.finish_calls = {{winner == a ? b : a, winner, clock.now_ms(), RaceRecord::Confirmation::Conceded}};
  core.record_race(record);
  return record.instance_id;
}

// One service: a fresh store, a manual clock, the core, and (for Http) a server on port 0.
class BackendWorld {
 public:
  explicit BackendWorld(Transport transport, std::string key = random_bytes(32), LobbyServicesLocator lobby = {})
      : BackendWorld(WorldKind{transport, Store::Sqlite}, std::move(key), std::move(lobby)) {}
  explicit BackendWorld(WorldKind kind, std::string key = random_bytes(32), LobbyServicesLocator lobby = {})
      : store_(kind.store), core_(store_.storage(), clock_, settings(std::move(key), std::move(lobby))) {
    if (kind.transport == Transport::Http) {
      http_ = std::make_unique<server::BackendHttpServer>(core_, server::HttpServerOptions{8, 5});
      port_ = http_->bind("127.0.0.1", 0);
      http_->start();
    }
  }

  std::unique_ptr<BackendClient> new_client() {
    if (!http_) return std::make_unique<InProcessBackendClient>(core_);
    return http_client_on(port_);
  }

  ManualClock& clock() { return clock_; }
  BackendCore& core() { return core_; }
  std::string record_race(const std::string& room, const std::string& a, const std::string& b,
                          const std::string& winner) {
    return testing::record_race(core_, clock_, room, a, b, winner);
  }
  Storage& storage() { return store_.storage(); }
  TestStore& store() { return store_; }
  int port() const { return port_; }

 private:
  static BackendSettings settings(std::string key, LobbyServicesLocator lobby) {
    BackendSettings s;
    s.ticket_key = std::move(key);
    s.lobby_services = std::move(lobby);
    return s;
  }

  ManualClock clock_;
  TestStore store_;
  BackendCore core_;
  std::unique_ptr<server::BackendHttpServer> http_;
  int port_ = 0;
};

// Makes one call and pumps until its answer arrives (or 10 s pass, which fails the test).
template <class T, class Call>
Result<T> wait_for(BackendClient& client, Call&& call) {
  std::optional<Result<T>> out;
  call([&](const T& value) { out.emplace(value); }, [&](const BackendError& error) { out.emplace(error); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!out && std::chrono::steady_clock::now() < deadline) {
    client.pump();
    if (!out) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!out) {
    ADD_FAILURE() << "no answer within 10 s";
    return BackendError{ErrorKind::Network, "test: no answer"};
  }
  return std::move(*out);
}

// A phone's view of the backend as plain function calls.
class Phone {
 public:
  explicit Phone(std::unique_ptr<BackendClient> client) : owned_(std::move(client)), client_(owned_.get()) {}
  // Drives a client owned elsewhere (a wrapper under test).
  explicit Phone(BackendClient& client) : client_(&client) {}

  BackendClient& client() { return *client_; }

  Result<LoginResult> login(const std::string& device, bool create) {
    return wait_for<LoginResult>(*client_, [&](auto ok, auto fail) { client_->login_with_device_id(device, create, ok, fail); });
  }
  // Logs in with a new account and gives it a display name; returns the player id.
  std::string sign_up(const std::string& device, const std::string& name = "") {
    auto r = login(device, true);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    if (!name.empty()) {
      auto n = set_name(name);
      EXPECT_TRUE(n.ok()) << (n.ok() ? "" : n.error().message);
    }
    return r.ok() ? r.value().player_id : std::string();
  }
  Result<PlayerProfile> profile() {
    return wait_for<PlayerProfile>(*client_, [&](auto ok, auto fail) { client_->get_player_profile(ok, fail); });
  }
  Result<PlayerProfile> set_name(const std::string& name) {
    return wait_for<PlayerProfile>(*client_, [&](auto ok, auto fail) { client_->update_display_name(name, ok, fail); });
  }
  Result<PlayerProfile> find(const std::string& name) {
    return wait_for<PlayerProfile>(*client_, [&](auto ok, auto fail) { client_->get_account_by_display_name(name, ok, fail); });
  }
  Result<UserData> user_data(std::vector<std::string> keys = {}) {
    return wait_for<UserData>(*client_, [&](auto ok, auto fail) { client_->get_user_data(keys, ok, fail); });
  }
  Result<Inventory> inventory() {
    return wait_for<Inventory>(*client_, [&](auto ok, auto fail) { client_->get_inventory(ok, fail); });
  }
  Result<Statistics> stats(std::vector<std::string> names = {}) {
    return wait_for<Statistics>(*client_, [&](auto ok, auto fail) { client_->get_statistics(names, ok, fail); });
  }
  Result<Leaderboard> top(const std::string& stat, int start, int max) {
    return wait_for<Leaderboard>(*client_, [&](auto ok, auto fail) { client_->get_leaderboard(stat, start, max, ok, fail); });
  }
  Result<Leaderboard> around(const std::string& stat, int max) {
    return wait_for<Leaderboard>(*client_, [&](auto ok, auto fail) { client_->get_leaderboard_around_player(stat, max, ok, fail); });
  }
  Result<FriendsList> friends() {
    return wait_for<FriendsList>(*client_, [&](auto ok, auto fail) { client_->get_friends_list(ok, fail); });
  }
  Result<nlohmann::json> call(const std::string& function, FunctionArgs args = {}) {
    auto r = wait_for<FunctionResult>(*client_, [&](auto ok, auto fail) { client_->execute_function(function, args, true, ok, fail); });
    if (!r) return r.error();
    EXPECT_EQ(r.value().function_name, function);
    return r.value().result;
  }

  std::int64_t coins() {
    auto r = inventory();
    if (!r) return -1;
    auto it = r.value().find("CO");
    return it == r.value().end() ? 0 : it->second;
  }
  std::int64_t stat(const std::string& name) {
    auto r = stats({name});
    if (!r) return -1;
    auto it = r.value().find(name);
    return it == r.value().end() ? -1 : it->second;
  }

 private:
  std::unique_ptr<BackendClient> owned_;
  BackendClient* client_;
};

// gtest printing of outcomes, so that a failed expectation shows the service's message.
template <class T>
std::string describe(const Result<T>& r) {
  return r.ok() ? std::string("ok") : std::string(error_kind_name(r.error().kind)) + ": " + r.error().message;
}

}  // namespace duelrun::backend::testing
