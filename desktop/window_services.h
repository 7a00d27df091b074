// The services a window's phone talks to: a back-end already answering at the
// configured address, a remote duelrun-server, or one this window hosts for the machine.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "desktop/game_session.h"
#include "platform/engine/app.h"
#include "protocol/backend/backend_types.h"

namespace duelrun::server {
class BackendHttpServer;
class EmbeddedBackend;
}  // namespace duelrun::server

namespace duelrun::wiring {
class RealtimeServices;
}  // namespace duelrun::wiring

namespace duelrun::desktop {

// Whether a duelrun back-end answers GET /health at host:port within `timeout`.
bool backendAnswers(const std::string& host, int port, std::chrono::milliseconds timeout);

class WindowServices {
 public:
  // Finds or hosts the services as `settings` say. Throws SessionError when the
  // port is held by something that is not a duelrun back-end, or the data
  // directory cannot be used.
  explicit WindowServices(const ServiceSettings& settings);
  // Stops serving the other windows before the core goes away.
  ~WindowServices();
  WindowServices(const WindowServices&) = delete;
  WindowServices& operator=(const WindowServices&) = delete;

  // Gives the phone its back-end, web and ad clients.
  void equip(engine::App& app);
  bool hosting() const { return embedded_ != nullptr; }
  // The back-end's port: the one found, or the one bound when hosting.
  int port() const { return port_; }

 private:
  void host(const ServiceSettings& settings);

  std::string host_ = "127.0.0.1";
  int port_ = 0;
  std::unique_ptr<server::EmbeddedBackend> embedded_;
  std::unique_ptr<server::BackendHttpServer> http_;
  // The room and chat services the hosting window serves beside its back-end, and where the
  // back-end tells the other windows to find them.
  std::unique_ptr<wiring::RealtimeServices> realtime_;
  backend::LobbyServices lobby_;
};

}  // namespace duelrun::desktop
