// The services a window's phone talks to: a back-end already answering at the
// configured address, a remote duelrun-server, or one this window hosts for the machine.
#include "desktop/window_services.h"

#include <httplib.h>

#include <iostream>
#include <stdexcept>

#include "platform/ads/house_ad_client.h"
#include "protocol/backend/wire_format.h"
#include "server/daemon/backend_http_server.h"
#include "server/embedded/embedded_backend.h"
#include "wiring/backend_services.h"
#include "wiring/realtime_services.h"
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
    // The other windows' phones ask where the room and chat services are; the answer is set
    // before the HTTP server starts and never changes.
    embedded_ = std::make_unique<server::EmbeddedBackend>(
        settings.directory, "1.05", nullptr, [this](std::string_view) { return std::optional(lobby_); });
  } catch (const std::exception& e) {
    throw SessionError(std::string("option --data: ") + e.what());
  }
  http_ = std::make_unique<server::BackendHttpServer>(embedded_->core());
  try {
    port_ = http_->bind(host_, settings.backendPort);
  } catch (const std::runtime_error&) {
    http_.reset();
    embedded_.reset();
    // Another window may have started hosting between the probe and the bind.
    if (backendAnswers(host_, settings.backendPort, kProbeTimeout)) {
      std::cerr << "duelrun: another window serves the back-end at " << address(host_, port_) << "; using it\n";
      return;
    }
    throw SessionError("option --backend-port: port " + std::to_string(settings.backendPort) +
                       " is held by a program that is not a duelrun back-end (choose another port)");
  }
  // The room and chat services sit on the next two ports, or on free ones when the
  // back-end's port was chosen freely.
  const bool fixed = settings.backendPort != 0 && settings.backendPort <= 65533;
  try {
    realtime_ = std::make_unique<wiring::RealtimeServices>(
        settings.directory, wiring::RealtimeServices::HostOn{host_, fixed ? port_ + 1 : 0, fixed ? port_ + 2 : 0},
        &embedded_->raceRecords());
  } catch (const std::exception& e) {
    throw SessionError(std::string("cannot serve the room and chat services: ") + e.what());
  }
  lobby_ = {backend::host_port_text(host_, realtime_->roomPort()), backend::host_port_text(host_, realtime_->chatPort())};
  http_->start();
  std::cerr << "duelrun: serving the back-end at " << address(host_, port_) << " with data in " << settings.directory
            << "\n";
  std::cerr << "duelrun: serving the room service on UDP " << realtime_->roomPort() << " and chat on UDP "
            << realtime_->chatPort() << "\n";
}

WindowServices::~WindowServices() {
  if (http_) http_->stop();
  realtime_.reset();
}

void WindowServices::equip(engine::App& app) {
  if (embedded_) {
    // The hosting window's own phone skips the socket and calls the core directly.
    wiring::equipInProcess(app, embedded_->core());
    ads::installHouseAds(app);
    realtime_->equip(app);
    return;
  }
  wiring::equipRemoteServices(app, host_, port_);
  ads::installHouseAds(app);
}

}  // namespace duelrun::desktop
