// The services a simulated phone talks to: the embedded default hosted in process (the
// default), or a running duelrun-server named by --server; and the house ads.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "hosting/embedded_services.h"
#include "platform/engine/app.h"

namespace duelrun::sim {

struct Options;

class ServiceSetup {
 public:
  // With an empty `server`, the embedded back-end keeps its data in `serviceDir`, and the room
  // and chat services run in process over `transport` (with `latencyMs` one way when local).
  // `server` is HOST[:PORT] of the back-end (port 17840 if none), which names its room and chat
  // services to each phone. A bad one raises UsageError.
  ServiceSetup(const std::string& server, const std::filesystem::path& serviceDir,
               hosting::Transport transport = hosting::Transport::Local, std::int64_t latencyMs = 0);
  ~ServiceSetup();
  // How phones reach the room and chat services of a --server: --transport (ENet unless
  // websocket, per phone with K:websocket) and --ca-file. WebSocket needs --server (UsageError).
  void useTransportsOf(const Options& options);
  // Gives phone `phone` its back-end, web, ad, room and chat clients.
  void equip(engine::App& app, int phone = 0);
  // With real sockets, frames keep to wall time.
  bool realTime() const { return !host_.empty() || embedded_->realTime(); }

 private:
  std::string host_;
  int port_ = 0;
  std::unique_ptr<hosting::EmbeddedServices> embedded_;
  std::string transport_;                       // every phone's, unless set below
  std::map<int, std::string> phoneTransports_;  // phone -> "websocket", "enet"
  std::string caFile_;
};

}  // namespace duelrun::sim
