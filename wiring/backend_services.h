// Equipping a phone (an App) with its service clients, the same way for tests, the headless
// harness and the desktop: each client is provided by its interface and pumped every frame.
// Phones of services hosted in this process are equipped by hosting/.
#pragma once

#include <memory>

#include "platform/backend/backend_client.h"
#include "platform/engine/app.h"
#include "platform/web/web_client.h"

namespace duelrun::wiring {

// Provides the back-end client and registers its pump.
void provideBackend(engine::App& app, std::shared_ptr<backend::BackendClient> client);
// Provides the web client and the settings (the probe address) the probes use.
void provideWeb(engine::App& app, std::shared_ptr<web::WebClient> client, web::WebSettings settings = {});

}  // namespace duelrun::wiring
