#pragma once
#include "platform/room/room_client.h"
