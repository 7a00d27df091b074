// Where a room daemon without the back-end puts its race records: a queue that a thread of its own
// posts, in order, to the back-end's internal route, each post signed with the service key. record_race
// returns at once, so no room shard waits on the network. A record the back-end did not take is tried
// again after a growing wait (50 ms, doubling to 5 s) until it is, or until the daemon stops (then
// whatever still fails is dropped); one it answered 400, which it will never take, is dropped at once.
// Every failure is logged with its status (the daemon's log bounds the rate) and counted in
// duelrun_race_record_posts_total. A record changes with each finish call, and the back-end keeps the
// latest of each instance, so every post carries the whole record.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "protocol/backend/race_record.h"
#include "server/metrics/metrics.h"

namespace duelrun::server {

struct BackendUrl {
  std::string host;
  int port = 0;
};
// "http://HOST:PORT" (a trailing slash allowed); nothing for anything else.
std::optional<BackendUrl> parse_backend_url(std::string_view url);

// One signed request to the back-end's internal routes: its status (0 when no answer came) and
// the error its body names, if any.
struct InternalAnswer {
  int status = 0;
  std::string error;
  std::string describe() const;  // "HTTP 401 (BadSignature)", "no answer"
};
InternalAnswer ask_backend(const BackendUrl& backend, std::string_view service_key, std::string_view method,
                           std::string_view target, std::string_view body);

// Asks the back-end, until `patience` is over while it does not answer, whether it takes
// `service_key`. Throws std::runtime_error saying why when it does not, or never answered.
void check_service_key(const BackendUrl& backend, std::string_view service_key, std::chrono::milliseconds patience);

class HttpRaceRecordSink final : public backend::RaceRecordSink {
 public:
  // `registry` may be null (no counts).
  HttpRaceRecordSink(BackendUrl backend, std::string service_key, std::function<void(std::string_view)> log,
                     metrics::Registry* registry = nullptr);
  ~HttpRaceRecordSink() override;  // gives what is still queued up to a second to leave
  HttpRaceRecordSink(const HttpRaceRecordSink&) = delete;
  HttpRaceRecordSink& operator=(const HttpRaceRecordSink&) = delete;

  void record_race(const backend::RaceRecord& record) override;  // any thread
  std::size_t queued() const;

 private:
  void run();

  const BackendUrl backend_;
  const std::string service_key_;
  const std::function<void(std::string_view)> log_;
  metrics::Counter* taken_ = nullptr;
  metrics::Counter* failed_ = nullptr;
  metrics::Counter* dropped_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;  // JSON bodies, oldest first
  bool stopping_ = false;
  std::uint64_t failures_ = 0;
  std::chrono::steady_clock::time_point stop_by_{};
  std::thread thread_;  // last: it runs on the members above
};

}  // namespace duelrun::server
