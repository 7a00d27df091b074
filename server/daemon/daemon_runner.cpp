// The daemon's lifetime: signals, data directory, keys, storage, the services it runs and their shards.
// Stop signals are taken with sigwait on the main thread, so no handler touches shared state.
// A stop drains every service within --drain-seconds before the process exits 0.
#include "server/daemon/daemon_runner.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/backend/wire_format.h"
#include "protocol/clock.h"
#include "server/backend/backend_core.h"
#include "server/backend/postgres_storage.h"
#include "server/backend/session_tickets.h"
#include "server/backend/sqlite_storage.h"
#include "server/backend/ticket_key_file.h"
#include "server/chat/chat_core.h"
#include "server/daemon/http_race_record_sink.h"
#include "server/daemon/internal_routes.h"
#include "server/daemon/service_key.h"
#include "server/directory/memory_directory.h"
#include "server/directory/shard_picker.h"
#include "server/directory_redis/redis_directory.h"
#include "server/redis/redis_address.h"
#include "server/daemon/backend_http_server.h"
#include "server/daemon/chat_enet_server.h"
#include "server/daemon/daemon_log.h"
#include "server/daemon/metrics_endpoint.h"
#include "server/daemon/request_recorder.h"
#include "server/daemon/room_enet_server.h"
#include "server/daemon/timed_storage.h"
#include "server/metrics/metrics.h"
#include "server/room/room_core.h"

