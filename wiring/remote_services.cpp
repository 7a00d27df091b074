// The room and chat clients of a remote phone find their services through the back-end's
// lobby-services call, made with the phone's session ticket. A call that fails, or an answer
// that names no usable address, fails that one connection the way an unreachable service
// would; the next connect asks again.
#include "wiring/remote_services.h"

#include <memory>

#include "platform/ads/house_ad_client.h"
#include "platform/backend/http_backend_client.h"
#include "platform/chat/enet_chat_client.h"
#include "platform/chat/websocket_chat_client.h"
#include "platform/room/enet_room_client.h"
#include "platform/room/websocket_room_client.h"
#include "platform/web/curl_web_client.h"
#include "protocol/backend/wire_format.h"
#include "wiring/backend_services.h"
#include "wiring/match_services.h"

namespace duelrun::wiring {

// Builds the HTTP client, then a web client whose probe URL joins the same host and port with
// kHealthPath. The caller shares ownership of the returned client with the App's services.
std::shared_ptr<backend::HttpBackendClient> equipRemoteBackend(engine::App& app, const std::string& host, int port) {
  backend::HttpBackendClientOptions options;
  options.host = host;
  options.port = port;
  auto client = std::make_shared<backend::HttpBackendClient>(options);
  // Passed as a copy, because the client is still needed for the return value.
  provideBackend(app, client);
  web::WebSettings probes;
  probes.probe_url = "http://" + host + ":" + std::to_string(port) + std::string(backend::wire::kHealthPath);
  provideWeb(app, std::make_shared<web::CurlWebClient>(), probes);
  return client;
}

namespace {

using Member = std::string backend::LobbyServices::*;

// Builds a locator that sends nothing until it is called; each call makes a fresh lobby request.
// The member pointer picks which string of the answer to read, so room and chat share this code.
// The locator shares ownership of the HTTP client but holds the App by reference, so the App must
// outlive it and its pending callbacks.
link::ServiceLocator lobbyLocator(engine::App& app, std::shared_ptr<backend::HttpBackendClient> http, Member which,
                                  const char* service) {
  return [&app, http = std::move(http), which, service](std::function<void(std::optional<link::ServiceAddress>)> answer) {
    // Both callbacks end by calling answer, with nullopt on failure, so the connecting client
    // hears the outcome either way.
    http->get_lobby_services(
        [&app, answer, which, service](const backend::LobbyServices& lobby) {
          const auto where = backend::parse_host_port(lobby.*which);
          if (!where) app.log().warning("the back-end named \"", lobby.*which, "\" for the ", service, " service, which is not HOST:PORT");
          // The third field, the URL, stays empty here; the WebSocket locator fills only that one
          // and leaves the host empty and the port 0.
          answer(where ? std::optional(link::ServiceAddress{where->host, where->port, {}}) : std::nullopt);
        },
        [&app, answer, service](const backend::BackendError& error) {
          app.log().warning("the back-end did not say where the ", service, " service is: ", error.message);
          answer(std::nullopt);
        });
  };
}

// The same for the WebSocket endpoints, made absolute on the back-end's origin.
link::ServiceLocator websocketLocator(engine::App& app, std::shared_ptr<backend::HttpBackendClient> http, Member which,
                                      const char* service, std::string origin) {
  // The origin is captured by value because the caller's string is gone by the time a connect runs
  // this.
  return [&app, http = std::move(http), which, service, origin](std::function<void(std::optional<link::ServiceAddress>)> answer) {
    http->get_lobby_services(
        [&app, answer, which, service, origin](const backend::LobbyServices& lobby) {
          // An empty result stands for no usable endpoint and becomes nullopt.
          const auto url = link::resolve_websocket_endpoint(lobby.*which, origin);
          if (url.empty()) app.log().warning("the back-end named no WebSocket endpoint for the ", service, " service");
          answer(url.empty() ? std::nullopt : std::optional(link::ServiceAddress{{}, 0, url}));
        },
        [&app, answer, service](const backend::BackendError& error) {
          app.log().warning("the back-end did not say where the ", service, " service is: ", error.message);
          answer(std::nullopt);
        });
  };
}

}  // namespace

// Equips the back-end first, since both locators need its client, then picks one transport for
// room and chat together. Each of the two gets its own locator and so makes its own lobby request,
// over the one shared HTTP client.
void equipRemoteServices(engine::App& app, const std::string& host, int port, const RemoteTransport& transport) {
  auto http = equipRemoteBackend(app, host, port);
  if (transport.websocket) {
    const std::string origin = "http://" + backend::host_port_text(host, port);
    const link::WebSocketLinkOptions options{transport.ca_file};
    provideMatchServices(
        app,
        std::make_shared<room::WebSocketRoomClient>(
            websocketLocator(app, http, &backend::LobbyServices::room_websocket, "room", origin), options),
        std::make_shared<chat::WebSocketChatClient>(
            websocketLocator(app, http, &backend::LobbyServices::chat_websocket, "chat", origin), options));
    // Both transports install the house ads; this branch returns early, so it needs its own call.
    ads::installHouseAds(app);
    return;
  }
  provideMatchServices(app, std::make_shared<room::EnetRoomClient>(lobbyLocator(app, http, &backend::LobbyServices::room, "room")),
                       std::make_shared<chat::EnetChatClient>(lobbyLocator(app, http, &backend::LobbyServices::chat, "chat")));
  ads::installHouseAds(app);
}

}  // namespace duelrun::wiring
