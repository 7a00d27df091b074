/*
 * Delivers race records to a back-end over plain HTTP without making the caller wait for the
 * network. Recording a race only serialises it and queues the text; one worker thread posts the
 * queue in order and retries until the back-end takes a record, refuses it as unreadable, or the
 * sink is stopping. The queue and the stop state are shared under one mutex, which the worker
 * releases while it posts. The start-up check of the service key uses the same signed, blocking
 * request function as the worker.
 */
#include "server/daemon/http_race_record_sink.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include <nlohmann/json.hpp>

#include "protocol/backend/race_record_json.h"
#include "protocol/clock.h"
#include "protocol/host_port.h"
#include "server/daemon/internal_routes.h"
#include "server/daemon/service_key.h"

namespace duelrun::server {

std::optional<BackendUrl> parse_backend_url(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (url.rfind(kScheme, 0) != 0) return std::nullopt;
  url.remove_prefix(kScheme.size());
  if (!url.empty() && url.back() == '/') url.remove_suffix(1);
  auto where = read_host_port(url, AddressUse::Connect);
  if (!where.address) return std::nullopt;
  return BackendUrl{std::move(where.address->host), where.address->port};
}

std::string InternalAnswer::describe() const {
  if (status == 0) return "no answer";
  std::string text = "HTTP " + std::to_string(status);
  if (!error.empty()) text.append(" (").append(error).append(")");
  return text;
}

// One request on a fresh connection, 2 s at most for each step.
InternalAnswer ask_backend(const BackendUrl& backend, std::string_view service_key, std::string_view method,
                           std::string_view target, std::string_view body) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(backend.port);
  if (getaddrinfo(backend.host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) return {};
  int fd = -1;
  // Tries each resolved address until one connects. A failed connect has to put fd back to -1,
  // since the loop and the check after it take fd >= 0 to mean connected.
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // Set before connect because on Linux the send time-out bounds connect as well. The limit
    // applies to each socket call, not to the whole exchange.
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return {};
  // The signature covers the method, target, body and current time, so the request below must
  // carry exactly these values, and every retry is signed afresh.
  const std::string authorization =
      sign_service_request(service_key, method, target, body, SystemClock().now_ms());
  std::string request(method);
  request.append(" ").append(target).append(" HTTP/1.1\r\nHost: ").append(host_port_text(backend.host, backend.port));
  request.append("\r\nAuthorization: ").append(authorization);
  request.append("\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: ");
  request.append(std::to_string(body.size())).append("\r\n\r\n").append(body);
  bool sent = true;
  for (std::size_t at = 0; at < request.size() && sent;) {
    // send may take only part of the request, hence the offset. MSG_NOSIGNAL turns a connection
    // closed by the other side into an error here instead of a SIGPIPE, which by default ends the
    // process.
    const auto n = ::send(fd, request.data() + at, request.size() - at, MSG_NOSIGNAL);
    if (n <= 0) sent = false;
    else at += static_cast<std::size_t>(n);
  }
  // The status line, and the error the (small) body names: "HTTP/1.1 401 ...\r\n...\r\n\r\n{"error":..}".
  std::string answer;
  char chunk[512];
  // Connection: close lets the end of the stream mark the end of the answer. A time-out also ends
  // the loop, and whatever has arrived by then is still parsed.
  while (sent && answer.size() < 16384) {
    const auto n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    answer.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  InternalAnswer out;
  const auto space = answer.find(' ');
  // In "HTTP/1.1 401" the space is at index 8 and the digits at 9 to 11, so at least 12 bytes are
  // needed; status then grows 4, 40, 401.
  if (!sent || space == std::string::npos || answer.size() < space + 4) return out;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    if (answer[i] < '0' || answer[i] > '9') return out;
    out.status = out.status * 10 + (answer[i] - '0');
  }
  if (const auto at = answer.find("\r\n\r\n"); at != std::string::npos) {
    // With exceptions off, a body that is not JSON yields a discarded value that is no object:
    // error stays empty and the status still counts.
    const auto json = nlohmann::json::parse(answer.substr(at + 4), nullptr, false);
    if (json.is_object() && json.contains("error") && json["error"].is_string()) out.error = json["error"].get<std::string>();
  }
  return out;
}

// Blocks until the key is confirmed and throws otherwise. A 401 or 404 fails at once; any other
// answer, or none (status 0, as from a back-end still starting), is retried until patience runs
// out. The deadline is looked at after a request, so at least one is made even with zero patience.
void check_service_key(const BackendUrl& backend, std::string_view service_key, std::chrono::milliseconds patience) {
  const auto give_up = std::chrono::steady_clock::now() + patience;
  const std::string where = "http://" + host_port_text(backend.host, backend.port);
  for (;;) {
    const auto answer = ask_backend(backend, service_key, "GET", kKeyCheckRoute, "");
    if (answer.status >= 200 && answer.status < 300) return;
    if (answer.status == 401 || answer.status == 404) {
      throw std::runtime_error("the back-end at " + where + " does not take this daemon's service key: " +
                               answer.describe() +
                               (answer.status == 404 ? "; it has no --service-key" : "; is it the deployment's key?"));
    }
    if (std::chrono::steady_clock::now() >= give_up) {
      throw std::runtime_error("the back-end at " + where + " did not confirm the service key within " +
                               std::to_string(patience.count() / 1000) + " s: " + answer.describe());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

HttpRaceRecordSink::HttpRaceRecordSink(BackendUrl backend, std::string service_key,
                                       std::function<void(std::string_view)> log, metrics::Registry* registry)
    : backend_(std::move(backend)), service_key_(std::move(service_key)), log_(std::move(log)) {
  if (registry != nullptr) {
    constexpr std::string_view kHelp = "Race records posted to the back-end, by what became of each post";
    taken_ = &registry->counter("duelrun_race_record_posts_total", kHelp, {{"result", "taken"}});
    failed_ = &registry->counter("duelrun_race_record_posts_total", kHelp, {{"result", "failed"}});
    dropped_ = &registry->counter("duelrun_race_record_posts_total", kHelp, {{"result", "dropped"}});
  }
  // Started last, because run() reads the counter pointers without the lock.
  thread_ = std::thread([this] { run(); });
}

// Gives the worker about a second to empty the queue, then joins it. A post already under way is
// not cut short, so the join can take longer.
HttpRaceRecordSink::~HttpRaceRecordSink() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    stop_by_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  }
  wake_.notify_all();
  thread_.join();
}

void HttpRaceRecordSink::record_race(const backend::RaceRecord& record) {
  auto body = backend::race_record_to_json(record);
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(body));
  }
  wake_.notify_all();
}

