// The exchange of a build without cpp-httplib: no request leaves the process.
#include "platform/backend/http_exchange.h"

namespace duelrun::backend {

struct HttpExchange::Link {};

HttpExchange::HttpExchange(const std::string&, int, std::chrono::milliseconds, std::chrono::milliseconds) {}

HttpExchange::~HttpExchange() = default;

std::variant<HttpExchange::Answer, std::string> HttpExchange::post(const std::string&, const std::string&,
                                                                  const std::string&) {
  return std::string("this build has no HTTP client");
}

}  // namespace duelrun::backend
