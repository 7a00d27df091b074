// Running duelrun-server: open the data directory, start every service, wait for a stop signal.
// Later services (room, chat) start here beside the backend.
#pragma once

#include "server/daemon/daemon_options.h"

namespace duelrun::server {

// Returns the process exit code: 0 after a clean stop, 1 if a service could not start.
int run_daemon(const DaemonOptions& options);

}  // namespace duelrun::server
