#include "content/race_scene.h"

#include "net/match_manager.h"
#include "platform/engine/app.h"

namespace duelrun::content {

namespace {

// The first step of the race start: one second after the master's race scene opens, the
// other phone is asked to load its own.
class RaceHandOver : public engine::Component {
 public:
  void start() override { startRoutine(CallOtherPhone()); }

 private:
  engine::Routine CallOtherPhone() {
    co_await engine::WaitForSeconds(1);
    NetworkManager* nm = NetworkManager::NM(app()).get();
    auto* room = app().services().get<room::RoomClient>();
    if (nm && room && room->is_master_client()) nm->LCSG();
  }
};

}  // namespace

void buildRaceScene(engine::App& app) {
  app.createObject("Race").addComponent<RaceHandOver>();
}

}  // namespace duelrun::content
