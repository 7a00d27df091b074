// Two phones through quick match into the race scene on the in-process services, with
// helpers that look into each phone's race.
#pragma once

#include <string>
#include <vector>

#include "net/network_view.h"
#include "race/networked_runner.h"
#include "race/race_level_manager.h"
#include "race/room_objects.h"
#include "tests/net/match_rig.h"

namespace duelrun::testing {

inline MultiplayerGameLevelManger* level(MatchWorld::Phone& p) {
  engine::GameObject* holder = p.app->findWithTag("MGLM");
  return holder ? holder->getComponent<MultiplayerGameLevelManger>() : nullptr;
}

inline MPC* ownRunner(MatchWorld::Phone& p) {
  MultiplayerGameLevelManger* m = level(p);
  return m && m->MyPlayer ? m->MyPlayer->getComponent<MPC>() : nullptr;
}

// The copy of the opponent's runner on this phone.
inline MPC* remoteRunner(MatchWorld::Phone& p) {
  for (engine::GameObject* o : p.app->findAllWithTag("Player"))
    if (auto* mpc = o->getComponent<MPC>(); mpc && !mpc->IsMine()) return mpc;
  return nullptr;
}

// Stops this phone's own runner at `z`, with no fruit score and no opponent score read.
inline void holdAt(MatchWorld::Phone& p, float z) {
  MPC& runner = *ownRunner(p);
  runner.End = true;
  engine::Vec3 at = runner.transform().position();
  at.z = z;
  runner.transform().setPosition(at);
  level(p)->BonasScore = 0;
  level(p)->stopRoutine("ScoreSync_Engine");
  level(p)->OtherScore = 0;
}

inline bool racing(MatchWorld::Phone& p) {
  MultiplayerGameLevelManger* m = level(p);
  return m && m->Started;
}

// Records the names of the remote calls one phone's room client hears.
class CallLog : public room::RoomListener {
 public:
  explicit CallLog(MatchWorld::Phone& p) : room_(*p.room) { room_.add_listener(this); }
  ~CallLog() override { room_.remove_listener(this); }
  void on_remote_call(const room::RemoteCall& call) override {
    calls.push_back(call.method);
    args.push_back(call.args);
  }
  int count(const std::string& method) const {
    int n = 0;
    for (const auto& c : calls) n += c == method;
    return n;
  }
  std::vector<std::string> calls;
  std::vector<room::Array> args;

 private:
  room::RoomClient& room_;
};

// Two phones met through quick match: `master` created the room.
struct RacePair {
  MatchWorld world;
  MatchWorld::Phone* master = nullptr;
  MatchWorld::Phone* other = nullptr;

  RacePair(int masterCharacter = 3, int otherCharacter = 5) {
    master = &world.phoneInLobby("Alpha1", masterCharacter);
    other = &world.phoneInLobby("Bravo1", otherCharacter);
    world.meet(*master, *other);
  }
  // Runs until both phones race; false if they do not within `seconds`.
  bool start(double seconds = 40) {
    return world.runUntil([&] { return racing(*master) && racing(*other); }, seconds);
  }
};

}  // namespace duelrun::testing
