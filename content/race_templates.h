// Templates of the race, kept under "Net/" (see NetworkedObjects): the networked runners
// "Players/P1".."P5", the tiles "Sets/S1".."S20", the numbered obstacles "OBS/1".."OBS/4",
// the fruit "Pickups/Banana|Berry|Pine" and the dust "Particles_/Dust_"; and the three
// finish tabs "RaceTabs/Winner|Loser|Abandon".
#pragma once

namespace duelrun::engine {
class App;
}

namespace duelrun::content {

void addRaceTemplates(engine::App& app);

}  // namespace duelrun::content
