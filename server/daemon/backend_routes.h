// The backend's HTTP routes: each call of the core as POST /backend/v1/<call>, plus /health.
// Kept apart from the daemon's main so that the room and chat services can sit beside it.
#pragma once

namespace httplib {
class Server;
}

namespace duelrun::backend {
class BackendCore;
}

namespace duelrun::server {

// Registers the routes on `http`; `core` must outlive it.
void add_backend_routes(httplib::Server& http, backend::BackendCore& core);

}  // namespace duelrun::server
