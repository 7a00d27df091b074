// Where a room daemon without the back-end puts its race records: a queue that a thread of its own
// posts, in order, to the back-end's internal route. record_race returns at once, so no room shard
// waits on the network; a record the back-end did not take is tried again (after 50 ms, doubling
// to 2 s) until it is, or until the daemon stops (then whatever still fails is dropped). A record changes with each finish call, and the
// back-end keeps the latest of each instance, so every post carries the whole record.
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

namespace duelrun::server {

struct BackendUrl {
  std::string host;
  int port = 0;
};
// "http://HOST:PORT" (a trailing slash allowed); nothing for anything else.
std::optional<BackendUrl> parse_backend_url(std::string_view url);

class HttpRaceRecordSink final : public backend::RaceRecordSink {
 public:
  HttpRaceRecordSink(BackendUrl backend, std::string service_key, std::function<void(std::string_view)> log);
  ~HttpRaceRecordSink() override;  // gives what is still queued up to a second to leave
  HttpRaceRecordSink(const HttpRaceRecordSink&) = delete;
  HttpRaceRecordSink& operator=(const HttpRaceRecordSink&) = delete;

  void record_race(const backend::RaceRecord& record) override;  // any thread
  std::size_t queued() const;

 private:
  void run();
  bool post(const std::string& body);

  const BackendUrl backend_;
  const std::string service_key_;
  const std::function<void(std::string_view)> log_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;  // JSON bodies, oldest first
  bool stopping_ = false;
  std::uint64_t failures_ = 0;
  std::chrono::steady_clock::time_point stop_by_{};
  std::thread thread_;  // last: it runs on the members above
};

}  // namespace duelrun::server