namespace duelrun::server {
namespace {

// Every HTTP connection is a descriptor: take all the hard limit allows, not the shell's soft 1024.
void raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

void prepare_data_dir(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  if (!std::filesystem::is_directory(dir)) throw std::runtime_error(dir.string() + " is not a directory");
}

// One shard of a real-time service: its core, its place in the directory (when it has one) and
// its ENet host, which is destroyed first.
template <class Core, class Server>
struct Shard {
  std::unique_ptr<Core> core;
  std::unique_ptr<directory::ShardDirectory> place;
  std::unique_ptr<Server> server;
  int port = 0;
};

// Binds `count` shards of a service (shard 0 on `port`, the others on free ports) and, with a
// directory, registers each under "SERVICE/N/HOST:PORT" (shard N): ids in order hold the first
// shard of every daemon before the second of any, so the lobby's picker, which breaks ties by id,
// spreads phones over the daemons. Each shard's metrics carry its number.
template <class Core, class Server, class Settings>
std::vector<Shard<Core, Server>> bind_shards(int count, const Settings& settings, const backend::SessionTickets& tickets,
                                             const backend::Clock& clock, const EnetHostOptions& enet,
                                             const std::function<void(std::string_view)>& log, const std::string& listen,
                                             int port, const std::string& advertised, directory::Directory* shared,
                                             directory::Service service) {
  std::vector<Shard<Core, Server>> shards(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < shards.size(); ++i) {
    auto& shard = shards[i];
    EnetHostOptions options = enet;
    if (count > 1) options.metric_labels.emplace_back("shard", std::to_string(i));
    shard.core = std::make_unique<Core>(tickets, clock, settings);
    shard.server = std::make_unique<Server>(*shard.core, log, options);
    shard.port = shard.server->bind(listen, i == 0 ? port : 0);
    if (shared == nullptr) continue;
    const std::string address = backend::host_port_text(advertised, shard.port);
    shard.place = shared->register_shard(
        directory::ShardInfo{std::string(directory::service_name(service)) + "/" + std::to_string(i) + "/" + address,
                             service, address, 0});
    shard.core->attach_directory(shard.place.get());
  }
  return shards;
}

template <class Shards>
nlohmann::json ports_of(const Shards& shards) {
  nlohmann::json ports = nlohmann::json::array();
  for (const auto& s : shards) ports.push_back(s.port);
  return ports;
}

}  // namespace

int run_daemon(const DaemonOptions& options) {
  // Blocked before any thread starts, so every thread inherits the mask and only sigwait sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  raise_descriptor_limit();

  DaemonLog log(STDERR_FILENO, options.log_level, "duelrun-server: ");
  // What the services report on their own is worth an operator's look; requests are info.
  const std::function<void(std::string_view)> log_line = [&log](std::string_view text) { log.write(LogLevel::Warn, text); };
  const auto info = [&log](std::string_view text) { log.write(LogLevel::Info, text); };
  metrics::Registry registry;
  try {
    const mode_t old_mask = umask(077);  // the database and keys are the players' data: owner only
    if (!options.data_dir.empty()) prepare_data_dir(options.data_dir);
    const auto ticket_key_file =
        options.ticket_key_file.empty() ? options.data_dir / "ticket-signing.key" : options.ticket_key_file;
    // Where phones find the room and chat services, asked at every login and reconnect. With a
    // directory: the least-loaded shards of each service (of any daemon), or the last ones it
    // named while it is out of reach; without one, or before it names any: this daemon's first
    // shards. Filled once they are bound, before the HTTP server answers anyone; nothing when
    // neither names a room and a chat service.
    std::optional<backend::LobbyServices> lobby;
    std::unique_ptr<directory::ShardPicker> room_picker, chat_picker;
    std::mutex named_mutex;
    backend::LobbyServices named;  // the last shards the directory named, per service
    backend::BackendSettings settings;
    settings.lobby_services = [&](std::string_view) -> std::optional<backend::LobbyServices> {
      backend::LobbyServices answer = lobby.value_or(backend::LobbyServices{});
      if (room_picker && chat_picker) {
        const auto room = room_picker->pick();
        const auto chat = chat_picker->pick();
        const std::lock_guard lock(named_mutex);
        if (room.value) named.room = room.value->address;
        if (chat.value) named.chat = chat.value->address;
        if (!named.room.empty()) answer.room = named.room;
        if (!named.chat.empty()) answer.chat = named.chat;
      }
      if (answer.room.empty() || answer.chat.empty()) return std::nullopt;
      return answer;
    };
    settings.ticket_key = backend::load_or_create_ticket_key(ticket_key_file);
    settings.current_version = options.current_version;
    settings.log = log_line;
    const std::string service_key =
        options.service_key_file.empty() ? std::string() : load_service_key(options.service_key_file);
    std::unique_ptr<backend::Storage> store;
    std::unique_ptr<TimedStorage> storage;
    std::string store_description;
    if (options.run_backend && options.store == "sqlite") {
      store = std::make_unique<backend::SqliteStorage>(options.data_dir / "backend.sqlite3");
      store_description = "data in " + options.data_dir.string();
    } else if (options.run_backend) {
      // One connection per HTTP thread (each has at most one call in the store at a time), and one
      // per room shard of this process for its race records, so that they never wait behind the phones.
      const int room_shards = options.run_room ? options.room_shards : 0;
      store = std::make_unique<backend::PostgresStorage>(
          backend::PostgresStorageOptions{options.store, options.http.worker_threads + room_shards});
      store_description = "PostgreSQL " + backend::describe_postgres_target(options.store).description;
    }
    if (store) storage = std::make_unique<TimedStorage>(*store, registry);
    umask(old_mask);
    backend::SystemClock clock;
    // Room and chat connections present the back-end's session tickets: same key, same lifetime.
    const backend::SessionTickets tickets(settings.ticket_key, settings.ticket_lifetime);
    std::unique_ptr<backend::BackendCore> core;
    if (options.run_backend) core = std::make_unique<backend::BackendCore>(*storage, clock, std::move(settings));

    // Several shards, or several daemons, find each other's rooms and users through a directory.
    std::unique_ptr<directory::Directory> shared;
    if (!options.redis_url.empty()) {
      const auto redis = redis::parse_redis_url(options.redis_url);
      if (!redis.address) throw std::runtime_error("--redis: " + redis.error);
      directory::RedisDirectoryOptions redis_options;
      redis_options.address = *redis.address;
      shared = std::make_unique<directory::RedisDirectory>(std::move(redis_options));
      info("the directory is in Redis at " + redis.address->url());
    } else if ((options.run_room && options.room_shards > 1) || (options.run_chat && options.chat_shards > 1)) {
      shared = std::make_unique<directory::MemoryDirectory>(clock, std::chrono::milliseconds(3000));
    }
    // Where phones reach the shards.
    const std::string advertised = advertised_host(options);

    // Races pay only against what the room service saw: its records go to the back-end, in this
    // process or over its internal route.
    std::unique_ptr<HttpRaceRecordSink> remote_records;
    backend::RaceRecordSink* records = core.get();
    if (options.run_room && !options.run_backend) {
      const auto url = parse_backend_url(options.backend_url);
      if (!url) throw std::runtime_error("--backend needs http://HOST:PORT, not " + options.backend_url);
      remote_records = std::make_unique<HttpRaceRecordSink>(*url, service_key, log_line);
      records = remote_records.get();
    }

    std::unique_ptr<RequestRecorder> recorder;
    std::unique_ptr<BackendHttpServer> http;
    int port = 0;
    if (core) {
      recorder = std::make_unique<RequestRecorder>(registry, backend_route_paths(), &log,
                                                   [&tickets, &clock](std::string_view ticket) {
                                                     auto player = tickets.verify(ticket, clock.now_ms());
                                                     return player ? std::move(player).value() : std::string();
                                                   });
      HttpServerOptions http_options = options.http;
      http_options.log = log_line;
      http_options.observer = recorder.get();
      http = std::make_unique<BackendHttpServer>(
          [&core, &registry, &service_key](const HttpRequestView& request) {
            if (auto reply = answer_metrics_request(registry, request)) return *std::move(reply);
            if (is_internal_route(request.target)) return answer_internal_request(*core, service_key, request);
            return answer_backend_request(*core, request);
          },
          std::move(http_options));
      port = http->bind(options.listen, options.backend_port);
    }
    std::optional<BackendHttpServer> metrics_http;
    int metrics_port = -1;
    if (!options.metrics_host.empty()) {
      HttpServerOptions metrics_options(1, 5);
      metrics_options.log = log_line;
      metrics_http.emplace(metrics_only_handler(registry), std::move(metrics_options));
      metrics_port = metrics_http->bind(options.metrics_host, options.metrics_port);
    }
    EnetHostOptions enet_options;
    enet_options.metrics = &registry;
    enet_options.max_unadmitted_per_address = static_cast<std::size_t>(options.pending_peers_per_address);
    enet_options.admission_timeout = std::chrono::milliseconds(options.ticket_wait_ms);
    room::RoomCoreSettings room_settings;
    room_settings.log = log_line;
    room_settings.race_records = records;
    chat::ChatCoreSettings chat_settings;
    chat_settings.log = log_line;
    std::vector<Shard<room::RoomCore, RoomEnetServer>> room_shards;
    std::vector<Shard<chat::ChatCore, ChatEnetServer>> chat_shards;
    if (options.run_room) {
      room_shards = bind_shards<room::RoomCore, RoomEnetServer>(
          options.room_shards, room_settings, tickets, clock, enet_options, log_line, options.listen, options.room_port,
          advertised, shared.get(), directory::Service::Room);
    }
    if (options.run_chat) {
      chat_shards = bind_shards<chat::ChatCore, ChatEnetServer>(
          options.chat_shards, chat_settings, tickets, clock, enet_options, log_line, options.listen, options.chat_port,
          advertised, shared.get(), directory::Service::Chat);
    }
    if (!room_shards.empty() && !chat_shards.empty()) {
      lobby = backend::LobbyServices{backend::host_port_text(advertised, room_shards.front().port),
                                     backend::host_port_text(advertised, chat_shards.front().port)};
    }
    if (shared) {
      room_picker = std::make_unique<directory::ShardPicker>(*shared, directory::Service::Room);
      chat_picker = std::make_unique<directory::ShardPicker>(*shared, directory::Service::Chat);
    }
    if (http) http->start();
    for (auto& s : room_shards) s.server->start();
    for (auto& s : chat_shards) s.server->start();
    if (metrics_http) metrics_http->start();

    nlohmann::json ready{{"listen", options.listen}};
    std::string where;
    if (http) {
      ready["backend_port"] = port;
      where += "back-end on http://" + options.listen + ":" + std::to_string(port) + " with " + store_description;
    }
    if (!room_shards.empty()) {
      ready["room_port"] = room_shards.front().port;
      ready["room_ports"] = ports_of(room_shards);
      where += (where.empty() ? "" : "; ") + std::string("rooms on UDP ") + ports_of(room_shards).dump();
    }
    if (!chat_shards.empty()) {
      ready["chat_port"] = chat_shards.front().port;
      ready["chat_ports"] = ports_of(chat_shards);
      where += (where.empty() ? "" : "; ") + std::string("chat on UDP ") + ports_of(chat_shards).dump();
    }
    if (metrics_http) ready["metrics_port"] = metrics_port;
    info("listening: " + where);
    std::printf("%s\n", ready.dump().c_str());
    std::fflush(stdout);

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    info(std::string("draining on ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM") + " for at most " +
         std::to_string(options.drain_seconds) + " s");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.drain_seconds);
    for (auto& s : room_shards) s.server->start_draining(deadline);
    for (auto& s : chat_shards) s.server->start_draining(deadline);
    if (http) {
      if (const int cut = http->drain(deadline); cut > 0)
        log_line("drain time over: closing " + std::to_string(cut) + " HTTP connections with requests unanswered");
    }
    for (auto& s : room_shards) s.server->finish_draining();
    for (auto& s : chat_shards) s.server->finish_draining();
    for (auto& s : chat_shards) s.server->stop();
    for (auto& s : room_shards) s.server->stop();
    if (http) http->stop();
    if (metrics_http) metrics_http->stop();
    info("stopped");
    return 0;
  } catch (const std::exception& e) {
    log.write(LogLevel::Error, std::string("cannot start: ") + e.what());
    return 1;
  }
}

}  // namespace duelrun::server
