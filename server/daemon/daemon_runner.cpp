// The daemon's lifetime: signals, data directory, key, storage, core, HTTP server.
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
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "protocol/clock.h"
#include "server/backend/backend_core.h"
#include "server/backend/postgres_storage.h"
#include "server/backend/session_tickets.h"
#include "server/backend/sqlite_storage.h"
#include "server/backend/ticket_key_file.h"
#include "server/chat/chat_core.h"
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
  const auto log_line = [&log](std::string_view text) { log.write(LogLevel::Warn, text); };
  const auto info = [&log](std::string_view text) { log.write(LogLevel::Info, text); };
  metrics::Registry registry;
  try {
    const mode_t old_mask = umask(077);  // the database and key are the players' data: owner only
    if (!options.data_dir.empty()) prepare_data_dir(options.data_dir);
    backend::BackendSettings settings;
    settings.ticket_key = backend::load_or_create_ticket_key(
        options.ticket_key_file.empty() ? options.data_dir / "ticket-signing.key" : options.ticket_key_file);
    settings.current_version = options.current_version;
    settings.log = log_line;
    std::unique_ptr<backend::Storage> store;
    std::string store_description;
    if (options.store == "sqlite") {
      store = std::make_unique<backend::SqliteStorage>(options.data_dir / "backend.sqlite3");
      store_description = "data in " + options.data_dir.string();
    } else {
      // One connection per HTTP thread (each has at most one call in the store at a time), and
      // one for the room service's race records, so that they never wait behind the phones.
      store = std::make_unique<backend::PostgresStorage>(
          backend::PostgresStorageOptions{options.store, options.http.worker_threads + 1});
      store_description = "PostgreSQL " + backend::describe_postgres_target(options.store).description;
    }
    TimedStorage storage(*store, registry);
    umask(old_mask);
    backend::SystemClock clock;
    // Room and chat connections present the back-end's session tickets: same key, same lifetime.
    const backend::SessionTickets tickets(settings.ticket_key, settings.ticket_lifetime);
    backend::BackendCore core(storage, clock, std::move(settings));
    room::RoomCoreSettings room_settings;
    room_settings.log = log_line;
    room_settings.race_records = &core;  // races pay only against what the room service saw
    room::RoomCore room_core(tickets, clock, std::move(room_settings));
    chat::ChatCoreSettings chat_settings;
    chat_settings.log = log_line;
    chat::ChatCore chat_core(tickets, clock, std::move(chat_settings));

    RequestRecorder recorder(registry, backend_route_paths(), &log, [&tickets, &clock](std::string_view ticket) {
      auto player = tickets.verify(ticket, clock.now_ms());
      return player ? std::move(player).value() : std::string();
    });
    HttpServerOptions http_options = options.http;
    http_options.log = log_line;
    http_options.observer = &recorder;
    BackendHttpServer http(
        [&core, &registry](const HttpRequestView& request) {
          if (auto reply = answer_metrics_request(registry, request)) return *std::move(reply);
          return answer_backend_request(core, request);
        },
        std::move(http_options));
    const int port = http.bind(options.listen, options.backend_port);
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
    RoomEnetServer room_server(room_core, log_line, enet_options);
    const int room_port = room_server.bind(options.listen, options.room_port);
    ChatEnetServer chat_server(chat_core, log_line, enet_options);
    const int chat_port = chat_server.bind(options.listen, options.chat_port);
    http.start();
    room_server.start();
    chat_server.start();
    if (metrics_http) metrics_http->start();
    info("back-end listening on http://" + options.listen + ":" + std::to_string(port) + " with " +
             store_description + "; rooms on UDP " + std::to_string(room_port) + ", chat on UDP " +
             std::to_string(chat_port));
    nlohmann::json ready{
        {"listen", options.listen}, {"backend_port", port}, {"room_port", room_port}, {"chat_port", chat_port}};
    if (metrics_http) ready["metrics_port"] = metrics_port;
    std::printf("%s\n", ready.dump().c_str());
    std::fflush(stdout);

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    info(std::string("draining on ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM") + " for at most " +
         std::to_string(options.drain_seconds) + " s");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.drain_seconds);
    room_server.start_draining(deadline);
    chat_server.start_draining(deadline);
    if (const int cut = http.drain(deadline); cut > 0)
      log_line("drain time over: closing " + std::to_string(cut) + " HTTP connections with requests unanswered");
    room_server.finish_draining();
    chat_server.finish_draining();
    chat_server.stop();
    room_server.stop();
    http.stop();
    if (metrics_http) metrics_http->stop();
    info("stopped");
    return 0;
  } catch (const std::exception& e) {
    log.write(LogLevel::Error, std::string("cannot start: ") + e.what());
    return 1;
  }
}

}  // namespace duelrun::server
