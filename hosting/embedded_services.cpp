#include "hosting/embedded_services.h"

#include "hosting/in_process_services.h"
#include "platform/ads/house_ad_client.h"
#include "protocol/backend/wire_format.h"
#include "protocol/clock.h"
#include "protocol/client_version.h"
#include "server/daemon/backend_http_server.h"
#include "server/daemon/web_site.h"
#include "server/embedded/embedded_backend.h"

namespace duelrun::hosting {

void EmbeddedServices::openBackend(const std::filesystem::path& directory, const ManualClock* clock,
                                   bool forMachine) {
  backend::LobbyServicesLocator lobby;
  // Other processes' phones ask where the room and chat services are; the answer is set before
  // the HTTP server starts and never changes.
  if (forMachine) lobby = [this](std::string_view) { return std::optional(lobby_); };
  try {
    backend_ = std::make_unique<server::EmbeddedBackend>(directory, std::string(kClientVersion), clock, std::move(lobby));
  } catch (const std::exception& e) {
    throw DataDirectoryError(e.what());
  }
}

EmbeddedServices::EmbeddedServices(const OwnPhones& settings) {
  // In process, the back-end runs on the services' frame clock: a run's time is the phone's.
  // Over ENet the frames keep to wall time, and so do the services.
  if (settings.transport == Transport::Local)
    frameClock_ = std::make_unique<ManualClock>(SystemClock().now_ms());
  openBackend(settings.directory, frameClock_.get(), false);
  realtime_ = std::make_unique<RealtimeServices>(settings.directory, settings.transport, settings.latencyMs,
                                                 RealtimeBacking{&backend_->raceRecords(), frameClock_.get()});
}

EmbeddedServices::EmbeddedServices(const ForMachine& settings) {
  openBackend(settings.directory, nullptr, true);
  // The browser build, where one is installed, so that a phone's browser on the machine's
  // network can play against the window too.
  site_ = std::make_unique<server::WebSite>(DUELRUN_DEFAULT_WEB_DIR);
  http_ = std::make_unique<server::BackendHttpServer>(
      [core = &backend_->core(), site = site_.get()](const server::HttpRequestView& request) {
        if (auto reply = site->answer(request)) return *std::move(reply);
        return server::answer_backend_request(*core, request);
      },
      server::HttpServerOptions{});
  try {
    backendPort_ = http_->bind(settings.host, settings.backendPort);
  } catch (const std::runtime_error& e) {
    throw PortHeldError(e.what());
  }
  const bool fixed = settings.backendPort != 0 && settings.backendPort <= 65533;
  realtime_ = std::make_unique<RealtimeServices>(
      settings.directory, RealtimeServices::HostOn{settings.host, fixed ? backendPort_ + 1 : 0, fixed ? backendPort_ + 2 : 0},
      &backend_->raceRecords());
  lobby_ = {backend::host_port_text(settings.host, realtime_->roomPort()),
            backend::host_port_text(settings.host, realtime_->chatPort()), {}, {}};
  http_->start();
}

EmbeddedServices::~EmbeddedServices() {
  if (http_) http_->stop();
  realtime_.reset();
}

void EmbeddedServices::equip(engine::App& app, bool faultyBackend) {
  equipInProcess(app, backend_->core(), faultyBackend);
  ads::installHouseAds(app);
  realtime_->equip(app);
}

}  // namespace duelrun::hosting
