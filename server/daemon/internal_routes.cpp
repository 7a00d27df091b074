/*
 * Judges a request's signature before its target and method, so an unsigned caller learns nothing
 * about which routes exist. A record reaches the sink only after both checks and the JSON parse
 * have passed.
 */
#include "server/daemon/internal_routes.h"

#include "protocol/backend/race_record.h"
#include "protocol/backend/race_record_json.h"

namespace duelrun::server {
namespace {

// Puts the text into the JSON unescaped, so it must hold no quotes or backslashes.
HttpReply plain(int status, std::string_view text) {
  std::string body = "{\"error\":\"";
  body.append(text).append("\"}");
  return HttpReply{status, "application/json", std::move(body)};
}

}  // namespace

// Matches only at position 0 and needs the closing slash: "/internal/x" passes, "/internal" does
// not.
bool is_internal_route(std::string_view target) { return target.rfind("/internal/", 0) == 0; }

HttpReply answer_internal_request(backend::RaceRecordSink& records, ServiceRequestVerifier& verifier,
                                  const HttpRequestView& request, std::int64_t now_ms) {
  if (!verifier.has_key()) return plain(404, "NotFound");
  using Verdict = ServiceRequestVerifier::Verdict;
  switch (verifier.verify(request.authorization, request.method, request.target, request.body, now_ms)) {
    case Verdict::Signed: break;
    case Verdict::Unsigned: return plain(401, "Unauthorized");
    case Verdict::BadSignature: return plain(401, "BadSignature");
    case Verdict::OutOfTime: return plain(401, "ClockSkew");
    case Verdict::Replayed: return plain(409, "Replayed");
  }
  if (request.target == kKeyCheckRoute) {
    if (request.method != "GET") return plain(405, "MethodNotAllowed");
    return HttpReply{200, "application/json", "{}"};
  }
  // The whole target is compared, so a known route with a query string also ends here.
  if (request.target != kRaceRecordRoute) return plain(404, "NotFound");
  if (request.method != "POST") return plain(405, "MethodNotAllowed");
  auto record = backend::race_record_from_json(request.body);
  // 400 makes the sending sink drop the record instead of trying it again.
  if (!record) return plain(400, "BadRequest");
  records.record_race(*record);
  return HttpReply{200, "application/json", "{}"};
}

}  // namespace duelrun::server
