// A BackendClient over HTTP/JSON to duelrun-server: one worker thread sends the requests in order
// over a kept-alive connection; the answers still reach the game only through pump().
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/backend/http_exchange.h"
#include "platform/backend/json_backend_client.h"

namespace duelrun::backend {

struct HttpBackendClientOptions {
  std::string host = "127.0.0.1";
  int port = 17840;
  std::chrono::milliseconds connect_timeout{3000};
  std::chrono::milliseconds read_timeout{10000};
};

class HttpBackendClient final : public JsonBackendClient {
 public:
  explicit HttpBackendClient(HttpBackendClientOptions options);
  // Waits for the request in flight, if any (bounded by the timeouts), and drops the rest.
  ~HttpBackendClient() override;
  HttpBackendClient(const HttpBackendClient&) = delete;
  HttpBackendClient& operator=(const HttpBackendClient&) = delete;

 protected:
  void carry(Job job) override;

 private:
  void run_worker();
  Result<nlohmann::json> perform(const Job& job);

  HttpBackendClientOptions options_;
  std::unique_ptr<HttpExchange> http_;     // worker thread only

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread worker_;  // last: started once everything above exists
};

}  // namespace duelrun::backend
