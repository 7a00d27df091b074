// The HTTP carrier: the worker loop and one POST per request.
#include "platform/backend/http_backend_client.h"

#include "protocol/backend/wire_format.h"

namespace duelrun::backend {

using nlohmann::json;

HttpBackendClient::HttpBackendClient(HttpBackendClientOptions options)
    : options_(std::move(options)),
      http_(std::make_unique<HttpExchange>(options_.host, options_.port, options_.connect_timeout,
                                           options_.read_timeout)) {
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

// Handles one job at a time and runs its finish before taking the next. That order lets a login
// answer set ticket_ before the following request builds its headers.
void HttpBackendClient::run_worker() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      // The condition also covers a job queued before the wait began and wake-ups without cause.
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs without the lock, so send() on the main thread does not wait for the network while a
    // slow request is under way.
    job.finish(perform(job));
  }
}

Result<json> HttpBackendClient::perform(const Job& job) {
  std::string authorization;
  if (!carrier_ticket().empty() && job.call != wire::kLogin)
    authorization = std::string(wire::kTicketScheme) + carrier_ticket();
  std::string body_text;
  try {
    body_text = job.body.dump();
  } catch (const json::exception&) {
    return BackendError{ErrorKind::BadRequest, "Request text is not valid UTF-8"};
  }
  const std::string path = std::string(wire::kPathPrefix) + job.call;
  auto exchanged = http_->post(path, authorization, body_text);
  if (const auto* failure = std::get_if<std::string>(&exchanged)) {
    return BackendError{ErrorKind::Network, "Cannot reach the back-end service at " + options_.host + ":" +
                                                std::to_string(options_.port) + " (" + *failure + ")"};
  }
  const auto& response = std::get<HttpExchange::Answer>(exchanged);
  return decode_answer(response.status, response.body);
}

void HttpBackendClient::carry(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

}  // namespace duelrun::backend
