#include "server/daemon/internal_routes.h"

#include "protocol/backend/race_record.h"
#include "protocol/backend/race_record_json.h"
#include "server/daemon/service_key.h"

namespace duelrun::server {
namespace {

HttpReply plain(int status, std::string text) {
  return HttpReply{status, "application/json", "{\"error\":\"" + std::move(text) + "\"}"};
}

}  // namespace

bool is_internal_route(std::string_view target) { return target.rfind("/internal/", 0) == 0; }

HttpReply answer_internal_request(backend::RaceRecordSink& records, std::string_view service_key,
                                  const HttpRequestView& request) {
  if (service_key.empty()) return plain(404, "NotFound");
  constexpr std::string_view kScheme = "Service ";
  const auto presented = request.authorization.rfind(kScheme, 0) == 0 ? request.authorization.substr(kScheme.size())
                                                                      : std::string_view();
  if (!service_key_matches(presented, service_key)) return plain(401, "Unauthorized");
  if (request.target != kRaceRecordRoute) return plain(404, "NotFound");
  if (request.method != "POST") return plain(405, "MethodNotAllowed");
  auto record = backend::race_record_from_json(request.body);
  if (!record) return plain(400, "BadRequest");
  records.record_race(*record);
  return HttpReply{200, "application/json", "{}"};
}

}  // namespace duelrun::server
