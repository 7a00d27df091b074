// A service core behind an ENet host on its own thread: the transport of the room and chat daemons.
// The core is touched only by that thread, so it needs no locks; stop() joins it.
#pragma once

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace duelrun::server {

struct EnetHostOptions {
  std::size_t max_peers = 4095;
  // Sized for thousands of rooms of streaming players; the kernel caps it at its rmem/wmem maximum.
  int socket_buffer_bytes = 8 * 1024 * 1024;
  std::size_t max_packet_bytes = 1024 * 1024;
  // The service loop works in rounds: what arrives within one round is answered in one flush,
  // so that replies and acknowledgements to a peer share datagrams.
  std::chrono::microseconds round{3000};
  // How often the core looks for silent connections and expired players.
  std::chrono::milliseconds tick{50};
};

// Protocol: the core type and its message codec, as room::RoomProtocol and chat::ChatProtocol give them,
// plus decode_request (bytes from a client) and, if it has one, the answer to an unreadable request.
template <class Protocol>
class EnetServiceHost {
 public:
  using Core = typename Protocol::Core;
  using Log = std::function<void(std::string_view)>;

  EnetServiceHost(Core& core, Log log, EnetHostOptions options = {})
      : core_(core), log_(std::move(log)), options_(options) {}
  ~EnetServiceHost() {
    stop();
    if (host_ != nullptr) enet_host_destroy(host_);
    if (initialized_) enet_deinitialize();
  }
  EnetServiceHost(const EnetServiceHost&) = delete;
  EnetServiceHost& operator=(const EnetServiceHost&) = delete;

  // Returns the port actually bound (port 0 picks a free one). Throws when it cannot listen.
  int bind(const std::string& listen, int port) {
    if (enet_initialize() != 0) throw std::runtime_error("ENet could not start");
    initialized_ = true;
    ENetAddress address{};
    if (enet_address_set_host(&address, listen.c_str()) != 0) throw std::runtime_error("bad listen address " + listen);
    address.port = static_cast<enet_uint16>(port);
    host_ = enet_host_create(&address, options_.max_peers, 2, 0, 0);
    if (host_ == nullptr) throw std::runtime_error("cannot listen on UDP port " + std::to_string(port));
    host_->maximumPacketSize = options_.max_packet_bytes;
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, options_.socket_buffer_bytes);
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, options_.socket_buffer_bytes);
    ENetAddress bound{};
    enet_socket_get_address(host_->socket, &bound);
    return bound.port;
  }

  void start() {
    running_ = true;
    thread_ = std::thread([this] { run(); });
  }

  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }

  std::uint64_t malformed_requests() const { return malformed_.load(); }

 private:
  static constexpr int kReadsPerRound = 64;

  static std::uint64_t id_of(const ENetPeer* peer) { return reinterpret_cast<std::uintptr_t>(peer->data); }

  void send(ENetPeer* peer, const typename Protocol::ToClient& message) {
    const auto bytes = Protocol::encode_reply(message);
    const bool unreliable = Protocol::unreliable(message);
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), unreliable ? 0 : ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(peer, unreliable ? 1 : 0, packet) != 0) enet_packet_destroy(packet);
    // The core has forgotten the connection: let ENet deliver the last word, then hang up.
    if (Protocol::ends_connection(message)) {
      peer->data = nullptr;
      enet_peer_disconnect_later(peer, 0);
    }
  }

  void apply_timeout(ENetPeer* peer) {
    const auto ms = core_.disconnect_timeout_ms(id_of(peer));
    if (ms > 0 && peer->timeoutMaximum != static_cast<enet_uint32>(ms))
      enet_peer_timeout(peer, 32, static_cast<enet_uint32>(ms), static_cast<enet_uint32>(ms));
  }

  void run() {
    using Clock = std::chrono::steady_clock;
    auto round = Clock::now();
    auto next_tick = round;
    while (running_) {
      ENetEvent event;
      int served = enet_host_service(host_, &event, 5);
      // Each service call reads up to 256 datagrams; a bounded number of them per round keeps a
      // flood from holding off the tick.
      for (int reads = 1; served > 0;) {
        handle(event);
        served = enet_host_check_events(host_, &event);
        if (served == 0 && reads++ < kReadsPerRound) served = enet_host_service(host_, &event, 0);
      }
      const auto now = Clock::now();
      if (now >= next_tick) {
        core_.tick();
        next_tick = now + options_.tick;
      }
      enet_host_flush(host_);
      round += options_.round;
      if (round > now)
        std::this_thread::sleep_until(round);
      else
        round = now;
    }
  }

  void handle(ENetEvent& event) {
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: {
        ENetPeer* peer = event.peer;
        // No throttle on the unreliable channel: ENet would otherwise drop stream records as soon
        // as the round trip varies (a phone reads its socket once a frame), and they are small
        // and superseded by the next one anyway. Configures both ends of the connection.
        enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
        const auto id = core_.open([this, peer](const typename Protocol::ToClient& m) { send(peer, m); }, false);
        peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
        break;
      }
      case ENET_EVENT_TYPE_RECEIVE: {
        ENetPeer* peer = event.peer;
        const std::string_view bytes(reinterpret_cast<const char*>(event.packet->data), event.packet->dataLength);
        if (peer->data != nullptr) {
          auto request = Protocol::decode_request(bytes);
          if (request) {
            core_.receive(id_of(peer), request.value());
            if (peer->data != nullptr) apply_timeout(peer);
          } else {
            ++malformed_;
            if (log_ && malformed_.load() % 1000 == 1) log_("unreadable request: " + request.error());
            if (auto answer = Protocol::answer_to_malformed(request.error())) send(peer, *answer);
          }
        }
        enet_packet_destroy(event.packet);
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT:
        if (event.peer->data != nullptr) core_.close(id_of(event.peer));
        event.peer->data = nullptr;
        break;
      case ENET_EVENT_TYPE_NONE:
        break;
    }
  }

  Core& core_;
  Log log_;
  EnetHostOptions options_;
  ENetHost* host_ = nullptr;
  bool initialized_ = false;
  std::atomic<bool> running_{false};
  std::atomic<std::uint64_t> malformed_{0};
  std::thread thread_;
};

}  // namespace duelrun::server
