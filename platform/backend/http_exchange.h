// The one HTTP exchange of the back-end client: a POST of JSON text on a kept-alive
// connection, answered by a status and a body, or by why no answer came. Built on
// cpp-httplib; a build without it (-DDUELRUN_HTTPLIB=OFF: Debian's cpp-httplib is built for
// libstdc++ alone) gets one that answers every request with that reason.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <variant>

namespace duelrun::backend {

class HttpExchange {
 public:
  struct Answer {
    int status = 0;
    std::string body;
  };

  HttpExchange(const std::string& host, int port, std::chrono::milliseconds connect_timeout,
               std::chrono::milliseconds read_timeout);
  ~HttpExchange();
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  // `authorization` is left out when empty. The failure is a short reason ("Connection").
  std::variant<Answer, std::string> post(const std::string& path, const std::string& authorization,
                                         const std::string& json);

 private:
  struct Link;
  std::unique_ptr<Link> link_;
};

}  // namespace duelrun::backend
