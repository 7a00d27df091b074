// The HTTP carrier: the worker loop and one POST per request.
#include "platform/backend/http_backend_client.h"

#include <httplib.h>

#include "protocol/backend/wire_format.h"

namespace duelrun::backend {

using nlohmann::json;

HttpBackendClient::HttpBackendClient(HttpBackendClientOptions options)
    : options_(std::move(options)), http_(std::make_unique<httplib::Client>(options_.host, options_.port)) {
  http_->set_tcp_nodelay(true);
  http_->set_keep_alive(true);
  const auto split = [](std::chrono::milliseconds t) {
    return std::pair<time_t, time_t>(static_cast<time_t>(t.count() / 1000), static_cast<time_t>((t.count() % 1000) * 1000));
  };
  const auto [cs, cus] = split(options_.connect_timeout);
  const auto [rs, rus] = split(options_.read_timeout);
  http_->set_connection_timeout(cs, cus);
  http_->set_read_timeout(rs, rus);
  http_->set_write_timeout(rs, rus);
  worker_ = std::thread([this] { run_worker(); });
}

HttpBackendClient::~HttpBackendClient() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  worker_.join();
  drop_answers();
}

void HttpBackendClient::run_worker() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job.finish(perform(job));
  }
}

Result<json> HttpBackendClient::perform(const Job& job) {
  httplib::Headers headers;
  if (!carrier_ticket().empty() && job.call != wire::kLogin) {
    headers.emplace("Authorization", std::string(wire::kTicketScheme) + carrier_ticket());
  }
  std::string body_text;
  try {
    body_text = job.body.dump();
  } catch (const json::exception&) {
    return BackendError{ErrorKind::BadRequest, "Request text is not valid UTF-8"};
  }
  const std::string path = std::string(wire::kPathPrefix) + job.call;
  auto response = http_->Post(path.c_str(), headers, body_text, "application/json");
  if (!response) {
    return BackendError{ErrorKind::Network,
                        "Cannot reach the back-end service at " + options_.host + ":" + std::to_string(options_.port) +
                            " (" + httplib::to_string(response.error()) + ")"};
  }
  return decode_answer(response->status, response->body);
}

void HttpBackendClient::carry(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

}  // namespace duelrun::backend
