// duelrun-server's options as one table: each row is an option's name, its value's kind, its help
// and its default, and the parser, --help and the DUELRUN_ variables all read the table. Values
// come as "--name value" or "--name=value"; unknown options are errors rather than ignored, so a
// typo never starts a daemon on defaults.
#include "server/daemon/daemon_options.h"

#include <sched.h>

#include <algorithm>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>

#include "protocol/client_version.h"
#include "protocol/host_port.h"
#include "protocol/number_text.h"
#include <boost/asio/ip/address.hpp>

#include "server/backend/postgres_storage.h"
#include "server/redis/redis_address.h"

namespace duelrun::server {
namespace {

// Reads a value into the options; says what is wrong with it otherwise (the message starts with
// the option's name, which `option` gives).
using Setter = std::function<std::optional<std::string>(DaemonOptions&, const std::string& option, const std::string& value)>;

// How an option's value is read: a flag takes none on the command line ("--reuse-port";
// "--reuse-port=0" turns one off), every other kind takes one.
struct ValueKind {
  // Tells the parser that the bare name is complete: it then supplies "1" itself and leaves the
  // next argument alone.
  bool flag = false;
  // Runs for defaults as well as for given values, and a later call overwrites what an earlier one
  // stored.
  Setter set;
};

// One option. `value` names the value in --help ("P", "FILE"); `help` is one paragraph, wrapped
// when printed; `fallback`, when not empty, is applied before the environment and the command
// line, and printed as the default.
struct OptionRow {
  // Includes the leading dashes, since row_named() compares it whole with what was typed. The text
  // fields of a row are views, so what they are built from must live as long as the static table;
  // string literals do.
  std::string_view name;
  std::string_view value;
  ValueKind kind;
  // When empty, the setter is not run at all and the member keeps the initial value DaemonOptions
  // gives it.
  std::string_view fallback;
  std::string_view help;
};

// Options that --help shows together, under a heading (none for the first).
struct OptionSection {
  std::string_view heading;
  std::vector<OptionRow> rows;
};

// Setters return the complaint, so success is the empty optional.
std::optional<std::string> ok() { return std::nullopt; }

// `value` in single quotes, built by appending (g++ 12 warns falsely on "'" + std::string).
std::string in_quotes(std::string_view value) {
  std::string out(1, '\'');
  out.append(value).push_back('\'');
  return out;
}

// The member belongs to HttpServerOptions and is reached through o.http. Spellings are matched
// exactly, in lower case: "on" sets it, while "ON" and an empty value are errors.
ValueKind flag(bool HttpServerOptions::*member) {
  return {true, [member](DaemonOptions& o, const std::string& option, const std::string& value) -> std::optional<std::string> {
            if (value == "1" || value == "true" || value == "yes" || value == "on") o.http.*member = true;
            else if (value == "0" || value == "false" || value == "no" || value == "off") o.http.*member = false;
            else return option + " takes 1 or 0 (true or false), not " + in_quotes(value);
            return ok();
          }};
}

// A whole number from `low` to `high`, handed to `put`.
ValueKind number(int low, int high, std::function<void(DaemonOptions&, int)> put) {
  // `put` runs only after the range check, so the lambdas in the table may cast to std::size_t
  // without a check of their own as long as `low` is not negative. A refused value leaves the
  // options untouched.
  return {false, [low, high, put = std::move(put)](DaemonOptions& o, const std::string& option,
                                                   const std::string& value) -> std::optional<std::string> {
            const auto n = parse_number_in<int>(value, low, high);
            if (!n) {
              return option + " must be a number from " + std::to_string(low) + " to " + std::to_string(high) +
                     ", not " + in_quotes(value);
            }
            put(o, *n);
            return ok();
          }};
}

// For options kept in a plain int of DaemonOptions; those inside o.http, or of another type, need
// the form with `put`.
ValueKind number(int low, int high, int DaemonOptions::*member) {
  return number(low, high, [member](DaemonOptions& o, int n) { o.*member = n; });
}

// --threads: a number, or auto (0, settled by resolved_http_threads()).
ValueKind http_threads() {
  // A typed number starts at 1, so "0" is refused and a stored 0 can only mean auto.
  return {false, [](DaemonOptions& o, const std::string& option, const std::string& value) -> std::optional<std::string> {
            if (value == "auto") {
              o.http.worker_threads = 0;
              return ok();
            }
            const auto n = parse_number_in<int>(value, 1, 4096);
            if (!n) return option + " must be a number from 1 to 4096, or auto, not " + in_quotes(value);
            o.http.worker_threads = *n;
            return ok();
          }};
}

// A port to listen on: 0 picks a free one.
ValueKind port(int DaemonOptions::*member) {
  return {false, [member](DaemonOptions& o, const std::string& option, const std::string& value) -> std::optional<std::string> {
            const auto n = parse_number_in<int>(value, 0, 65535);
            if (!n) return option + " must be a port number from 0 to 65535, not " + in_quotes(value);
            o.*member = *n;
            return ok();
          }};
}

// Any text but the empty one, checked by `problem` when given.
ValueKind text(std::string DaemonOptions::*member, std::string_view needs,
               std::function<std::optional<std::string>(const std::string& option, const std::string&)> problem = {}) {
  // `needs` is copied into a string because the lambda lives on in the table. The empty check
  // comes first, so `problem` never sees an empty value: "--listen=" fails with "--listen needs an
  // address".
  return {false, [member, needs = std::string(needs), problem = std::move(problem)](
                     DaemonOptions& o, const std::string& option, const std::string& value) -> std::optional<std::string> {
            if (value.empty()) return option + " needs " + needs;
            if (problem) {
              if (auto why = problem(option, value)) return why;
            }
            o.*member = value;
            return ok();
          }};
}

ValueKind path(std::filesystem::path DaemonOptions::*member, std::string_view needs,
               std::function<std::optional<std::string>(const std::string& option, const std::string&)> problem = {}) {
  // Works as text() does, with a path as the target. Whether the path exists is not looked at
  // here; a row that cares passes a `problem`, as --service-key does.
  return {false, [member, needs = std::string(needs), problem = std::move(problem)](
                     DaemonOptions& o, const std::string& option, const std::string& value) -> std::optional<std::string> {
            if (value.empty()) return option + " needs " + needs;
            if (problem) {
              if (auto why = problem(option, value)) return why;
            }
            o.*member = value;
            return ok();
          }};
}

// What phones get back inside "host:port": a name (letters, digits, dots, dashes) or an IPv6
// address (hex digits, colons, dots).
std::optional<std::string> host_problem(const std::string& option, const std::string& text) {
  // One colon anywhere switches the whole text to the IPv6 alphabet. "room-1.lan" has none, so
  // letters and dashes are allowed; "fe80::1" has some and passes as hex digits and colons;
  // "lan:80" fails at its "l". The characters are checked, not the form, and empty text passes, so
  // callers test for that themselves.
  const bool v6 = text.find(':') != std::string::npos;
  for (const char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!(hex || c == '.' || (v6 ? c == ':' : letter || c == '-')))
      return option + " must be a host name or address, not " + in_quotes(text);
  }
  return std::nullopt;
}

// Parses a literal address, IPv4 or IPv6, and looks no name up. The overload with an error code
// reports bad text there instead of throwing, and the parsed address itself is not needed.
bool is_ip_address(const std::string& text) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(text, ec);
  return !ec;
}

