// The embedded default: the back-end on SQLite in a data directory and the room and chat
// services beside it, hosted in this process. The window and the harness host it the same way:
// for their own phones only (in process on a simulated clock, or on loopback ENet ports), or
// for the machine (the back-end on an HTTP port, room and chat on ENet beside it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "hosting/realtime_services.h"
#include "platform/engine/app.h"
#include "protocol/backend/backend_types.h"

namespace duelrun {
class ManualClock;
}
namespace duelrun::server {
class BackendHttpServer;
class EmbeddedBackend;
class WebSite;
}  // namespace duelrun::server

namespace duelrun::hosting {

// The data directory cannot hold the services' files.
class DataDirectoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The back-end's port is held by another program.
class PortHeldError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Services for the phones of this process only.
struct OwnPhones {
  std::filesystem::path directory;
  // Local: in process, on the phones' frame clock (deterministic), `latencyMs` one way.
  // Enet: on loopback ports, on the wall clock.
  Transport transport = Transport::Local;
  std::int64_t latencyMs = 0;
};

// Services for the machine: the back-end over HTTP at host:backendPort (0 picks a free port);
// the room and chat services on the next two ports, or on free ones when the port is free.
struct ForMachine {
  std::filesystem::path directory;
  std::string host = "127.0.0.1";
  int backendPort = 0;
};

class EmbeddedServices {
 public:
  // Throws DataDirectoryError when `directory` cannot be used.
  explicit EmbeddedServices(const OwnPhones& settings);
  // Also throws PortHeldError when the back-end's port cannot be bound, and
  // std::runtime_error when the room and chat services cannot be.
  explicit EmbeddedServices(const ForMachine& settings);
  // Stops serving other processes before the cores go away.
  ~EmbeddedServices();
  EmbeddedServices(const EmbeddedServices&) = delete;
  EmbeddedServices& operator=(const EmbeddedServices&) = delete;

  // Gives a phone of this process its back-end, web, ad, room and chat clients. Its back-end
  // client calls the core directly; with `faultyBackend`, through a FaultyBackendClient that
  // a script's "net off" fails (found in the App's services).
  void equip(engine::App& app, bool faultyBackend = false);
  // With real sockets, frames keep to wall time.
  bool realTime() const { return realtime_->realTime(); }
  // The HTTP port served to the machine, 0 when none.
  int backendPort() const { return backendPort_; }
  int roomPort() const { return realtime_->roomPort(); }
  int chatPort() const { return realtime_->chatPort(); }
  server::EmbeddedBackend& backend() { return *backend_; }

 private:
  void openBackend(const std::filesystem::path& directory, const ManualClock* clock, bool forMachine);
  std::unique_ptr<ManualClock> frameClock_;
  std::unique_ptr<server::EmbeddedBackend> backend_;
  std::unique_ptr<server::WebSite> site_;
  std::unique_ptr<server::BackendHttpServer> http_;
  std::unique_ptr<RealtimeServices> realtime_;
  // Where the back-end tells other processes' phones to find the room and chat services.
  backend::LobbyServices lobby_;
  int backendPort_ = 0;
};

}  // namespace duelrun::hosting
