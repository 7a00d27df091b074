// The room and chat clients of a phone, as the match manager reaches them: provided through
// App::services() with the settings they connect with, pumped every frame, and seen by the
// account manager's clean restart through MatchServicesLink.
#pragma once

#include <memory>

#include "account/match_services_link.h"
#include "net/match_service_settings.h"
#include "platform/chat/chat_client.h"
#include "platform/engine/app.h"
#include "platform/room/room_client.h"

namespace duelrun::wiring {

class RoomAndChatLink final : public MatchServicesLink {
 public:
  RoomAndChatLink(room::RoomClient& room, chat::ChatClient* chat) : room_(room), chat_(chat) {}
  void disconnectRoom() override;
  // A client that never connected has nothing to wait for.
  bool roomDisconnected() const override;
  void setRoomDisconnectTimeout(int milliseconds) override;
  void disconnectChat() override;

 private:
  room::RoomClient& room_;
  chat::ChatClient* chat_;
};

// Provides both clients, their settings and the link, and pumps both once a frame.
// `chat` may be null (a phone without the chat service).
void provideMatchServices(engine::App& app, std::shared_ptr<room::RoomClient> room,
                          std::shared_ptr<chat::ChatClient> chat, MatchServiceSettings settings = {});

}  // namespace duelrun::wiring
