// Addresses written "host:port", as command lines, redirects and the lobby's answers carry them.
// An IPv6 host goes in brackets ("[::1]:17841"); the host that comes back never has them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace duelrun {

struct HostPort {
  std::string host;
  int port = 0;
};

// What the port may be. Listen: it must be given, and 0 asks for a free one. Connect: 1 to
// 65535, or left out ("host", "[::1]") when a default port is given.
enum class AddressUse { Listen, Connect };

struct ParsedHostPort {
  std::optional<HostPort> address;
  std::string error;  // when there is no address: why, for a message that names the option
};

// Reads "host:port", "[v6]:port" and, to connect with `default_port` above 0, "host" or "[v6]".
// A host is a name or IPv4 address (letters, digits, '.', '-', '_') or a bracketed IPv6
// address (hex digits, ':', '.', and a '%' zone); a bare IPv6 address is refused, since no
// one can tell where its port begins.
ParsedHostPort read_host_port(std::string_view text, AddressUse use, int default_port = 0);

// "host:port", the host in brackets when it is an IPv6 address.
std::string host_port_text(std::string_view host, int port);

}  // namespace duelrun