// "http://HOST[:PORT]" or "https://HOST[:PORT]", nothing after: what browsers send as Origin.
bool is_web_origin(const std::string& text) {
  // Strips the scheme, splits host from port, then checks both. The first scheme that matches
  // decides the result; text with neither falls out of the loop and is refused. A path or trailing
  // slash fails too, as "/" is no host character and no part of a port number.
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (text.rfind(scheme, 0) != 0) continue;
    const std::string rest = text.substr(scheme.size());
    std::string host = rest, port;
    // An IPv6 host holds colons of its own, so it must stand in brackets for the port to be found.
    // In "[::1]:8080" the bracket closes at index 4, the host is the 3 characters from index 1,
    // and the port starts at index 6.
    if (!rest.empty() && rest.front() == '[') {
      const auto close = rest.find(']');
      if (close == std::string::npos || !is_ip_address(rest.substr(1, close - 1))) return false;
      host = rest.substr(1, close - 1);
      if (close + 1 < rest.size()) {
        if (rest[close + 1] != ':') return false;
        port = rest.substr(close + 2);
      }
    } else if (const auto colon = rest.find(':'); colon != std::string::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
      // The option name is left empty because the message is thrown away; what counts is whether
      // there is one.
      if (host_problem("", host)) return false;
    } else if (host_problem("", host)) {
      return false;
    }
    // host_problem() lets an empty host through, so it is caught here. Port 0 is refused, unlike
    // for the listening ports, because here it would have to name a real port to connect to.
    return !host.empty() && (port.empty() || parse_number_in<int>(port, 1, 65535).has_value());
  }
  return false;
}

