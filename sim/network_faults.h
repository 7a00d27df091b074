// Network faults of a phone: a cut takes away its back-end, room and chat links and its internet
// (reachability, connectivity probes), a delay holds back both links one way. Only
// in-process clients can be cut or delayed.
#pragma once

#include <cstdint>

#include "platform/engine/app.h"
#include "script/script.h"

namespace duelrun::sim {

// Cuts (off) or restores the phone's network; false when its clients are not in process.
bool setNetworkCut(engine::App& phone, bool off);
// Delays both links by `ms` one way; false when its clients are not in process.
bool setNetworkDelay(engine::App& phone, std::int64_t ms);

// The script's "net off|on PHONE" and "net delay PHONE MS", applied to that phone. With real
// sockets the action is logged and does nothing.
void applyNetworkFault(engine::App& phone, const script::Action& action);

}  // namespace duelrun::sim
