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
#include "server/backend/sqlite_storage.h"
#include "server/chat/chat_core.h"
#include "server/daemon/backend_http_server.h"
#include "server/daemon/chat_enet_server.h"
#include "server/daemon/daemon_log.h"
#include "server/daemon/http_race_record_sink.h"
#include "server/daemon/internal_routes.h"
#include "server/daemon/metrics_endpoint.h"
#include "server/daemon/request_recorder.h"
#include "server/daemon/room_enet_server.h"
#include "server/daemon/service_key.h"
#include "server/daemon/timed_storage.h"
#include "server/daemon/web_site.h"
#include "server/directory/memory_directory.h"
#include "server/directory/shard_contact.h"
#include "server/directory/shard_picker.h"
#include "server/directory_redis/redis_directory.h"
#include "server/metrics/metrics.h"
#include "server/redis/redis_address.h"
#include "server/room/room_core.h"
#include "server/tickets/session_tickets.h"
#include "server/tickets/ticket_key_file.h"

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
                                             const SharedClock& clock, const EnetHostOptions& enet,
                                             const std::function<void(std::string_view)>& log, const std::string& listen,
                                             int port, const std::string& advertised, directory::Directory* shared,
                                             directory::Service service,
                                             const std::function<std::string(std::size_t)>& websocket) {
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
                             service, directory::contact_text({address, websocket ? websocket(i) : std::string()}), 0});
    shard.core->attach_directory(shard.place.get());
  }
  return shards;
}

// Hands each shard's WebSocket upgrades from `server`'s fixed paths to the shard.
template <class Shards>
void serve_websocket(BackendHttpServer& server, std::string_view service, Shards& shards) {
  for (std::size_t i = 0; i < shards.size(); ++i)
    server.serve_websocket(websocket_path(service, i), shards[i].server->websocket_acceptor());
}

// The WebSocket endpoint phones are told for shard `i`: under --public-url, else a path on the
// back-end's origin when this daemon serves it (`relative`), else a ws:// URL of the listener
// that serves it (its own, or the back-end's port). What other daemons read is never relative.
std::string websocket_endpoint(const DaemonOptions& options, const std::string& advertised, int ws_port,
                               int http_port, std::string_view service, std::size_t i, bool relative) {
  const std::string path = websocket_path(service, i);
  if (!options.public_url.empty()) {
    const bool tls = options.public_url.rfind("https://", 0) == 0;
    return (tls ? "wss://" : "ws://") + options.public_url.substr(tls ? 8 : 7) + path;
  }
  if (options.run_backend && relative) return path;
  const int port = ws_port > 0 ? ws_port : http_port;
  if (port > 0) return "ws://" + backend::host_port_text(advertised, port) + path;
  return {};
}

template <class Shards>
nlohmann::json ports_of(const Shards& shards) {
  nlohmann::json ports = nlohmann::json::array();
  for (const auto& s : shards) ports.push_back(s.port);
  return ports;
}

// Where phones find the room and chat services, asked at every login and reconnect from any HTTP
// thread. With a directory: the least-loaded shards of each service (of any daemon), or the last
// ones it named while it is out of reach; without one, or before it names any: this daemon's
// first shards. The back-end is made before the shards are bound, so both are handed in after,
// and before the HTTP server answers anyone; nothing is named until a room and a chat service are.
class LobbyLocator {
 public:
  void use_own(backend::LobbyServices own) { own_ = std::move(own); }
  void use_directory(directory::Directory& shared) {
    room_picker_ = std::make_unique<directory::ShardPicker>(shared, directory::Service::Room);
    chat_picker_ = std::make_unique<directory::ShardPicker>(shared, directory::Service::Chat);
  }

  std::optional<backend::LobbyServices> locate() {
    backend::LobbyServices answer = own_.value_or(backend::LobbyServices{});
    if (room_picker_ && chat_picker_) {
      const auto room = room_picker_->pick();
      const auto chat = chat_picker_->pick();
      const std::lock_guard lock(named_mutex_);
      if (room.value) {
        auto contact = directory::parse_contact(room.value->address);
        named_.room = std::move(contact.enet);
        named_.room_websocket = std::move(contact.websocket);
      }
      if (chat.value) {
        auto contact = directory::parse_contact(chat.value->address);
        named_.chat = std::move(contact.enet);
        named_.chat_websocket = std::move(contact.websocket);
      }
      if (!named_.room.empty()) {
        answer.room = named_.room;
        answer.room_websocket = named_.room_websocket;
      }
      if (!named_.chat.empty()) {
        answer.chat = named_.chat;
        answer.chat_websocket = named_.chat_websocket;
      }
    }
    if (answer.room.empty() || answer.chat.empty()) return std::nullopt;
    return answer;
  }

