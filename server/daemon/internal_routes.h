// The back-end's routes for the other daemons of its deployment, under /internal/: a room daemon
// in another process hands over its race records here. Each request must carry
// "Authorization: Service KEY" with the deployment's service key; without a key configured the
// routes do not exist.
#pragma once

#include <string_view>

#include "protocol/backend/race_record.h"
#include "server/daemon/backend_routes.h"

namespace duelrun::server {

inline constexpr std::string_view kRaceRecordRoute = "/internal/v1/race-record";

bool is_internal_route(std::string_view target);
// `service_key` empty: 404 for every internal route.
HttpReply answer_internal_request(backend::RaceRecordSink& records, std::string_view service_key,
                                  const HttpRequestView& request);

}  // namespace duelrun::server
