// The remote calls both phones of a match send each other on the match manager's view; their
// names and arguments are the room protocol's (protocol/room/race_calls.h).
#pragma once

#include "protocol/room/race_calls.h"

namespace duelrun {

namespace RaceMessages = room::race_calls;

}  // namespace duelrun
