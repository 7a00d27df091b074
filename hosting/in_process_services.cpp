#include "hosting/in_process_services.h"

#include <memory>

#include "in_process/in_process_backend_client.h"
#include "platform/backend/faulty_backend_client.h"
#include "platform/web/in_process_web_client.h"
#include "wiring/backend_services.h"

namespace duelrun::hosting {

namespace {

// A fault-injecting wrapper that owns the client it wraps, so one shared_ptr keeps both.
struct OwningFaultyClient {
  std::shared_ptr<backend::InProcessBackendClient> inner;
  backend::FaultyBackendClient wrapper;
  explicit OwningFaultyClient(std::shared_ptr<backend::InProcessBackendClient> c) : inner(std::move(c)), wrapper(*inner) {}
};

}  // namespace

InProcessServices equipInProcess(engine::App& app, backend::BackendCore& core, bool faulty) {
  InProcessServices out;
  auto inner = std::make_shared<backend::InProcessBackendClient>(core);
  out.backend = inner.get();
  if (faulty) {
    auto owner = std::make_shared<OwningFaultyClient>(inner);
    out.faults = &owner->wrapper;
    // Aliasing: the client handed out keeps the whole pair alive.
    wiring::provideBackend(app, std::shared_ptr<backend::BackendClient>(owner, &owner->wrapper));
  } else {
    wiring::provideBackend(app, inner);
  }
  auto webClient = std::make_shared<web::InProcessWebClient>();
  out.web = webClient.get();
  wiring::provideWeb(app, webClient);
  return out;
}

}  // namespace duelrun::hosting
