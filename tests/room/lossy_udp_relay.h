// A UDP relay on loopback that loses a share of the datagrams passing it in each direction,
// for testing a transport under packet loss. Each client address gets its own upstream socket,
// so the service sees one peer per client. Runs on its own thread until destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace duelrun::room::testing {

// Carries datagrams between clients and one target port on a thread that the constructor starts
// and the destructor joins. A client's datagram arrives on `front_` and leaves through that
// client's own upstream socket; a reply on that socket goes back out of `front_` to the remembered
// client address. Each datagram received is drawn once for loss. While the thread runs, the maps
// and the generator belong to it alone, and other threads use only the atomics and the fixed port.
class LossyUdpRelay {
 public:
  // Forwards to 127.0.0.1:`target_port`, losing `loss` (0..1) of the datagrams each way.
  LossyUdpRelay(int target_port, double loss, unsigned seed) : loss_(loss), random_(seed) {
    target_ = address(target_port);
    front_ = open_socket(0);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // The socket was bound to port 0, so the port the kernel picked has to be read back.
    getsockname(front_, reinterpret_cast<sockaddr*>(&bound), &length);
    port_ = ntohs(bound.sin_port);
    // Started last, because run() uses the target and the front socket at once.
    thread_ = std::thread([this] { run(); });
  }
  ~LossyUdpRelay() {
    stop_ = true;
    // Joined before any socket is closed, so the thread never polls a closed descriptor.
    thread_.join();
    close(front_);
    for (auto& [client, upstream] : upstreams_) close(upstream);
  }
  LossyUdpRelay(const LossyUdpRelay&) = delete;
  LossyUdpRelay& operator=(const LossyUdpRelay&) = delete;

  int port() const { return port_; }
  std::uint64_t dropped() const { return dropped_; }
  std::uint64_t passed() const { return passed_; }

 private:
  static sockaddr_in address(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  static int open_socket(int port) {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = address(port);
    if (s < 0 || bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("relay: cannot open a UDP socket");
    return s;
  }
  static std::uint64_t key(const sockaddr_in& a) {
    // The port fills the low 16 bits, keeping apart clients that share the loopback address. Byte
    // order doesn't matter for a mere key.
    return (std::uint64_t{a.sin_addr.s_addr} << 16) | a.sin_port;
  }
  bool lose() {
    // The draw lies in [0, 1): at a loss of 0.2, 0.15 is lost and 0.2 passes; 0 loses nothing.
    const bool lost = std::uniform_real_distribution<double>(0, 1)(random_) < loss_;
    ++(lost ? dropped_ : passed_);
    return lost;
  }

  void run() {
    char buffer[65536];
    while (!stop_) {
      std::vector<pollfd> fds{{front_, POLLIN, 0}};
      // Runs parallel to `fds`; the first entry is a placeholder for the front socket.
      std::vector<std::pair<std::uint64_t, sockaddr_in>> owners{{0, {}}};
      for (auto& [k, upstream] : upstreams_) {
        fds.push_back({upstream, POLLIN, 0});
        owners.emplace_back(k, clients_[k]);
      }
      // The 5 ms limit also bounds how long a stop request goes unnoticed.
      if (poll(fds.data(), fds.size(), 5) <= 0) continue;
      for (size_t i = 0; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        if (i == 0) {
          sockaddr_in from{};
          socklen_t length = sizeof from;
          const ssize_t n = recvfrom(front_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
          if (n < 0) continue;
          const auto k = key(from);
          if (!upstreams_.count(k)) {
            // Opened even if this first datagram is then lost; it joins the poll set on the next
            // pass.
            upstreams_[k] = open_socket(0);
            clients_[k] = from;
          }
          if (!lose())
            sendto(upstreams_[k], buffer, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&target_),
                   sizeof target_);
        } else {
          const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
          // A failed read is skipped before the draw, so it is not counted.
          if (n < 0 || lose()) continue;
          const sockaddr_in& client = owners[i].second;
          // Sent from the front socket, so the client sees the reply come from the port it
          // dialled.
          sendto(front_, buffer, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&client), sizeof client);
        }
      }
    }
  }

  double loss_;
  std::mt19937 random_;
  sockaddr_in target_{};
  int front_ = -1;
  int port_ = 0;
  std::map<std::uint64_t, int> upstreams_;
  std::map<std::uint64_t, sockaddr_in> clients_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> dropped_{0}, passed_{0};
  std::thread thread_;
};

}  // namespace duelrun::room::testing
