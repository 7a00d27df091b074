/*
 * Turns address text into a host and a port, or into a message saying why not, and writes the pair
 * back as text. The reader first splits the text at the closing bracket or the single colon, then
 * checks the host's characters, and last settles the port from the digits or the default. Each
 * failed check returns at once, so the first problem found is the one reported. Nothing here
 * resolves a name or opens a socket.
 */
#include "protocol/host_port.h"

#include "protocol/number_text.h"

namespace duelrun {
namespace {

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

bool v6_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// A bracketed host's inside: an IPv6 address, with an optional "%zone" of name characters.
bool is_v6(std::string_view text) {
  // Without a '%' this is npos, and substr(0, npos) below then takes the whole text.
  const auto percent = text.find('%');
  const std::string_view address = text.substr(0, percent);
  if (address.find(':') == std::string_view::npos) return false;
  for (const char c : address) {
    if (!v6_char(c)) return false;
  }
  if (percent == std::string_view::npos) return true;
  const std::string_view zone = text.substr(percent + 1);
  if (zone.empty()) return false;
  for (const char c : zone) {
    if (!name_char(c)) return false;
  }
  return true;
}

bool is_name(std::string_view text) {
  for (const char c : text) {
    if (!name_char(c)) return false;
  }
  return !text.empty();
}

ParsedHostPort refuse(std::string why) { return {std::nullopt, std::move(why)}; }

// `text` in single quotes, built by appending (g++ 12 warns falsely on "'" + std::string).
std::string in_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('\'');
  out.append(text);
  out.push_back('\'');
  return out;
}

}  // namespace

ParsedHostPort read_host_port(std::string_view text, AddressUse use, int default_port) {
  // A listener must name its port even when a default is passed: the default counts only for
  // Connect.
  const bool port_optional = use == AddressUse::Connect && default_port > 0;
  const std::string needs = port_optional ? "HOST[:PORT]" : "HOST:PORT";
  std::string_view host;
  std::string_view rest;  // what follows the host: empty or ":port"
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return refuse(in_quotes(text) + " has no ']' after its IPv6 address");
    host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
    if (!is_v6(host)) return refuse(in_quotes(host) + " in brackets is no IPv6 address");
    if (!rest.empty() && rest.front() != ':') return refuse(in_quotes(text) + " has text after ']' that is no :PORT");
  } else {
    const auto colon = text.find(':');
    if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos) {
      return refuse(in_quotes(text) + ": an IPv6 address goes in brackets, as [::1]:17840");
    }
    host = text.substr(0, colon);
    // substr(npos) would throw, so a text without a colon gets its empty rest explicitly.
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    if (host.empty()) return refuse(in_quotes(text) + " names no host (" + needs + ")");
    if (!is_name(host)) return refuse(in_quotes(host) + " is no host name or address");
  }
  // The default survives only where port_optional holds; the other paths refuse or overwrite it.
  int port = default_port;
  if (rest.empty()) {
    if (!port_optional) return refuse(in_quotes(text) + " names no port (" + needs + ")");
  } else {
    // For "host:" the digits are empty, which parse_number refuses, so a trailing colon does not
    // stand for the default port.
    const std::string_view digits = rest.substr(1);
    const int low = use == AddressUse::Listen ? 0 : 1;
    const auto number = parse_number<int>(digits);
    if (!number || *number < low || *number > 65535) {
      return refuse(in_quotes(digits) + " is no port (" + std::to_string(low) + " to 65535)");
    }
    port = *number;
  }
  return {HostPort{std::string(host), port}, {}};
}

std::string host_port_text(std::string_view host, int port) {
  // The colon alone decides, so the host must come without brackets, as read_host_port returns it:
  // "::1" and 17841 give "[::1]:17841".
  const bool v6 = host.find(':') != std::string_view::npos;
  std::string text;
  if (v6) text.push_back('[');
  text.append(host);
  if (v6) text.push_back(']');
  text.push_back(':');
  text.append(std::to_string(port));
  return text;
}

}  // namespace duelrun
