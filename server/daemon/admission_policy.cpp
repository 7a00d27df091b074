// The admission policy's address and origin rules.
#include "server/daemon/admission_policy.h"

#include <algorithm>
#include <cctype>

#include <boost/asio/ip/address.hpp>

namespace duelrun::server {
namespace {

// Decides which address a connection is counted under and whether a browser's origin may connect.
// Both answers come from the policy and the caller's text alone, with no state kept between calls.
// The forwarded header is read only once the peer is found among the listed proxies.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Sizes are compared first because std::equal reads as many characters of b as a has.
bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool is_trusted_proxy(const AdmissionPolicy& policy, std::string_view peer) {
  return std::find(policy.trusted_proxies.begin(), policy.trusted_proxies.end(), peer) != policy.trusted_proxies.end();
}

std::string believed_client_address(const AdmissionPolicy& policy, std::string_view peer,
                                    std::string_view forwarded_for) {
  if (forwarded_for.empty() || !is_trusted_proxy(policy, peer)) return std::string(peer);
  const auto comma = forwarded_for.rfind(',');
  // For "a, b" the comma is at 1, the rest is " b" and trimming gives "b". A trailing comma leaves
  // an empty text, which does not parse, so the peer is counted.
  const auto last = trim(comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1));
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(std::string(last), ec);
  if (ec) return std::string(peer);  // a proxy that writes no address: count the proxy itself
  return address.to_string();
}

bool origin_allowed(const AdmissionPolicy& policy, std::string_view origin, std::string_view host) {
  if (origin.empty()) return true;
  for (const auto& allowed : policy.web_origins)
    if (iequal(allowed, origin)) return true;
  // The page's own origin: the scheme's part stripped, what is left names the Host header.
  const auto scheme_end = origin.find("://");
  // An origin without "://", such as "null", can pass only through the list above.
  if (scheme_end == std::string_view::npos || host.empty()) return false;
  return iequal(origin.substr(scheme_end + 3), host);
}

}  // namespace duelrun::server
