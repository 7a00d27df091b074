// The room and chat services of simulated phones: in process on a simulated clock (the
// default, deterministic, with an optional one-way latency), on ENet loopback ports opened
// here (--transport enet), or those of a running duelrun-server (--server).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/engine/app.h"

namespace duelrun::sim {

enum class Transport { Local, Enet };

class RealtimeServices {
 public:
  // Hosts the services in process; they accept the tickets of the back-end whose signing key
  // lives in `serviceDir`.
  RealtimeServices(const std::filesystem::path& serviceDir, Transport transport, std::int64_t latencyMs);
  // Uses the services of a running daemon.
  RealtimeServices(std::string host, int roomPort, int chatPort);
  ~RealtimeServices();
  RealtimeServices(const RealtimeServices&) = delete;
  RealtimeServices& operator=(const RealtimeServices&) = delete;

  // Gives the phone its room and chat clients.
  void equip(engine::App& app);
  // Real sockets: frames keep to wall time.
  bool realTime() const { return !local_; }

 private:
  struct Local;
  struct Hosted;
  std::unique_ptr<Local> local_;
  std::unique_ptr<Hosted> hosted_;
  std::string host_ = "127.0.0.1";
  int roomPort_ = 0;
  int chatPort_ = 0;
};

}  // namespace duelrun::sim
