/*
 * Turns the words after the command name into an Options value, or throws UsageError at the first
 * one that doesn't fit. Each option is checked against the command's own list before its value is
 * read, then parsed and range-checked in its branch. Options that aren't given keep the defaults
 * of the struct. Settings for single phones go into maps keyed by phone number, and transportOf
 * later resolves such an entry against the common setting.
 */
#include "sim/options.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "protocol/backend/wire_format.h"
#include "protocol/host_port.h"
#include "protocol/number_text.h"

namespace duelrun::sim {

namespace {

// T decides what counts as a number, so the caller picks the type of the field it fills. The range
// is left to the caller.
template <class T>
T parseNumber(const std::string& option, const std::string& text) {
  const auto value = parse_number<T>(text);
  if (!value) throw UsageError("option --" + option + ": \"" + text + "\" is not a valid number");
  return *value;
}

// Reads "1@20:35" as phone 1, cut at 20 s and restored at 35 s. Without the colon part `to` stays
// empty and the network is not restored.
NetworkDrop parseDrop(const std::string& text) {
  const auto bad = [&] {
    return UsageError("option --drop: \"" + text + "\" is not PHONE@SECONDS or PHONE@SECONDS:SECONDS");
  };
  const auto at = text.find('@');
  // The test for position 0 is needed because all_of below is true for an empty phone number.
  if (at == std::string::npos || at == 0) throw bad();
  const std::string phone = text.substr(0, at);
  // Refuses signs, so "-1@5" gets the message about the form and never reaches the number parser.
  if (!std::all_of(phone.begin(), phone.end(), [](char c) { return c >= '0' && c <= '9'; })) throw bad();
  NetworkDrop drop;
  drop.phone = parseNumber<int>("drop", phone);
  const std::string times = text.substr(at + 1);
  const auto colon = times.find(':');
  // Without a colon the length is npos, and substr then takes the whole text.
  drop.from = parseNumber<double>("drop", times.substr(0, colon));
  if (colon != std::string::npos) drop.to = parseNumber<double>("drop", times.substr(colon + 1));
  // Written as a negation so that NaN fails too, since every comparison with NaN is false. The
  // next test relies on the same trick.
  if (!(drop.from >= 0) || !std::isfinite(drop.from)) throw bad();
  if (drop.to && !(*drop.to > drop.from && std::isfinite(*drop.to)))
    throw UsageError("option --drop: in \"" + text + "\" the network must come back after it was cut");
  return drop;
}

}  // namespace

// Walks the words from left to right. When an option is repeated the last value wins, except that
// --drop collects its values and --script refuses a second file for the same phone.
Options parseOptions(const std::string& command, const std::vector<std::string>& args,
                     const std::vector<std::string>& allowed) {
  Options o;
  o.command = command;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) != 0) throw UsageError("unexpected argument \"" + arg + "\"");
    const std::string name = arg.substr(2);
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
      throw UsageError("option --" + name + " is not known to the command " + command);
    // The one option without a value. It must be handled before the next word is taken, or it
    // would swallow the option that follows.
    if (name == "autopilot") {
      o.autopilot = true;
      continue;
    }
    if (i + 1 >= args.size()) throw UsageError("option --" + name + " needs a value");
    // Moves on to the next word and takes it as the value even if it starts with dashes:
    // "--seconds --fps" fails because "--fps" is not a number.
    const std::string value = args[++i];
    if (name == "seed") {
      o.seed = parseNumber<unsigned long long>(name, value);
    } else if (name == "seconds") {
      double s = parseNumber<double>(name, value);
      if (!(s > 0) || !std::isfinite(s)) throw UsageError("option --seconds: must be a number greater than 0");
      o.seconds = s;
    } else if (name == "fps") {
      int f = parseNumber<int>(name, value);
      if (f < 1 || f > 1000) throw UsageError("option --fps: must be an integer from 1 to 1000");
      o.fps = f;
    } else if (name == "script") {
      // A prefix made only of digits names the phone: "1:run.txt" is run.txt for phone 1. In
      // "C:run.txt" the prefix is a letter, so the whole text is the file, for phone 0.
      int phone = 0;
      std::string file = value;
      auto colon = value.find(':');
      if (colon != std::string::npos && colon > 0 &&
          std::all_of(value.begin(), value.begin() + static_cast<long>(colon), [](char c) { return c >= '0' && c <= '9'; })) {
        phone = parseNumber<int>(name, value.substr(0, colon));
        file = value.substr(colon + 1);
      }
      if (file.empty()) throw UsageError("option --script: no file given");
      if (std::filesystem::is_directory(file)) throw UsageError("option --script: " + file + " is a directory, not a script file");
      if (o.scripts.count(phone)) throw UsageError("option --script: phone " + std::to_string(phone) + " has two scripts");
      o.scripts[phone] = file;
    } else if (name == "trace") {
      o.trace = value;
    } else if (name == "data") {
      o.data = value;
    } else if (name == "character") {
      int c = parseNumber<int>(name, value);
      if (c < 1 || c > 5) throw UsageError("option --character: must be from 1 to 5");
      o.character = c;
    } else if (name == "server") {
      // Parsed here only to report a bad address early. The text is stored as given, so whoever
      // uses it has to parse it again, with the same default port.
      const auto where = read_host_port(value, AddressUse::Connect, backend::wire::kDefaultPort);
      if (!where.address) throw UsageError("option --server: " + where.error);
      o.server = value;
    } else if (name == "transport") {
      std::string kind = value;
      std::optional<int> phone;
      auto colon = value.find(':');
      if (colon != std::string::npos && colon > 0 &&
          std::all_of(value.begin(), value.begin() + static_cast<long>(colon), [](char c) { return c >= '0' && c <= '9'; })) {
        phone = parseNumber<int>(name, value.substr(0, colon));
        kind = value.substr(colon + 1);
      }
      // Checked after the phone number has been cut off, so "1:websocket" and "websocket" pass the
      // same test. The first sets phone 1 alone, the second the common transport.
      if (kind != "local" && kind != "enet" && kind != "websocket")
        throw UsageError("option --transport: must be local, enet or websocket (or K:websocket for phone K)");
      if (phone) o.phoneTransports[*phone] = kind;
      else o.transport = kind;
    } else if (name == "ca-file") {
      if (value.empty() || !std::filesystem::is_regular_file(value))
        throw UsageError("option --ca-file: " + value + " is not a file");
      o.caFile = value;
    } else if (name == "latency-ms") {
      const long ms = parseNumber<long>(name, value);
      if (ms < 0 || ms > 10000) throw UsageError("option --latency-ms: must be from 0 to 10000");
      o.latencyMs = ms;
    } else if (name == "pairs") {
      const int n = parseNumber<int>(name, value);
      if (n < 1 || n > 64) throw UsageError("option --pairs: must be from 1 to 64");
      o.pairs = n;
    } else if (name == "answer") {
      if (value != "accept" && value != "decline" && value != "timeout" && value != "busy")
        throw UsageError("option --answer: must be accept, decline, timeout or busy");
      o.answer = value;
    } else if (name == "drop") {
      o.drops.push_back(parseDrop(value));
    } else if (name == "skill") {
      // Kept as text; the split into "A,B" and its numbers is not checked at this point.
      o.skill = value;
    } else if (name == "target") {
      o.target = parseNumber<int>(name, value);
    } else if (name == "name") {
      // size() counts bytes, so a character that takes two bytes in UTF-8 counts twice towards the
      // limit of 12.
      if (value.size() < 5 || value.size() > 12 || value == "XXX")
        throw UsageError("option --name: a display name has 5 to 12 characters");
      o.name = value;
    }
  }
  return o;
}

// The phone's own entry wins. With "--transport enet --transport 1:websocket" phone 1 gets
// websocket and every other phone enet.
std::string transportOf(const Options& options, int phone) {
  const auto it = options.phoneTransports.find(phone);
  return it != options.phoneTransports.end() ? it->second : options.transport;
}

}  // namespace duelrun::sim
