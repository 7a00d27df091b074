// Phones of a back-end core that runs in this process: their clients call the core directly,
// and their connectivity probes are answered at once.
#pragma once

#include "platform/engine/app.h"

namespace duelrun::backend {
class BackendCore;
class FaultyBackendClient;
class InProcessBackendClient;
}  // namespace duelrun::backend

namespace duelrun::web {
class InProcessWebClient;
}

namespace duelrun::hosting {

// What an in-process phone was given, for a test or the harness to steer.
struct InProcessServices {
  backend::InProcessBackendClient* backend = nullptr;
  backend::FaultyBackendClient* faults = nullptr;  // set when asked for
  web::InProcessWebClient* web = nullptr;
};

// An in-process back-end client on `core` (which must outlive the App) and an in-process web
// client that answers probes at once. With `faulty`, the back-end client is wrapped in a
// FaultyBackendClient so that calls can be failed on demand.
InProcessServices equipInProcess(engine::App& app, backend::BackendCore& core, bool faulty = false);

}  // namespace duelrun::hosting
