// The services a window's phone talks to: a back-end already answering at the
// configured address, a remote duelrun-server, or one this window hosts for the machine.
#include "desktop/window_services.h"

#include <httplib.h>

#include <iostream>
#include <stdexcept>

#include "hosting/embedded_services.h"
#include "protocol/backend/wire_format.h"
#include "wiring/remote_services.h"

namespace duelrun::desktop {

namespace {

// Short enough not to hold up the window's start; loopback answers in well under it.
constexpr std::chrono::milliseconds kProbeTimeout{300};

std::string address(const std::string& host, int port) { return "http://" + host + ":" + std::to_string(port); }

}  // namespace

bool backendAnswers(const std::string& host, int port, std::chrono::milliseconds timeout) {
  httplib::Client client(host, port);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  client.set_connection_timeout(micros / 1'000'000, micros % 1'000'000);
  client.set_read_timeout(micros / 1'000'000, micros % 1'000'000);
  const auto answer = client.Get(std::string(backend::wire::kHealthPath));
  return answer && answer->status == 200;
}

WindowServices::WindowServices(const ServiceSettings& settings) : port_(settings.backendPort) {
  if (!settings.server.empty()) {
    host_ = settings.server;
    std::cerr << "duelrun: using the back-end at " << address(host_, port_) << "\n";
  } else if (port_ != 0 && backendAnswers(host_, port_, kProbeTimeout)) {
    std::cerr << "duelrun: another window serves the back-end at " << address(host_, port_) << "; using it\n";
  } else {
    host(settings);
  }
}

void WindowServices::host(const ServiceSettings& settings) {
  try {
    embedded_ = std::make_unique<hosting::EmbeddedServices>(
        hosting::ForMachine{settings.directory, host_, settings.backendPort});
  } catch (const hosting::DataDirectoryError& e) {
    throw SessionError(std::string("option --data: ") + e.what());
  } catch (const hosting::PortHeldError&) {
    // Another window may have started hosting between the probe and the bind.
    if (backendAnswers(host_, settings.backendPort, kProbeTimeout)) {
      std::cerr << "duelrun: another window serves the back-end at " << address(host_, port_) << "; using it\n";
      return;
    }
    throw SessionError("option --backend-port: port " + std::to_string(settings.backendPort) +
                       " is held by a program that is not a duelrun back-end (choose another port)");
  } catch (const std::exception& e) {
    throw SessionError(std::string("cannot serve the room and chat services: ") + e.what());
  }
  port_ = embedded_->backendPort();
  std::cerr << "duelrun: serving the back-end at " << address(host_, port_) << " with data in " << settings.directory
            << "\n";
  std::cerr << "duelrun: serving the room service on UDP " << embedded_->roomPort() << " and chat on UDP "
            << embedded_->chatPort() << "\n";
}

WindowServices::~WindowServices() = default;

void WindowServices::equip(engine::App& app) {
  // The hosting window's own phone skips the socket and calls the core directly.
  if (embedded_) return embedded_->equip(app);
  wiring::equipRemoteServices(app, host_, port_);
}

std::unique_ptr<WindowServices> openWindowServices(const ServiceSettings& settings) {
  if (settings.server.empty() && settings.directory.empty()) return nullptr;
  return std::make_unique<WindowServices>(settings);
}

}  // namespace duelrun::desktop