 private:
  std::optional<backend::LobbyServices> own_;
  std::unique_ptr<directory::ShardPicker> room_picker_, chat_picker_;
  std::mutex named_mutex_;
  backend::LobbyServices named_;  // the last shards the directory named, per service
};

// Everything one daemon process runs, made step by step in the order of the members; they go
// in reverse, so the servers stop before the cores and the cores before the storage they use.
class Daemon {
 public:
  Daemon(const DaemonOptions& options, DaemonLog& log) : options_(options), log_(log) {}

  // Reads the keys and opens the store (files made owner-only), the back-end core, the
  // directory and where race records go.
  void open() {
    const mode_t old_mask = umask(077);  // the database and keys are the players' data: owner only
    if (!options_.data_dir.empty()) prepare_data_dir(options_.data_dir);
    const auto ticket_key_file =
        options_.ticket_key_file.empty() ? options_.data_dir / backend::kTicketKeyFileName : options_.ticket_key_file;
    ticket_key_ = backend::load_or_create_ticket_key(ticket_key_file);
    if (!options_.service_key_file.empty()) service_key_ = load_service_key(options_.service_key_file);
    verifier_ = std::make_unique<ServiceRequestVerifier>(service_key_);
    if (options_.run_backend) open_store();
    umask(old_mask);
    // Room and chat connections present the back-end's session tickets: same key, same lifetime.
    tickets_ = std::make_unique<backend::SessionTickets>(ticket_key_, backend::BackendSettings{}.ticket_lifetime);
    if (options_.run_backend) open_backend();
    admission_.max_unadmitted_per_address = static_cast<std::size_t>(options_.pending_peers_per_address);
    admission_.ticket_wait = std::chrono::milliseconds(options_.ticket_wait_ms);
    admission_.trusted_proxies = options_.trusted_proxies;
    admission_.web_origins = options_.web_origins;
    admission_.ticket_reserve = static_cast<std::size_t>(options_.peer_reserve);
    open_directory();
    open_race_records();
  }

  // Binds every listener: the back-end's HTTP port, the metrics port, every shard's UDP port.
  void bind() {
    if (core_) bind_backend();
    if (!options_.metrics_host.empty()) bind_metrics();
    if (serves_websocket() && options_.ws_port >= 0) bind_websocket();
    bind_realtime();
    for (BackendHttpServer* server : {http_.get(), ws_http_.get()}) {
      if (server == nullptr || !serves_websocket()) continue;
      serve_websocket(*server, "room", room_shards_);
      serve_websocket(*server, "chat", chat_shards_);
    }
  }

  // Starts serving; prints the ready line on stdout.
  void start() {
    for (auto& s : room_shards_) s.server->start();
    for (auto& s : chat_shards_) s.server->start();
    if (http_) http_->start();
    if (ws_http_) ws_http_->start();
    if (metrics_http_) metrics_http_->start();
    announce();
  }

  // Refuses new rooms, lets the races under way end and be reported until `deadline`, then
  // refuses new connections, answers the requests in flight and closes every connection. The
  // chat keeps its peers while a room here is open (racers leave a race that loses its chat), and
  // the back-end keeps serving until the rooms are done, so that both racers' reports count.
  void drain(std::chrono::steady_clock::time_point deadline) {
    for (auto& s : room_shards_) s.server->start_draining(deadline);
    for (auto& s : chat_shards_) s.server->start_draining(deadline);
    for (auto& s : room_shards_) s.server->finish_draining();
    if (http_) {
      if (const int cut = http_->drain(deadline); cut > 0)
        warn("drain time over: closing " + std::to_string(cut) + " HTTP connections with requests unanswered");
    }
    if (ws_http_) ws_http_->drain(deadline);
    for (auto& s : chat_shards_) s.server->finish_draining();
    for (auto& s : chat_shards_) s.server->stop();
    for (auto& s : room_shards_) s.server->stop();
    if (http_) http_->stop();
    if (ws_http_) ws_http_->stop();
    if (metrics_http_) metrics_http_->stop();
  }

