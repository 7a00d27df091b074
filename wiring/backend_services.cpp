/*
 * Gives an app its back-end and web clients, either over HTTP to a host and port or inside the
 * process around a BackendCore. Both ways end in provideBackend and provideWeb, which register
 * each client twice: as a pump the app runs and as a service found by its interface type.
 */
#include "wiring/backend_services.h"

#include "in_process/in_process_backend_client.h"
#include "platform/backend/faulty_backend_client.h"
#include "platform/backend/http_backend_client.h"
#include "platform/web/curl_web_client.h"
#include "platform/web/in_process_web_client.h"
#include "protocol/backend/wire_format.h"

namespace duelrun::wiring {

void provideBackend(engine::App& app, std::shared_ptr<backend::BackendClient> client) {
  // The raw pointer is taken before client is moved from. The pump does not own the client, so the
  // service entry has to keep it alive while pumps run.
  app.addServicePump([raw = client.get()] { raw->pump(); });
  app.services().provide<backend::BackendClient>(std::move(client));
}

void provideWeb(engine::App& app, std::shared_ptr<web::WebClient> client, web::WebSettings settings) {
  app.addServicePump([raw = client.get()] { raw->pump(); });
  app.services().provide<web::WebClient>(std::move(client));
  app.services().provide<web::WebSettings>(std::make_shared<web::WebSettings>(std::move(settings)));
}

namespace {

// A fault-injecting wrapper that owns the client it wraps, so one shared_ptr keeps both.
struct OwningFaultyClient {
  // Must stay declared before wrapper, which is built from *inner and destroyed before it.
  std::shared_ptr<backend::InProcessBackendClient> inner;
  backend::FaultyBackendClient wrapper;
  explicit OwningFaultyClient(std::shared_ptr<backend::InProcessBackendClient> c) : inner(std::move(c)), wrapper(*inner) {}
};

}  // namespace

std::shared_ptr<backend::HttpBackendClient> equipRemoteBackend(engine::App& app, const std::string& host, int port) {
  backend::HttpBackendClientOptions options;
  options.host = host;
  options.port = port;
  auto client = std::make_shared<backend::HttpBackendClient>(options);
  provideBackend(app, client);
  web::WebSettings probes;
  probes.probe_url = "http://" + host + ":" + std::to_string(port) + std::string(backend::wire::kHealthPath);
  provideWeb(app, std::make_shared<web::CurlWebClient>(), probes);
  return client;
}

InProcessServices equipInProcess(engine::App& app, backend::BackendCore& core, bool faulty) {
  InProcessServices out;
  auto inner = std::make_shared<backend::InProcessBackendClient>(core);
  // Points at the inner client even when faulty is set, so calls made through it bypass the fault
  // wrapper.
  out.backend = inner.get();
  if (faulty) {
    auto owner = std::make_shared<OwningFaultyClient>(inner);
    // Set only in the faulty case, and not an owner: it is valid as long as the client provided
    // below lives.
    out.faults = &owner->wrapper;
    // Aliasing: the client handed out keeps the whole pair alive.
    provideBackend(app, std::shared_ptr<backend::BackendClient>(owner, &owner->wrapper));
  } else {
    provideBackend(app, inner);
  }
  auto webClient = std::make_shared<web::InProcessWebClient>();
  out.web = webClient.get();
  provideWeb(app, webClient);
  return out;
}

}  // namespace duelrun::wiring