// A comma-separated list, each item checked by `valid` (named `what` in the message).
ValueKind list_of(std::vector<std::string> DaemonOptions::*member, bool (*valid)(const std::string&), std::string_view what) {
  // The items are gathered aside and moved in at the end, so a bad one leaves the member as it was
  // and a good list replaces the former one instead of adding to it. An empty value therefore
  // clears the list.
  return {false, [member, valid, what = std::string(what)](DaemonOptions& o, const std::string& option,
                                                           const std::string& value) -> std::optional<std::string> {
            std::vector<std::string> items;
            std::string_view rest = value;
            while (!rest.empty()) {
              const auto comma = rest.find(',');
              const std::string item(rest.substr(0, comma));
              rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
              // Stray commas are harmless: "a,,b" gives two items. Spaces are not trimmed, so in
              // "a, b" the second item reaches `valid` with its leading space.
              if (item.empty()) continue;
              if (!valid(item)) return option + " takes " + what + ", not " + in_quotes(item);
              items.push_back(item);
            }
            o.*member = std::move(items);
            return ok();
          }};
}

std::optional<std::string> store_problem(const std::string& option, const std::string& value) {
  if (value == "sqlite") return std::nullopt;
  // The message leaves the value out, unlike those of other options, so a password inside a
  // mistyped URI is not repeated in it.
  if (!backend::looks_like_postgres_conninfo(value)) {
    return option + " must be sqlite or a PostgreSQL connection URI (postgresql://USER@HOST:PORT/DB)";
  }
  try {
    if (backend::describe_postgres_target(value).has_password) {
      // On a command line every user of the machine would see it, and it would reach the log.
      return option + " must not carry a password; put it in a password file named by PGPASSFILE "
                      "(default ~/.pgpass) or in PGPASSWORD";
    }
  } catch (const backend::StorageError& e) {
    // A connection string that cannot be taken apart becomes an ordinary option error; otherwise
    // the exception would leave the parser.
    return option + ": " + e.what();
  }
  return std::nullopt;
}

ValueKind log_level() {
  return {false, [](DaemonOptions& o, const std::string& option, const std::string& value) -> std::optional<std::string> {
            const auto level = log_level_named(value);
            if (!level) return option + " must be error, warn, info or debug, not " + in_quotes(value);
            o.log_level = *level;
            return ok();
          }};
}

// One option fills two members, and both are set after the whole address has been read, so host
// and port never come from different values.
ValueKind listen_address(std::string DaemonOptions::*host, int DaemonOptions::*port_member) {
  return {false, [host, port_member](DaemonOptions& o, const std::string& option,
                                     const std::string& value) -> std::optional<std::string> {
            const auto where = read_host_port(value, AddressUse::Listen);
            if (!where.address) return option + " must be HOST:PORT, not " + in_quotes(value) + ": " + where.error;
            o.*host = where.address->host;
            o.*port_member = where.address->port;
            return ok();
          }};
}