 private:
  void warn(std::string_view text) const { log_.write(LogLevel::Warn, text); }
  // The room and chat shards take WebSocket peers on the back-end's port, or on --ws-port.
  bool serves_websocket() const {
    return (options_.run_room || options_.run_chat) && (options_.run_backend || options_.ws_port >= 0);
  }
  void info(std::string_view text) const { log_.write(LogLevel::Info, text); }
  // What the services report on their own is worth an operator's look; requests are info.
  std::function<void(std::string_view)> service_log() const {
    return [&log = log_](std::string_view text) { log.write(LogLevel::Warn, text); };
  }

  void open_store() {
    if (options_.store == "sqlite") {
      store_ = std::make_unique<backend::SqliteStorage>(options_.data_dir / backend::kSqliteFileName);
      store_description_ = "data in " + options_.data_dir.string();
    } else {
      // One connection per HTTP thread (each has at most one call in the store at a time), and one
      // per room shard of this process for its race records, so that they never wait behind the phones.
      const int room_shards = options_.run_room ? options_.room_shards : 0;
      store_ = std::make_unique<backend::PostgresStorage>(
          backend::PostgresStorageOptions{options_.store, resolved_http_threads(options_) + room_shards});
      store_description_ = "PostgreSQL " + backend::describe_postgres_target(options_.store).description;
    }
    storage_ = std::make_unique<TimedStorage>(*store_, registry_);
  }

  void open_backend() {
    backend::BackendSettings settings;
    settings.ticket_key = ticket_key_;
    settings.current_version = options_.current_version;
    settings.log = service_log();
    settings.lobby_services = [this](std::string_view) { return lobby_.locate(); };
    settings.on_race_not_counted = [this](std::string_view player_id, std::string_view reason) {
      registry_.counter("duelrun_race_reports_not_counted_total", "Race reports that paid nobody anything, by reason",
                        {{"reason", std::string(reason)}})
          .add();
      info("race report not counted: player " + std::string(player_id) + ", " + std::string(reason));
    };
    core_ = std::make_unique<backend::BackendCore>(*storage_, clock_, std::move(settings));
  }

  // Several shards, or several daemons, find each other's rooms and users through a directory.
  void open_directory() {
    if (!options_.redis_url.empty()) {
      const auto redis = redis::parse_redis_url(options_.redis_url);
      if (!redis.address) throw std::runtime_error("--redis: " + redis.error);
      directory::RedisDirectoryOptions redis_options;
      redis_options.address = *redis.address;
      shared_ = std::make_unique<directory::RedisDirectory>(std::move(redis_options));
      info("the directory is in Redis at " + redis.address->url());
    } else if ((options_.run_room && options_.room_shards > 1) || (options_.run_chat && options_.chat_shards > 1)) {
      shared_ = std::make_unique<directory::MemoryDirectory>(clock_, std::chrono::milliseconds(3000));
    }
    if (shared_) lobby_.use_directory(*shared_);
  }

  // Races pay only against what the room service saw: its records go to the back-end, in this
  // process or over its internal route.
  void open_race_records() {
    records_ = core_.get();
    if (!options_.run_room || options_.run_backend) return;
    const auto url = parse_backend_url(options_.backend_url);
    if (!url) throw std::runtime_error("--backend needs http://HOST:PORT, not " + options_.backend_url);
    // A key the back-end does not take would cost every race's pay, silently: find out now.
    check_service_key(*url, service_key_, std::chrono::seconds(15));
    info("the back-end at " + options_.backend_url + " takes this daemon's service key");
    remote_records_ = std::make_unique<HttpRaceRecordSink>(*url, service_key_, service_log(), &registry_);
    records_ = remote_records_.get();
  }

