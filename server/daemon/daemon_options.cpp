// Parsing duelrun-server's options: "--name value" or "--name=value", all validated here.
// Unknown options are errors rather than ignored, so a typo never starts a daemon on defaults.
#include "server/daemon/daemon_options.h"

#include <charconv>
#include <filesystem>
#include <optional>

#include "server/backend/postgres_storage.h"
#include "server/daemon/metrics_endpoint.h"
#include "server/redis/redis_address.h"

namespace duelrun::server {
namespace {

// One argument and where it came from: the command line, or the variable it was read from.
struct Argument {
  // Either one word of the command line as typed, or a whole "--name=value" built from a variable.
  std::string text;
  std::string variable;  // empty for the command line
};

// Options that take no value on the command line ("--reuse-port"; "--reuse-port=0" turns one off).
bool is_flag(const std::string& name) { return name == "--reuse-port"; }

// The spellings are matched exactly and in lower case. Anything else, the empty text of
// "--reuse-port=" included, gives nullopt, which the caller reports as an error instead of picking
// a side.
std::optional<bool> flag_value(const std::string& text) {
  if (text == "1" || text == "true" || text == "yes" || text == "on") return true;
  if (text == "0" || text == "false" || text == "no" || text == "off") return false;
  return std::nullopt;
}

// What phones get back inside "host:port": a name (letters, digits, dots, dashes) or an IPv6
// address (hex digits, colons, dots).
bool is_host(const std::string& text) {
  // One colon anywhere switches the whole text to the IPv6 alphabet, where letters past f and
  // dashes are refused. So "fe80::1" passes, while "[::1]" fails on its bracket and "fe80::1%eth0"
  // on the percent sign.
  const bool v6 = text.find(':') != std::string::npos;
  for (const char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // The conditional covers everything after its colon: with v6 the extra character is ':',
    // otherwise it is a letter or '-'. Hex digits and dots are fine in both forms.
    if (!(hex || c == '.' || (v6 ? c == ':' : letter || c == '-'))) return false;
  }
  // Empty text gets here too, so the caller has to reject it beforehand.
  return true;
}

// Reads a whole decimal number within low and high, both inclusive. Callers get nullopt for every
// kind of bad text and word the message themselves, since they know the option's name and range.
std::optional<int> number_in(const std::string& text, int low, int high) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end pointer has to be compared
  // as well: "80x" would otherwise read as 80. A leading space or plus sign is refused, and a
  // number too large for int arrives as an error code rather than a wrapped value.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// Why `value` cannot be the store, if it cannot.
std::optional<std::string> store_problem(const std::string& value) {
  if (value == "sqlite") return std::nullopt;
  // The shape is checked first, so that a plain typo such as "sqlite3" can get the message that
  // lists both accepted forms.
  if (!backend::looks_like_postgres_conninfo(value)) {
    return "--store must be sqlite or a PostgreSQL connection URI (postgresql://USER@HOST:PORT/DB)";
  }
  // Describing the target can throw StorageError. It is turned into a message here, so the user
  // sees it as a problem with an option, like the others.
  try {
    if (backend::describe_postgres_target(value).has_password) {
      // On a command line every user of the machine would see it, and it would reach the log.
      return "--store must not carry a password; put it in a password file named by PGPASSFILE "
             "(default ~/.pgpass) or in PGPASSWORD";
    }
  } catch (const backend::StorageError& e) {
    return std::string("--store: ") + e.what();
  }
  return std::nullopt;
}

}  // namespace

// Phones cannot connect to a wildcard address, so one is replaced by the loopback of the same
// family. That reaches this machine alone; phones elsewhere need --advertise when the daemon
// listens on a wildcard. The comparison is on the literal text of --listen.
std::string advertised_host(const DaemonOptions& options) {
  if (!options.advertise.empty()) return options.advertise;
  if (options.listen == "0.0.0.0") return "127.0.0.1";
  if (options.listen == "::") return "::1";
  return options.listen;
}

// The options' part of the help, which also tells which options the environment may set.
static std::string options_usage() {
  // This text is also data: options_in_usage() extracts the option names from it, and the
  // environment is searched for those names. An option handled in parse_arguments() but missing
  // here could not be set by a variable. The defaults quoted are plain text and have to be kept in
  // step with DaemonOptions by hand.
  return "Usage: duelrun-server --data DIR [options]\n"
         "       duelrun-server --store postgresql://USER@HOST:PORT/DB --ticket-key FILE [options]\n"
         "Serves the duelrun back-end over HTTP/JSON, and the room and chat services over ENet.\n"
         "\n"
         "  --data DIR              data directory (created if missing): database and signing key;\n"
         "                          needed by a back-end on SQLite\n"
         "  --store STORE           sqlite (default: a file in --data), or a PostgreSQL connection\n"
         "                          URI or keyword string, shared by any number of back-ends; the\n"
         "                          password goes in PGPASSFILE or PGPASSWORD, never here\n"
         "  --ticket-key FILE       key that signs session tickets (default: in --data, made on first\n"
         "                          run); back-ends on one database must share it\n"
         "  --listen ADDR           address to listen on (default 127.0.0.1)\n"
         "  --advertise HOST        host the phones are told to reach the room and chat services at\n"
         "                          (default the --listen address; 127.0.0.1 for 0.0.0.0)\n"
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
         "Operations:\n"
         "  --log-level L           error, warn, info (one line per request; the default) or debug\n"
         "                          (request lines also name the client and the sizes)\n"
         "  --metrics-listen H:P    also serve GET /metrics on this address of its own (default:\n"
         "                          only on the back-end's port)\n"
         "  --drain-seconds S       on SIGTERM, time for requests in flight and rooms to finish\n"
         "                          before every connection is closed (default 10)\n"
         "  --reuse-port            let several processes listen on the back-end's port (SO_REUSEPORT)\n"
         "\n"
         "Services and shards:\n"
         "  --services LIST         what this daemon runs, of backend,room,chat (default all three)\n"
         "  --room-shards N         room shards, each its own thread and port (default 1, at most 64)\n"
         "  --chat-shards N         chat shards likewise (default 1, at most 64)\n"
         "  --backend URL           the back-end (http://HOST:PORT) a room service without one of its\n"
         "                          own hands its race records to\n"
         "  --service-key FILE      the secret the daemons of a deployment share (at least 16 bytes,\n"
         "                          mode 600); opens the back-end's internal routes\n"
         "  --redis URL             the directory every daemon shares: redis://HOST:PORT or unix:PATH\n"
         "                          (default: the shards of this daemon share one in memory)\n"
         "\n"
         "  --help                  show this help\n"
         "  --version               show the program's version\n"
         "\n"
         "Once listening it prints one JSON line on stdout with the ports, e.g.\n"
         "  {\"backend_port\":17840,\"chat_port\":17842,\"chat_ports\":[17842],\"listen\":\"127.0.0.1\",\n"
         "   \"room_port\":17841,\"room_ports\":[17841]}\n"
         "(the ports of the services it does not run are left out).\n"
         "Logs go to stderr. SIGTERM or SIGINT stops it after a drain: new connections are refused,\n"
         "requests in flight answered, new rooms refused, then every peer disconnected; exit 0.\n";
}

std::string daemon_usage() {
  // The same text is printed and scanned for names, so the environment section added below it
  // follows the options listed above.
  const std::string options = options_usage();
  return options + "\n" + environment_help(options_in_usage(options));
}

namespace {

// Walks the arguments once from left to right, stopping at the first bad one, then checks the
// rules that span several options. A repeated option overwrites its earlier value. Those final
// checks have to wait for the end of the loop because the options may come in any order.
ParsedCommandLine parse_arguments(const std::vector<Argument>& args) {

  // The action starts as Error by default and becomes Run at the very end, so a path that returns
  // early cannot start a daemon by accident.
  ParsedCommandLine out;
  std::string variable;  // of the argument at hand
  // Captures by reference, so the message names the variable of the argument being handled at the
  // time of the call. It returns a copy of the result, whose options may be half filled in;
  // callers must look at the action first.
  auto fail = [&out, &variable](std::string message) {
    out.action = ParsedCommandLine::Action::Error;
    out.error = variable.empty() ? std::move(message) : "in the environment, " + variable + ": " + message;
    return out;
  };
  // A numeric option of the HTTP server: its name, its inclusive range and how to store it. The
  // setter is a plain function pointer because the target fields differ in type (int, seconds,
  // size_t); lambdas without captures convert to it.
  struct NumberOption {
    const char* name;
    int low;
    int high;
    void (*set)(HttpServerOptions&, int);
  };
  // A row here is enough for an option to be recognised, range-checked and given its error
  // message; the usage text still needs its own entry. The shifts are byte or connection counts:
  // 16 << 20 is 16777216, 64 << 20 is 67108864 and 1 << 20 is 1048576.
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
  // Remembered for the checks after the loop, which decide whether a data directory was needed at
  // all.
  bool have_data = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A copy, because the name is cut at its '=' below while the error for an unknown argument
    // quotes the full text.
    std::string name = args[i].text;
    variable = args[i].variable;
    std::optional<std::string> value;
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    // Ends the parse at once: arguments after it are not examined, but a bad one before it has
    // already been reported.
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
    // Checked before a value is looked for, so that a misspelt last option is called unknown
    // rather than short of a value. This list and the branches below must agree: a name found here
    // alone would be accepted and its value dropped, and a branch for a name not listed could not
    // be reached.
    const bool known = name == "--data" || name == "--store" || name == "--ticket-key" || name == "--listen" ||
                       name == "--advertise" || name == "--backend-port" ||
                       name == "--room-port" || name == "--chat-port" || name == "--current-version" ||
                       number != nullptr || name == "--pending-per-address" || name == "--ticket-wait-ms" ||
                       name == "--log-level" || name == "--metrics-listen" || name == "--drain-seconds" ||
                       name == "--services" || name == "--room-shards" || name == "--chat-shards" ||
                       name == "--backend" || name == "--service-key" ||
                       name == "--redis" || is_flag(name);
    if (!known) return fail("unknown argument '" + args[i].text + "'");
    // A flag does not consume the next word. In "--reuse-port 0" the "0" becomes an argument of
    // its own and is refused as unknown; turning the flag off takes "--reuse-port=0".
    if (is_flag(name)) {
      const auto on = value ? flag_value(*value) : std::optional<bool>(true);
      // Reading *value is fine here: without a value the flag is on, so this branch implies there
      // was one.
      if (!on) return fail(name + " takes 1 or 0 (true or false), not '" + *value + "'");
      if (name == "--reuse-port") out.options.http.reuse_port = *on;
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) return fail("option " + name + " needs a value");
      // Steps the loop index past the value as well. The word is taken whatever it looks like, so
      // in "--backend-port -1" the "-1" reaches the range check and gets that message.
      value = args[++i].text;
    }
    if (name == "--data") {
      if (value->empty()) return fail("--data needs a directory");
      out.options.data_dir = *value;
      have_data = true;
    } else if (name == "--store") {
      // Nothing is stored until the check passes. The messages for a malformed store or a password
      // in it do not quote the value, unlike those of most other options.
      if (auto problem = store_problem(*value)) return fail(*problem);
      out.options.store = *value;
    } else if (name == "--ticket-key") {
      if (value->empty()) return fail("--ticket-key needs a file");
      // The file need not exist yet; run_daemon() loads or creates it. Compare --service-key,
      // which must already be there.
      out.options.ticket_key_file = *value;
    } else if (name == "--listen") {
      if (value->empty()) return fail("--listen needs an address");
      out.options.listen = *value;
    } else if (name == "--advertise") {
      // Needed on its own, since is_host() accepts empty text, and an empty advertise field means
      // falling back to the listen address.
      if (value->empty()) return fail("--advertise needs a host name or address");
      if (!is_host(*value)) return fail("--advertise must be a host name or address, not '" + *value + "'");
      out.options.advertise = *value;
    } else if (name == "--backend-port") {
      // Zero is in range on purpose: it asks for a free port, and the real number is printed once
      // the daemon listens.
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
      // One branch serves every row of the table, with the range in the message taken from the
      // same row that was checked.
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
    } else if (name == "--log-level") {
      const auto level = log_level_named(*value);
      if (!level) return fail("--log-level must be error, warn, info or debug, not '" + *value + "'");
      out.options.log_level = *level;
    } else if (name == "--metrics-listen") {
      const auto where = split_host_port(*value);
      // An empty host has to be refused because an empty metrics_host means there is no separate
      // listener, so ":9100" would otherwise be dropped without a word.
      if (!where || where->first.empty()) return fail("--metrics-listen must be HOST:PORT, not '" + *value + "'");
      out.options.metrics_host = where->first;
      out.options.metrics_port = where->second;
    } else if (name == "--drain-seconds") {
      // Zero is allowed and makes the drain deadline the moment of the stop signal.
      const auto seconds = number_in(*value, 0, 3600);
      if (!seconds) return fail("--drain-seconds must be a number from 0 to 3600, not '" + *value + "'");
      out.options.drain_seconds = *seconds;
    } else if (name == "--services") {
      auto& o = out.options;
      // All three default to true, so they are cleared first: the list replaces the default, and a
      // later --services replaces an earlier one instead of adding to it.
      o.run_backend = o.run_room = o.run_chat = false;
      // A view into the value, which outlives this loop; items are cut off its front without
      // copying.
      std::string_view list = *value;
      while (!list.empty()) {
        const auto comma = list.find(',');
        // Without a comma the count is npos, so substr takes the rest. For "backend,chat" the
        // first item is "backend" and the list becomes "chat"; the next pass takes "chat" and
        // leaves it empty. Repeated items do no harm and a trailing comma is accepted, but
        // "room,,chat" fails on its empty item.
        const auto item = list.substr(0, comma);
        if (item == "backend") o.run_backend = true;
        else if (item == "room") o.run_room = true;
        else if (item == "chat") o.run_chat = true;
        else return fail("--services takes backend, room and chat, not '" + std::string(item) + "'");
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      }
      // Reached with nothing set when the value was empty, since the loop body then never ran.
      if (!o.run_backend && !o.run_room && !o.run_chat) return fail("--services needs at least one service");
    } else if (name == "--room-shards" || name == "--chat-shards") {
      // The upper bound is also stated in the usage text, so the two change together.
      const auto n = number_in(*value, 1, 64);
      if (!n) return fail(name + " must be a number from 1 to 64, not '" + *value + "'");
      (name == "--room-shards" ? out.options.room_shards : out.options.chat_shards) = *n;
    } else if (name == "--backend") {
      // Checks the scheme alone. The host and port are parsed by run_daemon() when a room service
      // has to send its records to a back-end elsewhere.
      if (value->rfind("http://", 0) != 0) return fail("--backend needs a URL http://HOST:PORT, not '" + *value + "'");
      out.options.backend_url = *value;
    } else if (name == "--service-key") {
      // Shared by the daemons of a deployment, so it must be there before any of them starts.
      if (value->empty() || !std::filesystem::is_regular_file(*value)) {
        return fail("--service-key needs an existing file, not '" + *value + "'");
      }
      out.options.service_key_file = *value;
    } else if (name == "--redis") {
      // Parsed here for the sake of the error message; the text itself is kept, and run_daemon()
      // parses it again to get the address.
      const auto redis = redis::parse_redis_url(*value);
      if (!redis.address) return fail("--redis needs redis://HOST:PORT or unix:PATH: " + redis.error);
      out.options.redis_url = *value;
    }
  }
  // The checks below concern combinations of options, so their messages must not blame the
  // variable that happened to be read last.
  variable.clear();
  const auto& o = out.options;
  // SQLite keeps its database in the data directory, so a ticket key file alone is not enough for
  // such a back-end. Tested first, because the next check would pass once a key file was given.
  if (o.run_backend && !have_data && o.store == "sqlite") return fail("--data DIR is required");
  // The ticket key defaults to a file in the data directory, so one of the two must be given
  // whatever services run. A chat-only daemon needs it as well, to verify the tickets that peers
  // present.
  if (!have_data && o.ticket_key_file.empty()) {
    return fail(o.run_backend ? "--ticket-key FILE is required with a PostgreSQL store and no --data"
                              : "--data DIR or --ticket-key FILE is required");
  }
  // The URL says where race records go and the key opens the internal route that takes them, so
  // one without the other is refused. A chat-only daemon has no records and needs neither.
  if (o.run_room && !o.run_backend && (o.backend_url.empty() || o.service_key_file.empty())) {
    return fail("a room service without the back-end needs --backend URL and --service-key FILE for its race records");
  }
  out.action = ParsedCommandLine::Action::Run;
  return out;
}

