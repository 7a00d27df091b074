/*
 * Connects simulated phones either to services hosted in this process or to a server reached over
 * the network. The constructor makes that choice, and from then on exactly one of embedded_ and
 * host_ is filled. For a server, useTransportsOf has to run before equip, which reads the
 * transports and CA file it stores.
 */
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

void ServiceSetup::useTransportsOf(const Options& options) {
  transport_ = options.transport;
  phoneTransports_ = options.phoneTransports;
  caFile_ = options.caFile;
  bool websocket = transport_ == "websocket";
  // One websocket phone is enough to need a server, so the per-phone choices are checked along
  // with the common one.
  for (const auto& [phone, kind] : phoneTransports_) websocket = websocket || kind == "websocket";
  if (websocket && host_.empty())
    throw UsageError("option --transport: websocket phones need --server (the in-process services take ENet or local)");
}

void ServiceSetup::equip(engine::App& app, int phone) {
  // In process, wrapped so that a script's "net off" can fail the phone's back-end calls too.
  if (embedded_) return embedded_->equip(app, /*faultyBackend=*/true);
  // A phone's own entry wins: with transport_ "enet" and phoneTransports_ {1: "websocket"}, phone
  // 1 gets WebSocket and phone 0 does not.
  const auto own = phoneTransports_.find(phone);
  const std::string& transport = own != phoneTransports_.end() ? own->second : transport_;
  wiring::equipRemoteServices(app, host_, port_, wiring::RemoteTransport{transport == "websocket", caFile_});
}

}  // namespace duelrun::sim
