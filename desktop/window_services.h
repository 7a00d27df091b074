// The services a window's phone talks to: a back-end already answering at the
// configured address, a remote duelrun-server, or one this window hosts for the machine.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "desktop/game_session.h"

namespace duelrun::hosting {
class EmbeddedServices;
}

namespace duelrun::desktop {

// Where the phone's services are. With no server, the window uses the back-end that
// answers on loopback at `backendPort`, or hosts one there for the machine.
struct ServiceSettings {
  std::string server;       // HOST of a remote duelrun-server: never host
  int backendPort = 17840;  // 0: host on a free port
  std::string directory;    // a hosted back-end's data; empty with no server: no services at all
};

// Whether a duelrun back-end answers GET /health at host:port within `timeout`.
bool backendAnswers(const std::string& host, int port, std::chrono::milliseconds timeout);

class WindowServices final : public PhoneServices {
 public:
  // Finds or hosts the services as `settings` say. Throws SessionError when the
  // port is held by something that is not a duelrun back-end, or the data
  // directory cannot be used.
  explicit WindowServices(const ServiceSettings& settings);
  ~WindowServices() override;
  WindowServices(const WindowServices&) = delete;
  WindowServices& operator=(const WindowServices&) = delete;

  // Gives the phone its back-end, web, ad, room and chat clients.
  void equip(engine::App& app) override;
  bool hosting() const { return embedded_ != nullptr; }
  // The back-end's port: the one found, or the one bound when hosting.
  int port() const { return port_; }

 private:
  void host(const ServiceSettings& settings);

  std::string host_ = "127.0.0.1";
  int port_ = 0;
  std::unique_ptr<hosting::EmbeddedServices> embedded_;
};

// The services `settings` name, or none when they name neither a server nor a directory.
std::unique_ptr<WindowServices> openWindowServices(const ServiceSettings& settings);

}  // namespace duelrun::desktop