ValueKind service_list() {
  return {false, [](DaemonOptions& o, const std::string& option, const std::string& value) -> std::optional<std::string> {
            // The default has already switched all three on, so they are cleared first; without
            // that "--services room" would leave the back-end and chat running.
            o.run_backend = o.run_room = o.run_chat = false;
            std::string_view list = value;
            while (!list.empty()) {
              // Unlike in list_of(), an empty item is an error here: ",room" is refused. "room,"
              // passes, because nothing is left after the comma and the loop ends.
              const auto comma = list.find(',');
              const auto item = list.substr(0, comma);
              if (item == "backend") o.run_backend = true;
              else if (item == "room") o.run_room = true;
              else if (item == "chat") o.run_chat = true;
              else return option + " takes backend, room and chat, not " + in_quotes(std::string(item));
              list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            }
            // Reached with nothing chosen only for an empty value, "--services=": any other text
            // has either set a service or failed in the loop.
            if (!o.run_backend && !o.run_room && !o.run_chat) return option + " needs at least one service";
            return ok();
          }};
}

// Built on the first call and unchanged afterwards, so pointers to its rows stay valid. The order
// of rows is the order in --help and also the order in which defaults and variables are applied. A
// new row needs nothing else to be parsed, shown and read from the environment, but a default its
// own setter refuses stops every parse.
const std::vector<OptionSection>& option_table() {
  static const std::vector<OptionSection> table = {
      {"",
       {
         {"--data", "DIR", path(&DaemonOptions::data_dir, "a directory"), "",
          "data directory (created if missing): database and signing key; needed by a back-end on SQLite"},
         {"--store", "STORE", text(&DaemonOptions::store, "sqlite or a PostgreSQL connection URI", store_problem), "sqlite",
          "sqlite (a file in --data), or a PostgreSQL connection URI or keyword string, shared by any number of "
          "back-ends; the password goes in PGPASSFILE or PGPASSWORD, never here"},
         {"--ticket-key", "FILE", path(&DaemonOptions::ticket_key_file, "a file"), "",
          "key that signs session tickets (default: in --data, made on first run); back-ends on one database must "
          "share it"},
         {"--listen", "ADDR", text(&DaemonOptions::listen, "an address"), "127.0.0.1", "address to listen on"},
         {"--advertise", "HOST", text(&DaemonOptions::advertise, "a host name or address", host_problem), "",
          "host the phones are told to reach the room and chat services at (default the --listen address; "
          "127.0.0.1 for 0.0.0.0)"},
         {"--backend-port", "P", port(&DaemonOptions::backend_port), "17840", "back-end HTTP port; 0 picks a free one"},
         {"--room-port", "P", port(&DaemonOptions::room_port), "17841", "room service UDP port; 0 picks a free one"},
         {"--chat-port", "P", port(&DaemonOptions::chat_port), "17842", "chat service UDP port; 0 picks a free one"},
         {"--current-version", "V", text(&DaemonOptions::current_version, "a version"), kClientVersion,
          "client version the back-end publishes"},
         {"--threads", "N", http_threads(), "auto",
          "threads serving every HTTP connection; auto: 4 on PostgreSQL, and on SQLite (whose calls run one at "
          "a time) no more than the CPUs the daemon may run on: more threads than CPUs there only queue calls "
          "behind a thread that lost its CPU holding the store"},
         {"--web", "DIR", path(&DaemonOptions::web_dir, "a directory"), DUELRUN_DEFAULT_WEB_DIR,
          "the browser build served at / on the back-end's port (scripts/build-web.sh makes it)"},
       }},
      {"Limits of the HTTP server; a client past one is answered 413/431 or dropped:",
       {
         {"--keep-alive", "S",
          number(1, 3600, [](DaemonOptions& o, int v) { o.http.keep_alive_seconds = v; }), "5",
          "seconds an idle connection stays open"},
         {"--header-timeout", "S",
          number(1, 3600, [](DaemonOptions& o, int v) { o.http.header_timeout = std::chrono::seconds(v); }), "10",
          "seconds for a request's whole headers"},
         {"--body-timeout", "S",
          number(1, 3600, [](DaemonOptions& o, int v) { o.http.body_timeout = std::chrono::seconds(v); }), "10",
          "seconds for a request's whole body"},
         {"--max-header-fields", "N",
          number(1, 100000, [](DaemonOptions& o, int v) { o.http.max_header_fields = static_cast<std::size_t>(v); }), "100",
          "header fields in one request"},
         {"--max-header-bytes", "N",
          number(256, 16 << 20, [](DaemonOptions& o, int v) { o.http.max_header_bytes = static_cast<std::size_t>(v); }),
          "16384", "bytes of one request's headers"},
         {"--max-body-bytes", "N",
          number(1, 64 << 20, [](DaemonOptions& o, int v) { o.http.max_body_bytes = static_cast<std::size_t>(v); }),
          "65536", "bytes of one request's body"},
         {"--max-connections-per-address",
          "N", number(1, 1 << 20, [](DaemonOptions& o, int v) { o.http.max_connections_per_address = v; }),
          "128", "open connections from one address"},
       }},
      {"Limits of the room and chat services:",
       {
         {"--pending-per-address", "N",
          number(1, 4095, &DaemonOptions::pending_peers_per_address), "8",
          "room and chat peers one address may hold before they present a valid ticket"},
         {"--ticket-wait-ms", "MS", number(100, 600000, &DaemonOptions::ticket_wait_ms),
          "5000", "time a new room or chat peer has to present its ticket"},
         {"--max-peers", "N", number(2, 4095, &DaemonOptions::max_peers), "4095",
          "peers each room and chat shard holds at once"},
         {"--peer-reserve", "N", number(1, 4094, &DaemonOptions::peer_reserve), "64",
          "of those, slots kept for players with a ticket: past the rest, the peer that has waited longest "
          "without one is dropped"},
       }},
      {"WebSocket (the room and chat services for browsers: /ws/room/N and /ws/chat/N of shard N, on the back-end's "
       "HTTP port):",
       {
         {"--ws-port", "P", port(&DaemonOptions::ws_port), "",
          "also serve the endpoints on an HTTP listener of their own (the way for a daemon without the back-end; 0 picks "
          "a free port)"},
         {"--trusted-proxy", "LIST", list_of(&DaemonOptions::trusted_proxies, is_ip_address, "IP addresses"), "",
          "comma-separated addresses of proxies whose X-Forwarded-For names the client (default none: the socket's "
          "address counts)"},
         {"--web-origin", "LIST", list_of(&DaemonOptions::web_origins, is_web_origin, "origins like https://HOST[:PORT]"),
          "", "comma-separated browser origins (https://HOST[:PORT]) that may connect beside the page's own host"},
         {"--public-url", "URL",
          text(&DaemonOptions::public_url, "https://HOST[:PORT] or http://HOST[:PORT]",
               [](const std::string& option, const std::string& value) -> std::optional<std::string> {
                 // Shares the check of --web-origin, so a path or trailing slash after the host is
                 // refused.
                 if (!is_web_origin(value))
                   return option + " needs https://HOST[:PORT] or http://HOST[:PORT], not " + in_quotes(value);
                 return std::nullopt;
               }),
          "", "where a proxy fronts this daemon: phones are told absolute wss:// (ws://) endpoints under it"},
       }},
      {"Operations:",
       {
         {"--log-level", "L", log_level(), "info",
          "error, warn, info (one line per request) or debug (request lines also name the client and the sizes)"},
         {"--metrics-listen", "H:P", listen_address(&DaemonOptions::metrics_host, &DaemonOptions::metrics_port),
          "", "serve GET /metrics on this address of its own, and no longer on the back-end's port (default: on the back-end's port)"},
         {"--drain-seconds", "S", number(0, 3600, &DaemonOptions::drain_seconds), "10",
          "on SIGTERM, time for requests in flight and rooms to finish before every connection is closed"},
         {"--reuse-port", "", flag(&HttpServerOptions::reuse_port), "0",
          "let several processes listen on the back-end's port (SO_REUSEPORT)"},
       }},
      {"Services and shards:",
       {
         {"--services", "LIST", service_list(), "backend,room,chat",
          "what this daemon runs, of backend, room and chat"},
         {"--room-shards", "N", number(1, 64, &DaemonOptions::room_shards), "1",
          "room shards, each its own thread and port (at most 64)"},
         {"--chat-shards", "N", number(1, 64, &DaemonOptions::chat_shards), "1",
          "chat shards likewise (at most 64)"},
         {"--backend", "URL",
          text(&DaemonOptions::backend_url, "a URL http://HOST:PORT",
               [](const std::string& option, const std::string& value) -> std::optional<std::string> {
                 if (value.rfind("http://", 0) != 0) return option + " needs a URL http://HOST:PORT, not " + in_quotes(value);
                 return std::nullopt;
               }),
          "", "the back-end (http://HOST:PORT) a room service without one of its own hands its race records to"},
         {"--service-key", "FILE",
          path(&DaemonOptions::service_key_file, "an existing file",
               [](const std::string& option, const std::string& value) -> std::optional<std::string> {
                 // Shared by the daemons of a deployment, so it must be there before any of them starts.
                 if (!std::filesystem::is_regular_file(value)) return option + " needs an existing file, not " + in_quotes(value);
                 return std::nullopt;
               }),
          "", "the secret the daemons of a deployment share: a file of 16 to 4096 bytes, any bytes, mode 600; "
              "signs the requests between them and never travels"},
         {"--redis", "URL",
          text(&DaemonOptions::redis_url, "redis://HOST:PORT or unix:PATH",
               [](const std::string& option, const std::string& value) -> std::optional<std::string> {
                 // Parsed just to find errors early; the member keeps the text as given, not the
                 // parsed address.
                 const auto redis = redis::parse_redis_url(value);
                 if (!redis.address) return option + " needs redis://HOST:PORT or unix:PATH: " + redis.error;
                 return std::nullopt;
               }),
          "", "the directory every daemon shares: redis://HOST:PORT or unix:PATH (default: the shards of this daemon "
              "share one in memory)"},
       }},
  };
  return table;
}

