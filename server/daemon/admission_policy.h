// Who may hold a connection to a room or chat shard, whichever transport carries it (ENet or
// WebSocket): one set of numbers, read by both hosts.
//
// - A ticket within `ticket_wait` of the connection's first byte (the ENet handshake datagram, the
//   TCP connection that carries the WebSocket upgrade), or the connection is dropped.
// - At most `max_unadmitted_per_address` connections without a ticket from one address; more are
//   refused before they reach the core (ENet: the handshake is ignored; WebSocket: 429).
// - The client's address is the socket's, except behind a proxy of `trusted_proxies`, whose
//   X-Forwarded-For (its last entry, the one the proxy wrote) names the client instead. Anyone
//   else's X-Forwarded-For is ignored.
// - A browser's upgrade (one with an Origin) must come from the page's own host or an origin of
//   `web_origins`; a request without Origin is a native client, admitted by its ticket alone.
// - No message over `max_message_bytes` (ENet: its packet limit; WebSocket: its message limit).
// Refusals never open a connection in the core: a refused client changes nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace duelrun::server {

struct AdmissionPolicy {
  std::chrono::milliseconds ticket_wait{5000};
  std::size_t max_unadmitted_per_address = 8;
  std::vector<std::string> trusted_proxies;  // IP addresses, as the socket names them
  std::vector<std::string> web_origins;      // "https://host[:port]", exactly as browsers send it
  std::size_t max_message_bytes = 1024 * 1024;
  // ENet peer slots kept for players with tickets. ENet drops a handshake inside the protocol when
  // every slot is taken, so when peers without a valid ticket push the occupancy past
  // max_peers - ticket_reserve, the oldest of them is dropped: a player always finds a slot.
  // (WebSocket connections take no slot; their ticketless ones are bounded per address.)
  std::size_t ticket_reserve = 64;
};

// The address the policy counts a connection under: `peer` (the socket's), or the last entry of
// `forwarded_for` when `peer` is a trusted proxy and the header names an address.
std::string believed_client_address(const AdmissionPolicy& policy, std::string_view peer,
                                    std::string_view forwarded_for);

bool is_trusted_proxy(const AdmissionPolicy& policy, std::string_view peer);

// Whether a WebSocket upgrade with this Origin header (empty: none) and Host header may go on.
bool origin_allowed(const AdmissionPolicy& policy, std::string_view origin, std::string_view host);

}  // namespace duelrun::server
