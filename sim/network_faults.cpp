#include "sim/network_faults.h"

#include <string>

#include "platform/chat/in_process_chat_client.h"
#include "platform/room/in_process_room_client.h"
#include "platform/web/in_process_web_client.h"

namespace duelrun::sim {

void applyNetworkFault(engine::App& phone, const Action& action) {
  auto* room = dynamic_cast<room::InProcessRoomClient*>(phone.services().get<room::RoomClient>());
  auto* chat = dynamic_cast<chat::InProcessChatClient*>(phone.services().get<chat::ChatClient>());
  if (!room && !chat) {
    phone.log().warning("script line ", action.line, ": net works only on the in-process services");
    return;
  }
  const std::string& what = action.args.at(0);
  if (what == "delay") {
    const auto ms = static_cast<std::int64_t>(std::stod(action.args.at(2)));
    if (room) room->set_delay_ms(ms);
    if (chat) chat->set_delay_ms(ms);
    return;
  }
  const bool off = what == "off";
  if (room) room->set_cut(off);
  if (chat) chat->set_cut(off);
  phone.device().reachability = off ? engine::Reachability::NotReachable : engine::Reachability::ViaLocalArea;
  if (auto* web = dynamic_cast<web::InProcessWebClient*>(phone.services().get<web::WebClient>()))
    web->set_connected(!off);
}

}  // namespace duelrun::sim