// Visits the rows of all sections in table order, headings left out, for the callers that treat
// the table as one flat list.
template <class Visit>
void for_each_row(Visit visit) {
  for (const auto& section : option_table()) {
    for (const auto& row : section.rows) visit(row);
  }
}

// Needs the full name with its dashes and without any "=value"; abbreviations do not match.
// Returns null for an unknown name, which the parser turns into an error.
const OptionRow* row_named(std::string_view name) {
  const OptionRow* found = nullptr;
  for_each_row([&](const OptionRow& row) {
    if (row.name == name) found = &row;
  });
  return found;
}

// `text` broken into lines of at most `width` characters at spaces.
std::vector<std::string> wrapped(std::string_view text, std::size_t width) {
  // Fills a line greedily, word by word. A word longer than `width` is not cut but gets a line to
  // itself, so a line may exceed the limit in that case.
  std::vector<std::string> lines;
  std::string line;
  while (!text.empty()) {
    const auto space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    // The 1 is the joining space: at width 10, two words of 5 letters need 11 characters and end
    // up on two lines.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      // A moved-from string holds unspecified text, so it must be emptied before the next word is
      // added.
      line.clear();
    }
    if (!line.empty()) line.push_back(' ');
    line.append(word);
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string options_usage() {
  // Help text starts at this column, which leaves 96 - 26 = 70 characters for each wrapped line of
  // it.
  constexpr std::size_t kColumn = 26;
  constexpr std::size_t kWidth = 96;
  std::string out =
      "Usage: duelrun-server --data DIR [options]\n"
      "       duelrun-server --store postgresql://USER@HOST:PORT/DB --ticket-key FILE [options]\n"
      "Serves the duelrun back-end over HTTP/JSON, and the room and chat services over ENet.\n";
  for (const auto& section : option_table()) {
    out += "\n";
    if (!section.heading.empty()) out.append(section.heading).push_back('\n');
    for (const auto& row : section.rows) {
    std::string head(2, ' ');
    head.append(row.name);
    if (!row.value.empty()) head.append(1, ' ').append(row.value);
    std::string help(row.help);
    // The default is added before wrapping so that it counts towards the line width. A flag's is
    // not printed, as its row holds a bare 1 or 0.
    if (!row.fallback.empty() && !row.kind.flag) help += " (default " + std::string(row.fallback) + ")";
    const auto lines = wrapped(help, kWidth - kColumn);
    // At least one blank must separate name and help, so a head of 25 characters still fits. "
    // --max-connections-per-address N" has 33 and gets a line of its own, with the help starting
    // below it.
    if (head.size() + 1 > kColumn) {
      out += head + "\n";
      head.clear();
    }
    for (const auto& line : lines) {
      // Pads the name to the help column on the first line. The head is then cleared, so later
      // lines are padded with 26 blanks and line up below it.
      head.resize(kColumn, ' ');
      out += head + line + "\n";
      head.clear();
    }
    }
  }
  // These two are written by hand because they are not rows of the table: parse_arguments()
  // matches them by name, and they have no variable.
  out +=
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
  return out;
}

// One argument and where it came from: the command line, or the variable it was read from.
struct Argument {
  // What a variable held is put in the form "--name=value", so one loop can parse both sources.
  std::string text;
  std::string variable;  // empty for the command line
};

// What the options say together, once each is read.
std::optional<std::string> combination_problem(const DaemonOptions& o) {
  // Runs after defaults, variables and command line are merged, since a setter sees one option and
  // cannot judge it against another. The first conflict found is the one reported.
  const bool have_data = !o.data_dir.empty();
  if (o.run_backend && !have_data && o.store == "sqlite") return "--data DIR is required";
  // A back-end that gets here without a data directory must be on PostgreSQL, because the line
  // above has already returned for SQLite. That is why the message can name the store.
  if (!have_data && o.ticket_key_file.empty()) {
    return o.run_backend ? "--ticket-key FILE is required with a PostgreSQL store and no --data"
                         : "--data DIR or --ticket-key FILE is required";
  }
  // Each number may be in its own range and the pair still make no sense, such as a reserve of 200
  // with 100 peers. A smaller reserve leaves at least one slot for peers that have no ticket yet.
  if (o.peer_reserve >= o.max_peers) return "--peer-reserve must be below --max-peers";
  if (o.run_room && !o.run_backend && (o.backend_url.empty() || o.service_key_file.empty())) {
    return "a room service without the back-end needs --backend URL and --service-key FILE for its race records";
  }
  return std::nullopt;
}

// Applies the defaults first and then the arguments in order, so an option given twice ends with
// its last value. It stops at the first problem, and the combined check runs only when all
// arguments were read.
ParsedCommandLine parse_arguments(const std::vector<Argument>& args) {
  ParsedCommandLine out;
  // Names the variable when the value came from one, since the user typed no such option: "in the
  // environment, DUELRUN_ROOM_PORT: --room-port must be a port number...". The result is returned
  // as a copy of `out`.
  auto fail = [&out](const std::string& variable, std::string message) {
    out.action = ParsedCommandLine::Action::Error;
    out.error = variable.empty() ? std::move(message) : "in the environment, " + variable + ": " + message;
    return out;
  };
  // Defaults take the same setters as user input, so they obey the same ranges. One that fails is
  // a mistake in the table and not the user's, hence the exception instead of an error result.
  for_each_row([&out](const OptionRow& row) {
    if (row.fallback.empty()) return;
    if (auto problem = row.kind.set(out.options, std::string(row.name), std::string(row.fallback))) {
      throw std::logic_error("the default of " + std::string(row.name) + " does not parse: " + *problem);
    }
  });
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i].text;
    const std::string& variable = args[i].variable;
    std::optional<std::string> value;
    // Splits at the first "=" only, so a value may hold more of them: "--store=host=db user=x"
    // gives "host=db user=x". Text that does not begin with two dashes is left whole and ends up
    // as an unknown argument.
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    // Ends the parse at once: later arguments are not read and the combined check is skipped, so
    // help works without --data. A bad argument standing before it is still reported instead.
    if (name == "--help" || name == "-h") {
      out.action = ParsedCommandLine::Action::Help;
      return out;
    }
    if (name == "--version") {
      out.action = ParsedCommandLine::Action::Version;
      return out;
    }
    const OptionRow* row = row_named(name);
    if (row == nullptr) return fail(variable, "unknown argument '" + args[i].text + "'");
    // A bare flag never takes the next argument. In "--reuse-port 0" the flag is turned on and the
    // "0" is then refused as unknown; turning it off takes "--reuse-port=0".
    if (!value && row->kind.flag) value = "1";
    if (!value) {
      if (i + 1 >= args.size()) return fail(variable, "option " + name + " needs a value");
      // Takes the next argument whatever it looks like, even if it starts with dashes, and moves
      // `i` past it. Arguments made from variables carry their value after "=", so they never get
      // here and cannot swallow one from the command line.
      value = args[++i].text;
    }
    if (auto problem = row->kind.set(out.options, name, *value)) return fail(variable, *problem);
  }
  if (auto problem = combination_problem(out.options)) return fail({}, *problem);
  out.action = ParsedCommandLine::Action::Run;
  return out;
}

