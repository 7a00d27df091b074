#include "sim/phone_services.h"

#include "protocol/backend/wire_format.h"
#include "protocol/host_port.h"
#include "sim/options.h"
#include "wiring/remote_services.h"

namespace duelrun::sim {

ServiceSetup::ServiceSetup(const std::string& server, const std::filesystem::path& serviceDir, hosting::Transport transport,
                           std::int64_t latencyMs) {
  if (server.empty()) {
    embedded_ = std::make_unique<hosting::EmbeddedServices>(hosting::OwnPhones{serviceDir, transport, latencyMs});
    return;
  }
  const auto where = read_host_port(server, AddressUse::Connect, backend::wire::kDefaultPort);
  if (!where.address) throw UsageError("option --server: " + where.error);
  host_ = where.address->host;
  port_ = where.address->port;
}

ServiceSetup::~ServiceSetup() = default;

void ServiceSetup::equip(engine::App& app) {
  // In process, wrapped so that a script's "net off" can fail the phone's back-end calls too.
  if (embedded_) return embedded_->equip(app, /*faultyBackend=*/true);
  wiring::equipRemoteServices(app, host_, port_);
}

}  // namespace duelrun::sim
