// A phone of a running duelrun-server known only by its back-end's address: the back-end over
// HTTP, probes of its health endpoint, and room and chat clients over ENet (or WebSocket) that
// ask the back-end where those services are before every connect and reconnect.
#pragma once

#include <memory>
#include <string>

#include "platform/engine/app.h"

namespace duelrun::backend {
class HttpBackendClient;
}

namespace duelrun::wiring {

// Clients of a back-end served over HTTP at host:port: the back-end client (returned), and the
// web client whose probes ask that back-end's health endpoint.
std::shared_ptr<backend::HttpBackendClient> equipRemoteBackend(engine::App& app, const std::string& host, int port);

// How a remote phone reaches the room and chat services the back-end names.
struct RemoteTransport {
  bool websocket = false;  // the lobby's WebSocket endpoints instead of its ENet addresses
  std::string ca_file;     // certificates to trust for wss:// (empty: the system's)
};

// Gives the phone every client of the daemon whose back-end answers at host:port, and the house ads.
void equipRemoteServices(engine::App& app, const std::string& host, int port, const RemoteTransport& transport = {});

}  // namespace duelrun::wiring