  void bind_backend() {
    recorder_ = std::make_unique<RequestRecorder>(registry_, backend_route_paths(), &log_,
                                                  [this](std::string_view ticket) {
                                                    auto player = tickets_->verify(ticket, clock_.now_ms());
                                                    return player ? std::move(player).value() : std::string();
                                                  });
    HttpServerOptions http_options = options_.http;
    http_options.worker_threads = resolved_http_threads(options_);
    http_options.log = service_log();
    http_options.observer = recorder_.get();
    site_ = std::make_unique<WebSite>(options_.web_dir);
    if (site_->built()) info("serving the browser build in " + options_.web_dir.string() + " at /");
    http_options.admission = admission_;
    http_ = std::make_unique<BackendHttpServer>(
        [this](const HttpRequestView& request) {
          // With a metrics listener of its own, the public port keeps the figures to itself.
          if (options_.metrics_host.empty()) {
            if (auto reply = answer_metrics_request(registry_, request)) return *std::move(reply);
          }
          if (is_internal_route(request.target)) return answer_internal_request(*core_, *verifier_, request, clock_.now_ms());
          if (auto reply = site_->answer(request)) return *std::move(reply);
          return answer_backend_request(*core_, request);
        },
        std::move(http_options));
    backend_port_ = http_->bind(options_.listen, options_.backend_port);
  }

  void bind_metrics() {
    HttpServerOptions metrics_options(1, 5);
    metrics_options.log = service_log();
    metrics_http_ = std::make_unique<BackendHttpServer>(metrics_only_handler(registry_), std::move(metrics_options));
    metrics_port_ = metrics_http_->bind(options_.metrics_host, options_.metrics_port);
  }

  // A daemon without the back-end serves its WebSocket endpoints on a listener of their own.
  void bind_websocket() {
    HttpServerOptions ws_options = options_.http;
    ws_options.log = service_log();
    ws_options.admission = admission_;
    ws_http_ = std::make_unique<BackendHttpServer>(
        [](const HttpRequestView&) { return error_reply({backend::ErrorKind::NotFound, "Not found"}); }, std::move(ws_options));
    ws_port_ = ws_http_->bind(options_.listen, options_.ws_port);
  }

  std::string endpoint(std::string_view service, std::size_t i, bool relative) const {
    return websocket_endpoint(options_, advertised_host(options_), ws_port_, backend_port_, service, i, relative);
  }
  template <class Shards>
  nlohmann::json endpoints(std::string_view service, const Shards& shards) const {
    nlohmann::json out = nlohmann::json::array();
    for (std::size_t i = 0; i < shards.size(); ++i) out.push_back(endpoint(service, i, true));
    return out;
  }

  void bind_realtime() {
    EnetHostOptions enet;
    enet.metrics = &registry_;
    enet.admission = admission_;
    enet.max_peers = static_cast<std::size_t>(options_.max_peers);
    if (serves_websocket()) enet.websocket = WebSocketOptions{};
    const std::string advertised = advertised_host(options_);  // where phones reach the shards
    // What the directory tells other daemons of a shard's WebSocket endpoint: an absolute URL.
    const auto shared_endpoint = [this](std::string_view service) -> std::function<std::string(std::size_t)> {
      if (!serves_websocket()) return {};
      return [this, service](std::size_t i) { return endpoint(service, i, false); };
    };
    if (options_.run_room) {
      room::RoomCoreSettings settings;
      settings.log = service_log();
      settings.race_records = records_;
      auto& fail_open = registry_.counter("duelrun_room_user_places_unknown_total",
                                          "Joins whose user's rooms on other shards were unknown (the directory out of "
                                          "reach), counted on the shard alone");
      settings.on_places_unknown = [&fail_open] { fail_open.add(); };
      room_shards_ = bind_shards<room::RoomCore, RoomEnetServer>(options_.room_shards, settings, *tickets_, clock_, enet,
                                                                 service_log(), options_.listen, options_.room_port,
                                                                 advertised, shared_.get(), directory::Service::Room,
                                                                 shared_endpoint("room"));
    }
    if (options_.run_chat) {
      // Racers leave their race when they lose the chat: a drain keeps it while a room here is open.
      enet.drain_waits_for = [this] {
        for (const auto& shard : room_shards_) {
          if (shard.server->rooms_open() > 0) return true;
        }
        return false;
      };
      chat::ChatCoreSettings settings;
      settings.log = service_log();
      chat_shards_ = bind_shards<chat::ChatCore, ChatEnetServer>(options_.chat_shards, settings, *tickets_, clock_, enet,
                                                                 service_log(), options_.listen, options_.chat_port,
                                                                 advertised, shared_.get(), directory::Service::Chat,
                                                                 shared_endpoint("chat"));
    }
    if (!room_shards_.empty() && !chat_shards_.empty()) {
      lobby_.use_own({backend::host_port_text(advertised, room_shards_.front().port),
                      backend::host_port_text(advertised, chat_shards_.front().port),
                      serves_websocket() ? endpoint("room", 0, true) : std::string(),
                      serves_websocket() ? endpoint("chat", 0, true) : std::string()});
    }
  }

