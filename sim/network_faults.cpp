/*
 * Carries a script's net action out on one phone by changing the services registered in its App.
 * Each service is fetched by its interface and cast down to its in-process class, so a client of
 * another kind comes back null and is passed over. A cut spans the links, the back-end, the
 * device's reachability and the web client together; a delay touches the two links alone.
 */
#include "sim/network_faults.h"

#include <string>

#include "in_process/in_process_chat_client.h"
#include "in_process/in_process_room_client.h"
#include "platform/backend/faulty_backend_client.h"
#include "platform/web/in_process_web_client.h"

namespace duelrun::sim {

namespace {

room::InProcessRoomClient* roomOf(engine::App& phone) {
  return dynamic_cast<room::InProcessRoomClient*>(phone.services().get<room::RoomClient>());
}
chat::InProcessChatClient* chatOf(engine::App& phone) {
  return dynamic_cast<chat::InProcessChatClient*>(phone.services().get<chat::ChatClient>());
}

// Every call to the back-end fails as a lost request while the network is cut.
void cutBackend(engine::App& phone, bool off) {
  auto* faults = dynamic_cast<backend::FaultyBackendClient*>(phone.services().get<backend::BackendClient>());
  if (!faults) return;
  if (!off) {
    faults->clear_faults();
    return;
  }
  backend::Fault lost;
  lost.error = backend::BackendError{backend::ErrorKind::Network, "The network is unreachable"};
  lost.times = -1;
  // Walks the operations by their integer values, so it covers only those numbered between these
  // two enumerators; one placed outside that range would keep working during a cut.
  for (auto op = static_cast<int>(backend::BackendOperation::LoginWithDeviceId);
       op <= static_cast<int>(backend::BackendOperation::ExecuteFunction); ++op)
    faults->fail(static_cast<backend::BackendOperation>(op), lost);
}

}  // namespace

bool setNetworkCut(engine::App& phone, bool off) {
  auto* room = roomOf(phone);
  auto* chat = chatOf(phone);
  // One in-process link is enough to go on. With neither, the phone is left wholly unchanged.
  if (!room && !chat) return false;
  if (room) room->set_cut(off);
  if (chat) chat->set_cut(off);
  cutBackend(phone, off);
  phone.device().reachability = off ? engine::Reachability::NotReachable : engine::Reachability::ViaLocalArea;
  if (auto* web = dynamic_cast<web::InProcessWebClient*>(phone.services().get<web::WebClient>()))
    web->set_connected(!off);
  return true;
}

bool setNetworkDelay(engine::App& phone, std::int64_t ms) {
  auto* room = roomOf(phone);
  auto* chat = chatOf(phone);
  if (!room && !chat) return false;
  if (room) room->set_delay_ms(ms);
  if (chat) chat->set_delay_ms(ms);
  return true;
}

void applyNetworkFault(engine::App& phone, const script::Action& action) {
  const std::string& what = action.args.at(0);
  // For "net delay 1 250" the arguments are "delay", "1" and "250", so index 2 holds the time; a
  // fraction is dropped, 250.9 giving 250. A word other than "delay" or "off" restores the
  // network.
  const bool done = what == "delay" ? setNetworkDelay(phone, static_cast<std::int64_t>(std::stod(action.args.at(2))))
                                    : setNetworkCut(phone, what == "off");
  if (!done) phone.log().warning("script line ", action.line, ": net works only on the in-process services");
}

}  // namespace duelrun::sim