// Tells whether an argument sets the option, in either form. The character after the name must be
// "=", or "--backend-port=1" would count as giving --backend and its variable would be skipped.
bool names_option(const std::string& arg, std::string_view option) {
  return arg == option || (arg.size() > option.size() && arg.compare(0, option.size(), option) == 0 &&
                           arg[option.size()] == '=');
}

}  // namespace

// Settles the 0 that stands for auto; a number the user gave is returned as it is. On SQLite the
// result follows the CPUs, held between 1 and 4: 2 CPUs give 2 threads, 16 give 4.
int resolved_http_threads(const DaemonOptions& options) {
  constexpr int kMost = 4;
  if (options.http.worker_threads > 0) return options.http.worker_threads;
  if (options.store != "sqlite") return kMost;
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts the CPUs this thread may run on, which can be fewer than the machine
  // has, for example in a container pinned to some of them. If it cannot be read, the upper limit
  // is used.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return kMost;
  return std::clamp(CPU_COUNT(&set), 1, kMost);
}

// An explicit --advertise wins. The wildcard addresses mean "all interfaces" to a listener and are
// nothing a client can connect to, so they become the loopback address of their family; phones on
// other machines then need --advertise.
std::string advertised_host(const DaemonOptions& options) {
  if (!options.advertise.empty()) return options.advertise;
  if (options.listen == "0.0.0.0") return "127.0.0.1";
  if (options.listen == "::") return "::1";
  return options.listen;
}

