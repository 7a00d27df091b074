#include "platform/backend/http_exchange.h"

#include <httplib.h>

#include <utility>

namespace duelrun::backend {

struct HttpExchange::Link {
  Link(const std::string& host, int port) : client(host, port) {}
  httplib::Client client;
};

HttpExchange::HttpExchange(const std::string& host, int port, std::chrono::milliseconds connect_timeout,
                           std::chrono::milliseconds read_timeout)
    : link_(std::make_unique<Link>(host, port)) {
  httplib::Client& http = link_->client;
  http.set_tcp_nodelay(true);
  http.set_keep_alive(true);
  const auto split = [](std::chrono::milliseconds t) {
    return std::pair<time_t, time_t>(static_cast<time_t>(t.count() / 1000), static_cast<time_t>((t.count() % 1000) * 1000));
  };
  const auto [cs, cus] = split(connect_timeout);
  const auto [rs, rus] = split(read_timeout);
  http.set_connection_timeout(cs, cus);
  http.set_read_timeout(rs, rus);
  http.set_write_timeout(rs, rus);
}

HttpExchange::~HttpExchange() = default;

std::variant<HttpExchange::Answer, std::string> HttpExchange::post(const std::string& path,
                                                                  const std::string& authorization,
                                                                  const std::string& json) {
  httplib::Headers headers;
  if (!authorization.empty()) headers.emplace("Authorization", authorization);
  auto response = link_->client.Post(path.c_str(), headers, json, "application/json");
  if (!response) return httplib::to_string(response.error());
  return Answer{response->status, std::move(response->body)};
}

}  // namespace duelrun::backend
