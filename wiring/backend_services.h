// Equipping a phone (an App) with its service clients, the same way for tests, the headless
// harness and the desktop: each client is provided by its interface and pumped every frame.
#pragma once

#include <memory>
#include <string>

#include "platform/backend/backend_client.h"
#include "platform/engine/app.h"
#include "platform/web/web_client.h"

namespace duelrun::backend {
class BackendCore;
class FaultyBackendClient;
class HttpBackendClient;
class InProcessBackendClient;
}  // namespace duelrun::backend

namespace duelrun::web {
class InProcessWebClient;
}

namespace duelrun::wiring {

// Provides the back-end client and registers its pump.
void provideBackend(engine::App& app, std::shared_ptr<backend::BackendClient> client);
// Provides the web client and the settings (the probe address) the probes use.
void provideWeb(engine::App& app, std::shared_ptr<web::WebClient> client, web::WebSettings settings = {});

// What an in-process phone was given, for a test or the harness to steer.
struct InProcessServices {
  backend::InProcessBackendClient* backend = nullptr;
  backend::FaultyBackendClient* faults = nullptr;  // set when asked for
  web::InProcessWebClient* web = nullptr;
};

// Clients of a back-end served over HTTP at host:port: the back-end client (returned), and the
// web client whose probes ask that back-end's health endpoint.
std::shared_ptr<backend::HttpBackendClient> equipRemoteBackend(engine::App& app, const std::string& host, int port);

// An in-process back-end client on `core` (which must outlive the App) and an in-process web
// client that answers probes at once. With `faulty`, the back-end client is wrapped in a
// FaultyBackendClient so that calls can be failed on demand.
InProcessServices equipInProcess(engine::App& app, backend::BackendCore& core, bool faulty = false);

}  // namespace duelrun::wiring
