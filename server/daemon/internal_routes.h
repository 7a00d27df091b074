// The back-end's routes for the other daemons of its deployment, under /internal/: a room daemon
// in another process hands over its race records here, and asks at start whether its key is the
// deployment's. Each request must be signed with the deployment's service key (service_key.h);
// without a key configured the routes do not exist.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/backend/race_record.h"
#include "server/daemon/backend_routes.h"
#include "server/daemon/service_key.h"

namespace duelrun::server {

inline constexpr std::string_view kRaceRecordRoute = "/internal/v1/race-record";
// GET: 200 for a request signed with the deployment's key, 401 otherwise.
inline constexpr std::string_view kKeyCheckRoute = "/internal/v1/key-check";

bool is_internal_route(std::string_view target);
// No key in `verifier`: 404 for every internal route. Unsigned, badly signed or out of the clock
// window: 401; a nonce seen before: 409. A record is stored by its instance id, so the same
// record posted twice is stored once.
HttpReply answer_internal_request(backend::RaceRecordSink& records, ServiceRequestVerifier& verifier,
                                  const HttpRequestView& request, std::int64_t now_ms);

}  // namespace duelrun::server
