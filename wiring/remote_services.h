// A phone of a running duelrun-server known only by its back-end's address: the back-end over
// HTTP, probes of its health endpoint, and room and chat clients over ENet that ask the
// back-end where those services are before every connect and reconnect.
#pragma once

#include <string>

#include "platform/engine/app.h"

namespace duelrun::wiring {

// Gives the phone every client of the daemon whose back-end answers at host:port.
void equipRemoteServices(engine::App& app, const std::string& host, int port);

}  // namespace duelrun::wiring
