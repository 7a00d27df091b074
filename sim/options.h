// The common options of duelrun-sim and their parsing. A bad option raises UsageError,
// which main turns into a message and exit status 2.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace duelrun::sim {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// race --drop PHONE@FROM[:TO]: that phone's network is cut at FROM seconds of the frame clock
// and, if TO is given, restored at TO.
struct NetworkDrop {
  int phone = 0;
  double from = 0;
  std::optional<double> to;
};

struct Options {
  std::string command;
  unsigned long long seed = 1;
  std::optional<double> seconds;
  int fps = 60;
  std::map<int, std::string> scripts;  // phone -> script file
  std::string trace;
  std::string data;
  int character = 1;
  std::string server;
  std::string name;  // display name for a new account; empty: made from the device id
  bool autopilot = false;
  std::optional<int> target;  // unlock: the character
  std::string transport = "local";  // "local", "enet" or "websocket": every phone's unless set below
  std::map<int, std::string> phoneTransports;  // --transport K:websocket
  std::string caFile;               // certificates to trust for wss:// and https://
  long latencyMs = 0;               // match: one-way latency of the in-process services
  int pairs = 1;                    // race: pairs of phones
  std::string skill;                // race: "A" or "A,B", how often each bot of a pair dodges
  std::string answer = "accept";    // challenge: how the friend answers
  std::vector<NetworkDrop> drops;   // race: network cuts
};

// The transport phone `phone` reaches the room and chat services over.
std::string transportOf(const Options& options, int phone);

// Parses argv after the program name. `allowed` lists the options the command takes
// (without the leading dashes).
Options parseOptions(const std::string& command, const std::vector<std::string>& args,
                     const std::vector<std::string>& allowed);

}  // namespace duelrun::sim