// Includes the record being posted, which stays in the queue until it is answered.
std::size_t HttpRaceRecordSink::queued() const {
  const std::lock_guard lock(mutex_);
  return queue_.size();
}

void HttpRaceRecordSink::run() {
  constexpr auto kFirstWait = std::chrono::milliseconds(50);
  constexpr auto kLongestWait = std::chrono::milliseconds(5000);
  auto backoff = kFirstWait;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // An empty queue can get past the wait only when stopping.
    if (queue_.empty() || (stopping_ && std::chrono::steady_clock::now() >= stop_by_)) break;
    // Copied because the lock is released during the post. Only this thread pops, so the front is
    // still this record afterwards. If an answer is lost the record is posted again, so the
    // back-end can receive it twice.
    const std::string body = queue_.front();
    lock.unlock();
    const auto answer = ask_backend(backend_, service_key_, "POST", kRaceRecordRoute, body);
    lock.lock();
    if (answer.status >= 200 && answer.status < 300) {
      if (taken_) taken_->add();
      queue_.pop_front();
      backoff = kFirstWait;
      continue;
    }
    if (failed_) failed_->add();
    ++failures_;
    if (answer.status == 400) {
      // The back-end cannot read it, and never will: trying again would hold up every later record.
      if (dropped_) dropped_->add();
      queue_.pop_front();
      if (log_) log_("the back-end refused a race record it cannot read (" + answer.describe() + "); dropped");
      continue;
    }
    if (stopping_) break;  // the daemon is going: what the back-end would not take stays untaken
    if (log_) {
      log_("the back-end did not take a race record: " + answer.describe() + "; trying again in " +
           std::to_string(backoff.count()) + " ms (" + std::to_string(failures_) + " failed posts so far)");
    }
    // Only stopping ends this wait early; a newly queued record does not. The waits run 50, 100,
    // 200 and so on to 3200, then stay at 5000 ms until a post succeeds.
    wake_.wait_for(lock, backoff, [&] { return stopping_; });
    backoff = std::min(backoff * 2, kLongestWait);
  }
  // Both ways out of the loop hold the lock, so the size is exact. These are the records left
  // undelivered at shutdown.
  if (dropped_ && !queue_.empty()) dropped_->add(queue_.size());
}

}  // namespace duelrun::server
