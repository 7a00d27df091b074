/*
 * Hands clients to an App's services and registers their per-frame pumps.
 */
#include "wiring/backend_services.h"


namespace duelrun::wiring {

void provideBackend(engine::App& app, std::shared_ptr<backend::BackendClient> client) {
  // The raw pointer must be taken before the move below empties client; the pump relies on the
  // services keeping it alive.
  app.addServicePump([raw = client.get()] { raw->pump(); });
  app.services().provide<backend::BackendClient>(std::move(client));
}

void provideWeb(engine::App& app, std::shared_ptr<web::WebClient> client, web::WebSettings settings) {
  app.addServicePump([raw = client.get()] { raw->pump(); });
  app.services().provide<web::WebClient>(std::move(client));
  app.services().provide<web::WebSettings>(std::make_shared<web::WebSettings>(std::move(settings)));
}

}  // namespace duelrun::wiring
