#include "../protocol/clock.h"
#include "server/room/room_core.h"