// True for "--name" itself and for "--name=...". The character after the name has to be '=', which
// keeps "--backend-port=1" from counting as "--backend". The size test comes first so that the
// index is within the text.
bool names_option(const std::string& arg, const std::string& option) {
  return arg == option || (arg.size() > option.size() && arg.compare(0, option.size(), option) == 0 &&
                           arg[option.size()] == '=');
}

}  // namespace

// Each argument gets an empty variable name, so errors carry no mention of the environment.
ParsedCommandLine parse_daemon_command_line(const std::vector<std::string>& args) {
  std::vector<Argument> all;
  for (const auto& arg : args) all.push_back({arg, {}});
  return parse_arguments(all);
}

// Turns variables into ordinary arguments placed before the command line, so both sources go
// through the same parser and the same checks.
ParsedCommandLine parse_daemon_command_line(const std::vector<std::string>& args, const Environment& environment) {
  std::vector<Argument> all;
  for (const auto& arg : args) {
    // Help and version answer whatever the environment holds.
    if (arg == "--help" || arg == "-h" || arg == "--version") return parse_daemon_command_line(args);
  }
  for (const auto& option : options_in_usage(options_usage())) {
    bool given = false;
    for (const auto& arg : args) given = given || names_option(arg, option);
    // The command line wins, and the variable is not even looked up, so a bad value in it cannot
    // stop a daemon whose option was given explicitly.
    if (given) continue;
    const std::string variable = environment_name(option);
    const auto value = environment(variable);
    // A variable set to nothing counts as unset. Joining with '=' keeps name and value in one
    // argument, which flags need too: a value of 0 becomes "--reuse-port=0", whereas a separate
    // word would be refused.
    if (value && !value->empty()) all.push_back({option + "=" + *value, variable});
  }
  // Appended in their original order, so an option whose value is the next word still has it right
  // behind.
  for (const auto& arg : args) all.push_back({arg, {}});
  return parse_arguments(all);
}

}  // namespace duelrun::server
