// How phones reach a shard, as its directory entry's address carries it: the ENet "host:port",
// then, after one space, its WebSocket endpoint (an absolute ws:// or wss:// URL) when it has one.
// The directory keeps the text as it is; the lobby and the room core's redirects read it.
#pragma once

#include <string>
#include <string_view>

namespace duelrun::directory {

struct ShardContact {
  std::string enet;
  std::string websocket;
};

inline std::string contact_text(const ShardContact& contact) {
  return contact.websocket.empty() ? contact.enet : contact.enet + " " + contact.websocket;
}

inline ShardContact parse_contact(std::string_view address) {
  const auto space = address.find(' ');
  if (space == std::string_view::npos) return {std::string(address), {}};
  return {std::string(address.substr(0, space)), std::string(address.substr(space + 1))};
}

}  // namespace duelrun::directory
