#pragma once
#include <vector>

#include "generated_version.h"
#include "protocol/clock.h"
#include "server/room/room_core.h"
