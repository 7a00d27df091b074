#include "server/daemon/http_race_record_sink.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "protocol/host_port.h"
#include "server/daemon/internal_routes.h"
#include "protocol/backend/race_record_json.h"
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

HttpRaceRecordSink::HttpRaceRecordSink(BackendUrl backend, std::string service_key,
                                       std::function<void(std::string_view)> log)
    : backend_(std::move(backend)), service_key_(std::move(service_key)), log_(std::move(log)),
      thread_([this] { run(); }) {}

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

std::size_t HttpRaceRecordSink::queued() const {
  const std::lock_guard lock(mutex_);
  return queue_.size();
}

void HttpRaceRecordSink::run() {
  auto backoff = std::chrono::milliseconds(50);
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty() || (stopping_ && std::chrono::steady_clock::now() >= stop_by_)) break;
    const std::string body = queue_.front();
    lock.unlock();
    const bool taken = post(body);
    lock.lock();
    if (taken) {
      queue_.pop_front();
      backoff = std::chrono::milliseconds(50);
      continue;
    }
    if (stopping_) break;  // the daemon is going: what the back-end would not take stays untaken
    if (log_ && failures_++ % 100 == 0) {
      log_("the back-end did not take a race record; trying again (" + std::to_string(failures_) + " failures so far)");
    }
    wake_.wait_for(lock, backoff, [&] { return stopping_; });
    backoff = std::min(backoff * 2, std::chrono::milliseconds(2000));
  }
}

// One request on a fresh connection, 2 s at most for each step. True for a 2xx answer.
bool HttpRaceRecordSink::post(const std::string& body) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(backend_.port);
  if (getaddrinfo(backend_.host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) return false;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return false;
  std::string request = "POST " + std::string(kRaceRecordRoute) + " HTTP/1.1\r\nHost: " + host_port_text(backend_.host, backend_.port) +
                        "\r\nAuthorization: " + service_authorization(service_key_) +
                        "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
  bool sent = true;
  for (std::size_t at = 0; at < request.size() && sent;) {
    const auto n = ::send(fd, request.data() + at, request.size() - at, MSG_NOSIGNAL);
    if (n <= 0) sent = false;
    else at += static_cast<std::size_t>(n);
  }
  // The status line is all that matters: "HTTP/1.1 200 ...".
  std::string answer;
  char chunk[256];
  while (sent && answer.find("\r\n") == std::string::npos && answer.size() < 4096) {
    const auto n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    answer.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const auto space = answer.find(' ');
  return sent && space != std::string::npos && answer.compare(space + 1, 1, "2") == 0;
}

}  // namespace duelrun::server
