// The daemon's lifetime: signals, data directory, key, storage, core, HTTP server.
// Stop signals are taken with sigwait on the main thread, so no handler touches shared state.
#include "server/daemon/daemon_runner.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "protocol/clock.h"
#include "server/backend/backend_core.h"
#include "server/backend/session_tickets.h"
#include "server/backend/sqlite_storage.h"
#include "server/backend/ticket_key_file.h"
#include "server/chat/chat_core.h"
#include "server/daemon/backend_http_server.h"
#include "server/daemon/chat_enet_server.h"
#include "server/daemon/room_enet_server.h"
#include "server/room/room_core.h"

namespace duelrun::server {
namespace {

void log_line(std::string_view text) {
  // One write per line keeps lines from different threads whole.
  std::string line = "duelrun-server: ";
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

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

  try {
    const mode_t old_mask = umask(077);  // the database and key are the players' data: owner only
    prepare_data_dir(options.data_dir);
    backend::BackendSettings settings;
    settings.ticket_key = backend::load_or_create_ticket_key(options.data_dir / "ticket-signing.key");
    settings.current_version = options.current_version;
    settings.log = log_line;
    backend::SqliteStorage storage(options.data_dir / "backend.sqlite3");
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

    HttpServerOptions http_options = options.http;
    http_options.log = log_line;
    BackendHttpServer http(core, std::move(http_options));
    const int port = http.bind(options.listen, options.backend_port);
    EnetHostOptions enet_options;
    enet_options.max_unadmitted_per_address = static_cast<std::size_t>(options.pending_peers_per_address);
    enet_options.admission_timeout = std::chrono::milliseconds(options.ticket_wait_ms);
    RoomEnetServer room_server(room_core, log_line, enet_options);
    const int room_port = room_server.bind(options.listen, options.room_port);
    ChatEnetServer chat_server(chat_core, log_line, enet_options);
    const int chat_port = chat_server.bind(options.listen, options.chat_port);
    http.start();
    room_server.start();
    chat_server.start();
    log_line("back-end listening on http://" + options.listen + ":" + std::to_string(port) + " with data in " +
             options.data_dir.string() + "; rooms on UDP " + std::to_string(room_port) + ", chat on UDP " +
             std::to_string(chat_port));
    const nlohmann::json ready{
        {"listen", options.listen}, {"backend_port", port}, {"room_port", room_port}, {"chat_port", chat_port}};
    std::printf("%s\n", ready.dump().c_str());
    std::fflush(stdout);

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    log_line(std::string("stopping on ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM"));
    chat_server.stop();
    room_server.stop();
    http.stop();
    return 0;
  } catch (const std::exception& e) {
    log_line(std::string("cannot start: ") + e.what());
    return 1;
  }
}

}  // namespace duelrun::server
