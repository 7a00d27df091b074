// The match manager's reconnection, started from outside: the friends screen finds the room
// client dropped while the internet works.
#include "net/match_manager.h"

namespace duelrun {

void NetworkManager::StartReconnect() { startRoutine(Xeconnect(), "Xeconnect"); }

}  // namespace duelrun
