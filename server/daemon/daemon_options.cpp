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
         "  --threads N             HTTP worker threads, one per connected client (default 64)\n"
         "  --help                  show this help\n"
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
    const bool known = name == "--data" || name == "--listen" || name == "--backend-port" ||
                       name == "--room-port" || name == "--chat-port" ||
                       name == "--current-version" || name == "--threads";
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
    } else if (name == "--threads") {
      const auto threads = number_in(*value, 1, 4096);
      if (!threads) return fail("--threads must be a number from 1 to 4096, not '" + *value + "'");
      out.options.worker_threads = *threads;
    }
  }
  if (!have_data) return fail("--data DIR is required");
  out.action = ParsedCommandLine::Action::Run;
  return out;
}

}  // namespace duelrun::server
