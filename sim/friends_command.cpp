// duelrun-sim friends: two phones reach the hub; phone 0 asks phone 1 through the add-friend
// panel and phone 1 accepts on the requests tab of its friends screen; each then lists the
// other among its friends.
#include <iostream>
#include <nlohmann/json.hpp>

#include "account/account_manager.h"
#include "friends/friend_row.h"
#include "sim/commands.h"
#include "sim/phone_pair.h"

namespace duelrun::sim {

namespace {

nlohmann::json names(engine::App& app, const char* tag) {
  nlohmann::json out = nlohmann::json::array();
  for (engine::GameObject* o : app.findAllWithTag(tag))
    if (engine::GameObject* name = o->findChild("Name"))
      if (auto* t = name->getComponent<engine::Text>()) out.push_back(t->text);
  return out;
}

}  // namespace

int runFriends(const Options& options) {
  PhonePair pair(options);
  const bool ready = pair.ready();
  const bool made = ready && pair.befriend(0, 1);
  if (ready) pair.run(0.5);
  for (int k = 0; k < 2; ++k) {
    engine::App& app = pair.app(k);
    const auto& vnm = Vemi_Net_Manager::VNM(app);
    nlohmann::json summary;
    summary["phone"] = k;
    summary["name"] = vnm ? vnm->Player_Name : std::string();
    summary["id"] = vnm ? vnm->MyPlayerId : std::string();
    summary["friends"] = names(app, "FriendBlock");
    summary["requests"] = names(app, "RequestBlock");
    summary["shown"] = pair.shown(k);
    std::cout << summary.dump() << std::endl;
  }
  if (!ready) std::cerr << "duelrun-sim: the phones did not both reach the hub's lobby; " << pair.standings() << "\n";
  else if (!made) std::cerr << "duelrun-sim: the phones did not become friends\n";
  return made ? 0 : 1;
}

}  // namespace duelrun::sim