  // The ready line on stdout and where everything listens in the log.
  void announce() {
    nlohmann::json ready{{"listen", options_.listen}};
    std::string where;
    if (http_) {
      ready["backend_port"] = backend_port_;
      where += "back-end on http://" + backend::host_port_text(options_.listen, backend_port_) + " with " +
               store_description_;
    }
    if (!room_shards_.empty()) {
      ready["room_port"] = room_shards_.front().port;
      ready["room_ports"] = ports_of(room_shards_);
      where += (where.empty() ? "" : "; ") + std::string("rooms on UDP ") + ports_of(room_shards_).dump();
    }
    if (!chat_shards_.empty()) {
      ready["chat_port"] = chat_shards_.front().port;
      ready["chat_ports"] = ports_of(chat_shards_);
      where += (where.empty() ? "" : "; ") + std::string("chat on UDP ") + ports_of(chat_shards_).dump();
    }
    if (metrics_http_) ready["metrics_port"] = metrics_port_;
    if (ws_http_) ready["ws_port"] = ws_port_;
    if (serves_websocket()) {
      if (!room_shards_.empty()) ready["room_websocket"] = endpoints("room", room_shards_);
      if (!chat_shards_.empty()) ready["chat_websocket"] = endpoints("chat", chat_shards_);
      where += "; WebSocket on " + std::string(ws_http_ ? "port " + std::to_string(ws_port_) : "the back-end's port");
    }
    info("listening: " + where);
    std::printf("%s\n", ready.dump().c_str());
    std::fflush(stdout);
  }

  const DaemonOptions& options_;
  DaemonLog& log_;
  metrics::Registry registry_;
  SystemClock clock_;
  std::string ticket_key_;
  std::string service_key_;
  std::unique_ptr<ServiceRequestVerifier> verifier_;
  std::unique_ptr<backend::SessionTickets> tickets_;
  std::unique_ptr<backend::Storage> store_;
  std::unique_ptr<TimedStorage> storage_;
  std::string store_description_;
  std::unique_ptr<directory::Directory> shared_;
  LobbyLocator lobby_;  // its pickers read shared_
  std::unique_ptr<backend::BackendCore> core_;  // asks lobby_
  std::unique_ptr<HttpRaceRecordSink> remote_records_;
  backend::RaceRecordSink* records_ = nullptr;
  std::unique_ptr<RequestRecorder> recorder_;
  std::unique_ptr<WebSite> site_;
  std::unique_ptr<BackendHttpServer> http_;
  int backend_port_ = 0;
  std::unique_ptr<BackendHttpServer> metrics_http_;
  int metrics_port_ = -1;
  AdmissionPolicy admission_;  // the room and chat shards', over ENet and WebSocket alike
  std::unique_ptr<BackendHttpServer> ws_http_;
  int ws_port_ = -1;
  std::vector<Shard<room::RoomCore, RoomEnetServer>> room_shards_;
  std::vector<Shard<chat::ChatCore, ChatEnetServer>> chat_shards_;
};

// Blocked before any thread starts, so every thread inherits the mask and only sigwait sees them.
sigset_t block_stop_signals() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return stop_signals;
}

}  // namespace

int run_daemon(const DaemonOptions& options) {
  const sigset_t stop_signals = block_stop_signals();
  raise_descriptor_limit();
  DaemonLog log(STDERR_FILENO, options.log_level, "duelrun-server: ");
  try {
    Daemon daemon(options, log);
    daemon.open();
    daemon.bind();
    daemon.start();

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    log.write(LogLevel::Info, std::string("draining on ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM") +
                                  " for at most " + std::to_string(options.drain_seconds) + " s");
    daemon.drain(std::chrono::steady_clock::now() + std::chrono::seconds(options.drain_seconds));
    log.write(LogLevel::Info, "stopped");
    return 0;
  } catch (const std::exception& e) {
    log.write(LogLevel::Error, std::string("cannot start: ") + e.what());
    return 1;
  }
}

}  // namespace duelrun::server
