// The script's network faults: "net off PHONE" cuts that phone's room and chat links and
// takes its internet away (reachability, connectivity probes), "net on PHONE" gives them
// back, "net delay PHONE MS" delays both links by MS one way. Only in-process clients can
// be cut or delayed; with real sockets the action is logged and does nothing.
#pragma once

#include "platform/engine/app.h"
#include "sim/script.h"

namespace duelrun::sim {

void applyNetworkFault(engine::App& phone, const Action& action);

}  // namespace duelrun::sim
