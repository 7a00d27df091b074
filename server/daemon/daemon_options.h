// The command line of duelrun-server: what it serves, where, from which store and with which key.
// Parsing is separate from running so that every bad argument gets its message before anything starts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "server/daemon/backend_http_server.h"
#include "server/daemon/daemon_environment.h"
#include "server/daemon/daemon_log.h"

namespace duelrun::server {

// What the command line and the environment set; every default is the options table's (in
// daemon_options.cpp), applied by the parser, so a DaemonOptions made otherwise has none.
struct DaemonOptions {
  std::filesystem::path data_dir;  // empty only with a PostgreSQL store and a --ticket-key
  // "sqlite" (a file in data_dir), or a PostgreSQL connection URI or keyword string.
  std::string store;
  // The key that signs and verifies session tickets; empty means the one in data_dir. Every
  // back-end process on one database must be given the same file.
  std::filesystem::path ticket_key_file;
  std::string listen;
  // The host phones are told to reach the room and chat services at; empty: advertised_host().
  std::string advertise;
  int backend_port = 0;
  int room_port = 0;  // UDP
  int chat_port = 0;  // UDP
  std::string current_version;
  // The browser build served at / beside the back-end (server/daemon/web_site.h).
  std::filesystem::path web_dir;
  // I/O threads, deadlines and caps of the back-end's HTTP server (the log is set when it runs).
  HttpServerOptions http;
  // Room and chat peers that have not presented a valid ticket yet: how many one address may
  // hold, and how long each has before it is dropped.
  int pending_peers_per_address = 0;
  int ticket_wait_ms = 0;
  // Peers of each room and chat shard, and the slots of them kept for ticketed players.
  int max_peers = 0;
  int peer_reserve = 0;

  // WebSocket: the room and chat shards take upgrades on the back-end's HTTP port, and on a
  // listener of their own at ws_port (-1: none; how a daemon without the back-end offers them).
  int ws_port = -1;
  // Proxies whose X-Forwarded-For names the client; browser origins allowed beside the page's own.
  std::vector<std::string> trusted_proxies;
  std::vector<std::string> web_origins;
  // Where browsers reach this daemon through a proxy ("https://HOST[:PORT]"): the WebSocket
  // endpoints phones are told become absolute URLs under it. Empty: paths on the back-end's
  // origin (or, without the back-end, ws:// URLs of the advertised host and ws_port).
  std::string public_url;

  // Operations: what the log shows, where else metrics are served, how long a stop may take.
  LogLevel log_level = LogLevel::Info;
  std::string metrics_host;  // empty: no listener of its own (the back-end's port has /metrics)
  int metrics_port = 0;
  int drain_seconds = 0;

  // What this daemon runs (--services), and how many shards of each real-time service: each shard
  // its own core, ENet host and thread. Shard 0 takes the service's port, the others free ones.
  bool run_backend = false;
  bool run_room = false;
  bool run_chat = false;
  int room_shards = 0;
  int chat_shards = 0;
  // For a room service without the back-end in this process: where the back-end is
  // ("http://HOST:PORT"), to hand it the race records.
  std::string backend_url;
  // The deployment's shared secret between daemons (opens the back-end's internal routes).
  std::filesystem::path service_key_file;
  // The directory shared by every daemon of a deployment (redis://HOST:PORT or unix:PATH); empty:
  // the shards of this process share one in memory.
  std::string redis_url;
};

struct ParsedCommandLine {
  enum class Action { Run, Help, Version, Error };
  Action action = Action::Error;
  DaemonOptions options;
  std::string error;  // for Action::Error: what was wrong, for the user
};

// The host the back-end names for the room and chat services: --advertise, else the listen
// address, with a wildcard (0.0.0.0, ::) standing for this machine's loopback.
std::string advertised_host(const DaemonOptions& options);

// The HTTP threads to run: --threads, or for auto 4 on PostgreSQL and on SQLite the CPUs of the
// process's affinity mask, at most 4.
int resolved_http_threads(const DaemonOptions& options);

// The command line alone, then with every option it leaves out looked up in `environment`.
ParsedCommandLine parse_daemon_command_line(const std::vector<std::string>& args);
ParsedCommandLine parse_daemon_command_line(const std::vector<std::string>& args, const Environment& environment);
std::string daemon_usage();
// Every option's name, in the table's order ("--data", ...), --help and --version left out.
std::vector<std::string> daemon_option_names();

}  // namespace duelrun::server
