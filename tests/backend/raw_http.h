// A client that speaks HTTP by hand over one TCP socket, from a chosen loopback address, so that
// tests can send what no well-behaved client would: trickles, floods, broken framing.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace duelrun::backend::testing {

// Lets this process open as many sockets as the hard limit allows.
inline void raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// 127.0.0.<n>: every address of 127.0.0.0/8 is this machine on Linux, no set-up needed.
inline std::string loopback(int n) { return "127.0.0." + std::to_string(n); }

struct RawAnswer {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

class RawConnection {
 public:
  RawConnection(int port, const std::string& from = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // False once the peer has gone (no SIGPIPE).
  bool send_all(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // One answer, framed by its Content-Length (an answer to HEAD has no body whatever that says);
  // nothing if the connection ends first or the time runs out. Bytes after it stay for the next call.
  std::optional<RawAnswer> read_answer(std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                       bool answers_head = false) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t end = std::string::npos;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!receive(deadline)) return std::nullopt;
    }
    RawAnswer answer;
    answer.head = pending_.substr(0, end + 2);
    std::sscanf(answer.head.c_str(), "HTTP/1.%*d %d", &answer.status);
    std::size_t length = 0;
    if (const auto at = lowercase(answer.head).find("\r\ncontent-length:"); at != std::string::npos) {
      length = std::stoul(answer.head.substr(at + 17));
    }
    if (answer.status == 100 || answers_head) length = 0;
    while (pending_.size() < end + 4 + length) {
      if (!receive(deadline)) return std::nullopt;
    }
    answer.body = pending_.substr(end + 4, length);
    pending_.erase(0, end + 4 + length);
    return answer;
  }

  // True if the server ends the connection (orderly or by reset) within `timeout`. Whatever it
  // sends before that is kept in `received()`.
  bool closed_by_server(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!receive(deadline)) return ended_;
    }
    return ended_;
  }
  // Reads what has arrived, without waiting; for many connections watched together.
  void take_what_arrived() {
    while (receive(std::chrono::steady_clock::now())) {
    }
  }
  bool ended() const { return ended_; }
  const std::string& received() const { return pending_; }

 private:
  static std::string lowercase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
  // Appends what arrives before `deadline`; false on time-out or end of the connection.
  bool receive(std::chrono::steady_clock::time_point deadline) {
    if (ended_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count()))) <= 0) return false;
    char buffer[16 * 1024];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string pending_;
  bool ended_ = false;
};

}  // namespace duelrun::backend::testing