// Gives the names in table order and with their dashes, which environment_name() strips. The
// strings are copies, so the caller may keep them.
std::vector<std::string> daemon_option_names() {
  std::vector<std::string> names;
  for_each_row([&names](const OptionRow& row) { names.emplace_back(row.name); });
  return names;
}

std::string daemon_usage() { return options_usage() + "\n" + environment_help(daemon_option_names()); }

// Reads no variables: each argument gets an empty variable name, so its errors appear without the
// environment prefix.
ParsedCommandLine parse_daemon_command_line(const std::vector<std::string>& args) {
  std::vector<Argument> all;
  for (const auto& arg : args) all.push_back({arg, {}});
  return parse_arguments(all);
}

ParsedCommandLine parse_daemon_command_line(const std::vector<std::string>& args, const Environment& environment) {
  std::vector<Argument> all;
  for (const auto& arg : args) {
    // Help and version answer whatever the environment holds.
    if (arg == "--help" || arg == "-h" || arg == "--version") return parse_daemon_command_line(args);
  }
  // A variable is not even looked up when its option is on the command line, so a bad value in it
  // cannot stop a start that overrides it.
  for_each_row([&](const OptionRow& row) {
    bool given = false;
    for (const auto& arg : args) given = given || names_option(arg, row.name);
    if (given) return;
    const std::string variable = environment_name(row.name);
    const auto value = environment(variable);
    // The "=" form also lets a variable turn a flag off: DUELRUN_REUSE_PORT set to 0 becomes
    // "--reuse-port=0".
    if (value && !value->empty()) all.push_back({std::string(row.name) + "=" + *value, variable});
  });
  // The command line comes after the variables, so when both hold a mistake the one in the
  // environment is reported first.
  for (const auto& arg : args) all.push_back({arg, {}});
  return parse_arguments(all);
}

}  // namespace duelrun::server
