/*
 * Hands a phone its room client, optional chat client, settings and a link that can disconnect
 * both, then registers a pump for each client present. The link and the pumps hold plain
 * references and pointers, so they work only while the clients live.
 */
#include "wiring/match_services.h"

namespace duelrun::wiring {

void RoomAndChatLink::disconnectRoom() { room_.disconnect(); }

bool RoomAndChatLink::roomDisconnected() const {
  const auto s = room_.state();
  return s == room::ClientState::Disconnected || s == room::ClientState::PeerCreated;
}

void RoomAndChatLink::setRoomDisconnectTimeout(int milliseconds) { room_.set_disconnect_timeout(milliseconds); }

void RoomAndChatLink::disconnectChat() {
  if (chat_) chat_->disconnect();
}

void provideMatchServices(engine::App& app, std::shared_ptr<room::RoomClient> room,
                          std::shared_ptr<chat::ChatClient> chat, MatchServiceSettings settings) {
  auto link = std::make_shared<RoomAndChatLink>(*room, chat.get());
  app.services().provide<MatchServiceSettings>(std::make_shared<MatchServiceSettings>(std::move(settings)));
  app.services().provide<MatchServicesLink>(link);
  // Taken before the move below, which leaves `room` empty; the pump needs the pointer afterwards.
  // `room` must not be null, as the link has already dereferenced it.
  room::RoomClient* roomClient = room.get();
  app.services().provide<room::RoomClient>(std::move(room));
  app.addServicePump([roomClient] { roomClient->pump(); });
  if (chat) {
    chat::ChatClient* chatClient = chat.get();
    app.services().provide<chat::ChatClient>(std::move(chat));
    app.addServicePump([chatClient] { chatClient->service(); });
  }
}

}  // namespace duelrun::wiring
