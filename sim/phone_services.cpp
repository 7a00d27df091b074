#include "sim/phone_services.h"

#include "platform/ads/house_ad_client.h"
#include "protocol/backend/wire_format.h"
#include "protocol/clock.h"
#include "protocol/host_port.h"
#include "server/embedded/embedded_backend.h"
#include "sim/options.h"
#include "wiring/backend_services.h"
#include "wiring/remote_services.h"

namespace duelrun::sim {

ServiceSetup::ServiceSetup(const std::string& server, const std::filesystem::path& serviceDir, wiring::Transport transport,
                           std::int64_t latencyMs) {
  if (server.empty()) {
    // Over ENet the frames keep to wall time, and so do the services.
    if (transport == wiring::Transport::Local) frameClock_ = std::make_unique<backend::ManualClock>(backend::SystemClock().now_ms());
    embedded_ = std::make_unique<server::EmbeddedBackend>(serviceDir, "1.05", frameClock_.get());
    realtime_ = std::make_unique<wiring::RealtimeServices>(serviceDir, transport, latencyMs,
                                                   wiring::RealtimeBacking{&embedded_->raceRecords(), frameClock_.get()});
    return;
  }
  const auto where = read_host_port(server, AddressUse::Connect, backend::wire::kDefaultPort);
  if (!where.address) throw UsageError("option --server: " + where.error);
  host_ = where.address->host;
  port_ = where.address->port;
}

ServiceSetup::~ServiceSetup() = default;

void ServiceSetup::equip(engine::App& app) {
  if (embedded_) {
    // Wrapped so that a script's "net off" can fail the phone's back-end calls too.
    wiring::equipInProcess(app, embedded_->core(), /*faulty=*/true);
    ads::installHouseAds(app);
    realtime_->equip(app);
    return;
  }
  wiring::equipRemoteServices(app, host_, port_);
  ads::installHouseAds(app);
}

}  // namespace duelrun::sim
