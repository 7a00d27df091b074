// Parsing duelrun-server's options: "--name value" or "--name=value", all validated here.
// Unknown options are errors rather than ignored, so a typo never starts a daemon on defaults.
#include "server/daemon/daemon_options.h"

#include <charconv>
#include <optional>

namespace duelrun::server {
namespace {

std::optional<int> number_in(const std::string& text, int low, int high) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string daemon_usage() {
  return "Usage: duelrun-server --data DIR [options]\n"
         "Serves the duelrun back-end over HTTP/JSON.\n"
         "\n"
         "  --data DIR              data directory (created if missing): database and signing key\n"
         "  --listen ADDR           address to listen on (default 127.0.0.1)\n"
         "  --backend-port P        back-end HTTP port (default 17840; 0 picks a free one)\n"
         "  --room-port P           room service UDP port (default 17841; 0 picks a free one)\n"
         "  --chat-port P           chat service UDP port (default 17842; 0 picks a free one)\n"
         "  --current-version V     client version the back-end publishes (default 1.05)\n"
         "  --threads N             threads serving every HTTP connection (default 4)\n"
         "\n"
         "Limits of the HTTP server; a client past one is answered 413/431 or dropped:\n"
         "  --keep-alive S          seconds an idle connection stays open (default 5)\n"
         "  --header-timeout S      seconds for a request's whole headers (default 10)\n"
         "  --body-timeout S        seconds for a request's whole body (default 10)\n"
         "  --max-header-fields N   header fields in one request (default 100)\n"
         "  --max-header-bytes N    bytes of one request's headers (default 16384)\n"
         "  --max-body-bytes N      bytes of one request's body (default 65536)\n"
         "  --max-connections-per-address N\n"
         "                          open connections from one address (default 128)\n"
         "\n"
         "Limits of the room and chat services:\n"
         "  --pending-per-address N room and chat peers one address may hold before they present a\n"
         "                          valid ticket (default 8)\n"
         "  --ticket-wait-ms MS     time a new room or chat peer has to present its ticket (default 5000)\n"
         "\n"
         "  --help                  show this help\n"
         "  --version               show the program's version\n"
         "\n"
         "Once listening it prints one JSON line on stdout with the ports, e.g.\n"
         "  {\"backend_port\":17840,\"chat_port\":17842,\"listen\":\"127.0.0.1\",\"room_port\":17841}\n"
         "Logs go to stderr. SIGINT or SIGTERM stops it.\n";
}

ParsedCommandLine parse_daemon_command_line(const std::vector<std::string>& args) {
  ParsedCommandLine out;
  auto fail = [&out](std::string message) {
    out.action = ParsedCommandLine::Action::Error;
    out.error = std::move(message);
    return out;
  };
  struct NumberOption {
    const char* name;
    int low;
    int high;
    void (*set)(HttpServerOptions&, int);
  };
  static constexpr NumberOption number_options[] = {
      {"--threads", 1, 4096, [](HttpServerOptions& o, int v) { o.worker_threads = v; }},
      {"--keep-alive", 1, 3600, [](HttpServerOptions& o, int v) { o.keep_alive_seconds = v; }},
      {"--header-timeout", 1, 3600, [](HttpServerOptions& o, int v) { o.header_timeout = std::chrono::seconds(v); }},
      {"--body-timeout", 1, 3600, [](HttpServerOptions& o, int v) { o.body_timeout = std::chrono::seconds(v); }},
      {"--max-header-fields", 1, 100000, [](HttpServerOptions& o, int v) { o.max_header_fields = static_cast<std::size_t>(v); }},
      {"--max-header-bytes", 256, 16 << 20, [](HttpServerOptions& o, int v) { o.max_header_bytes = static_cast<std::size_t>(v); }},
      {"--max-body-bytes", 1, 64 << 20, [](HttpServerOptions& o, int v) { o.max_body_bytes = static_cast<std::size_t>(v); }},
      {"--max-connections-per-address", 1, 1 << 20,
       [](HttpServerOptions& o, int v) { o.max_connections_per_address = v; }},
  };
  bool have_data = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "--help" || name == "-h") {
      out.action = ParsedCommandLine::Action::Help;
      return out;
    }
    if (name == "--version") {
      out.action = ParsedCommandLine::Action::Version;
      return out;
    }
    const NumberOption* number = nullptr;
    for (const auto& n : number_options) {
      if (name == n.name) number = &n;
    }
    const bool known = name == "--data" || name == "--listen" || name == "--backend-port" ||
                       name == "--room-port" || name == "--chat-port" || name == "--current-version" ||
                       number != nullptr || name == "--pending-per-address" || name == "--ticket-wait-ms";
    if (!known) return fail("unknown argument '" + args[i] + "'");
    if (!value) {
      if (i + 1 >= args.size()) return fail("option " + name + " needs a value");
      value = args[++i];
    }
    if (name == "--data") {
      if (value->empty()) return fail("--data needs a directory");
      out.options.data_dir = *value;
      have_data = true;
    } else if (name == "--listen") {
      if (value->empty()) return fail("--listen needs an address");
      out.options.listen = *value;
    } else if (name == "--backend-port") {
      const auto port = number_in(*value, 0, 65535);
      if (!port) return fail("--backend-port must be a port number from 0 to 65535, not '" + *value + "'");
      out.options.backend_port = *port;
    } else if (name == "--room-port" || name == "--chat-port") {
      const auto port = number_in(*value, 0, 65535);
      if (!port) return fail(name + " must be a port number from 0 to 65535, not '" + *value + "'");
      (name == "--room-port" ? out.options.room_port : out.options.chat_port) = *port;
    } else if (name == "--current-version") {
      if (value->empty()) return fail("--current-version needs a version");
      out.options.current_version = *value;
    } else if (number != nullptr) {
      const auto n = number_in(*value, number->low, number->high);
      if (!n) {
        return fail(name + " must be a number from " + std::to_string(number->low) + " to " +
                    std::to_string(number->high) + ", not '" + *value + "'");
      }
      number->set(out.options.http, *n);
    } else if (name == "--pending-per-address") {
      const auto n = number_in(*value, 1, 4095);
      if (!n) return fail("--pending-per-address must be a number from 1 to 4095, not '" + *value + "'");
      out.options.pending_peers_per_address = *n;
    } else if (name == "--ticket-wait-ms") {
      const auto ms = number_in(*value, 100, 600000);
      if (!ms) return fail("--ticket-wait-ms must be a number from 100 to 600000, not '" + *value + "'");
      out.options.ticket_wait_ms = *ms;
    }
  }
  if (!have_data) return fail("--data DIR is required");
  out.action = ParsedCommandLine::Action::Run;
  return out;
}

}  // namespace duelrun::server
