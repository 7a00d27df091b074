// Encoding of backend errors and the status codes that go with them.
// 401 for both ticket kinds: the body's kind tells "Session expired" from a forged ticket.
#include "protocol/backend/wire_format.h"

namespace duelrun::backend {

// Translates backend errors and lobby services between C++ values and JSON, and error kinds to and
// from HTTP statuses. The error body carries the exact kind, while the status is coarser:
// SessionExpired goes out as 401, which alone reads back as Unauthorized. Text is written
// compactly on one line.
std::string wire_text(const nlohmann::json& body) {
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json error_to_wire(const BackendError& error) {
  return {{"error", {{"kind", std::string(error_kind_name(error.kind))}, {"message", error.message}}}};
}

// Checks each level's type before reading it, so a body of another shape gives nothing instead of
// throwing. An unknown kind name still counts as an error: it becomes Unavailable and keeps its
// message.
std::optional<BackendError> error_from_wire(const nlohmann::json& body) {
  if (!body.is_object()) return std::nullopt;
  const auto it = body.find("error");
  if (it == body.end() || !it->is_object()) return std::nullopt;
  const auto kind = it->find("kind");
  const auto message = it->find("message");
  if (kind == it->end() || !kind->is_string() || message == it->end() || !message->is_string()) return std::nullopt;
  return BackendError{error_kind_from_name(kind->get<std::string>()).value_or(ErrorKind::Unavailable),
                      message->get<std::string>()};
}

int http_status_for(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::BadRequest: return 400;
    case ErrorKind::Unauthorized: return 401;
    case ErrorKind::SessionExpired: return 401;
    case ErrorKind::Refused: return 403;
    case ErrorKind::NotFound: return 404;
    case ErrorKind::Conflict: return 409;
    case ErrorKind::TooLarge: return 413;
    case ErrorKind::Unavailable: return 503;
    case ErrorKind::Network: return 502;
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return 500;
}

// Not an exact inverse of http_status_for: Network goes out as 502 but comes back as Unavailable,
// like every status not listed.
ErrorKind error_kind_for_status(int status) {
  switch (status) {
    case 400: return ErrorKind::BadRequest;
    case 401: return ErrorKind::Unauthorized;
    case 403: return ErrorKind::Refused;
    case 404: return ErrorKind::NotFound;
    case 409: return ErrorKind::Conflict;
    case 413: return ErrorKind::TooLarge;
    case 431: return ErrorKind::TooLarge;
    default: return ErrorKind::Unavailable;
  }
}

void to_json(nlohmann::json& out, const LobbyServices& services) {
  out = nlohmann::json{{"room", services.room}, {"chat", services.chat}};
  if (!services.room_websocket.empty()) out["room_websocket"] = services.room_websocket;
  if (!services.chat_websocket.empty()) out["chat_websocket"] = services.chat_websocket;
}

// A missing room or chat throws. A missing WebSocket key assigns an empty string, so a reused
// object keeps no old endpoint.
void from_json(const nlohmann::json& in, LobbyServices& services) {
  in.at("room").get_to(services.room);
  in.at("chat").get_to(services.chat);
  services.room_websocket = in.contains("room_websocket") ? in.at("room_websocket").get<std::string>() : std::string();
  services.chat_websocket = in.contains("chat_websocket") ? in.at("chat_websocket").get<std::string>() : std::string();
}

}  // namespace duelrun::backend
