// A service core behind an ENet host on its own thread: the transport of the room and chat daemons.
// The core is touched only by that thread, so it needs no locks; stop() joins it. With
// EnetHostOptions::websocket the same thread also serves the shard's WebSocket peers
// (websocket_peers.h), under the same AdmissionPolicy.
//
// Admission (AdmissionPolicy): a peer, from its first handshake datagram on, has ticket_wait to present a
// ticket the core accepts, or it is dropped; no address holds more than max_unadmitted_per_address
// such peers (further handshakes from it are ignored, so an honest client's ENet retries them).
// Once admitted, a connection is watched by the core and by ENet with its own disconnect time-out.
//
// Draining (at shutdown): requests that would open or enter a room are refused; once no room is
// left, or the deadline has come, every peer is told goodbye and disconnected, and the thread ends.
//
// With a metrics registry it counts messages in and out and refusals by reason, and publishes
// its peers by state and (for a core that has them) its rooms at every tick.
#pragma once

#include <enet/enet.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "server/daemon/admission_policy.h"
#include "server/daemon/service_counts.h"
#include "server/daemon/websocket_peers.h"
#include "server/metrics/metrics.h"

namespace duelrun::server {

struct EnetHostOptions {
  std::size_t max_peers = 4095;
  // Sized for thousands of rooms of streaming players; the kernel caps it at its rmem/wmem maximum.
  int socket_buffer_bytes = 8 * 1024 * 1024;
  std::size_t max_packet_bytes = 1024 * 1024;
  // The service loop works in rounds: what arrives within one round is answered in one flush,
  // so that replies and acknowledgements to a peer share datagrams.
  std::chrono::microseconds round{3000};
  // How often the core looks for silent connections and expired players, and the host for peers
  // that have not been admitted in time.
  std::chrono::milliseconds tick{50};
  // Who is admitted, for the ENet peers and the WebSocket ones alike.
  AdmissionPolicy admission;
  // With these, the shard also serves WebSocket peers (see websocket_acceptor()).
  std::optional<WebSocketOptions> websocket;
  // Where the host counts (not owned; nothing counted if null), and labels its series carry.
  metrics::Registry* metrics = nullptr;
  metrics::Labels metric_labels;
  // While this says yes (and the drain's deadline is not past), a drain keeps every peer: the
  // chat service beside a room service waits for its races, whose players leave a race when they
  // lose the chat. Asked on the service thread; empty: only the host's own rooms hold it.
  std::function<bool()> drain_waits_for;
};

// Protocol: the core type and its message codec, as room::RoomProtocol and chat::ChatProtocol give them,
// plus decode_request (bytes from a client), admits (the message that tells a client its ticket was
// accepted) and, if it has one, the answer to an unreadable request; refusal (the reason a message
// to a client refuses something, if it does), refusal_while_draining (the answer to a request that
// a draining service does not take, if it is one), goodbye (what a peer hears before a drain
// disconnects it) and kMetricPrefix.
template <class Protocol>
class EnetServiceHost {
 public:
  using Core = typename Protocol::Core;
  using Log = std::function<void(std::string_view)>;
  using Clock = std::chrono::steady_clock;

  EnetServiceHost(Core& core, Log log, EnetHostOptions options = {})
      : core_(core), log_(std::move(log)), options_(options) {
    if (options_.metrics != nullptr)
      counts_ = std::make_unique<ServiceCounts<Protocol>>(*options_.metrics, options_.metric_labels, "enet", true);
    if (options_.websocket) {
      if (options_.metrics != nullptr)
        ws_counts_ =
            std::make_unique<ServiceCounts<Protocol>>(*options_.metrics, options_.metric_labels, "websocket", false);
      ws_ = std::make_unique<WebSocketPeers<Protocol>>(core_, log_, options_.admission, *options_.websocket, draining_,
                                                       ws_counts_.get());
    }
  }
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

  // Begins a drain; the service thread ends by itself once it is done, a second after `deadline`
  // at the latest. stop() then only joins it.
  void start_draining(Clock::time_point deadline) {
    drain_deadline_ns_ = deadline.time_since_epoch().count();
    draining_ = true;
  }
  // Waits for a drain begun with start_draining to end.
  void finish_draining() {
    if (thread_.joinable()) thread_.join();
  }

  std::uint64_t malformed_requests() const { return malformed_.load(); }
  // The rooms the core held at its last tick (0 for a service without rooms); any thread.
  std::size_t rooms_open() const { return rooms_open_.load(std::memory_order_relaxed); }

  // Where the HTTP server hands this shard's WebSocket upgrades (callable from any thread, for
  // as long as the host lives); empty unless the options enable WebSocket.
  WebSocketAcceptor websocket_acceptor() { return ws_ ? ws_->acceptor() : WebSocketAcceptor{}; }

 private:
  static constexpr int kReadsPerRound = 64;
  // How long a new peer keeps its slot against handshakes that find the host full.
  static constexpr std::chrono::milliseconds kTicketGrace{1000};
  // After a drain's goodbyes, how long peers have to acknowledge them before the thread ends.
  static constexpr std::chrono::milliseconds kGoodbyeTime{1000};

  void refused(std::string_view reason) {
    if (counts_) counts_->refused(reason);
  }

  // What the host knows of one peer slot, beyond what ENet keeps.
  struct Slot {
    bool occupied = false;
    enet_uint32 connect_id = 0;
    Clock::time_point since;
    bool admitted = false;
  };
  // The event every service call fills; the intercept finds its host through it.
  struct ServiceEvent {
    ENetEvent event{};
    EnetServiceHost* self = nullptr;
  };
  static_assert(std::is_standard_layout_v<ServiceEvent>);

  Slot& slot_of(const ENetPeer* peer) { return slots_[static_cast<std::size_t>(peer - host_->peers)]; }

  // Sees every datagram before ENet does. A handshake for a new peer from an address that
  // already holds its share of unadmitted peers is dropped.
  static int ENET_CALLBACK intercept(ENetHost* host, ENetEvent* event) {
    auto* self = reinterpret_cast<ServiceEvent*>(event)->self;
    if (self == nullptr || host->receivedDataLength < sizeof(enet_uint16)) return 0;
    const auto* data = host->receivedData;
    enet_uint16 peer_id = 0;
    std::memcpy(&peer_id, data, sizeof peer_id);
    peer_id = ntohs(peer_id);
    const bool sent_time = (peer_id & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0;
    peer_id &= static_cast<enet_uint16>(~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK));
    if (peer_id != ENET_PROTOCOL_MAXIMUM_PEER_ID) return 0;
    const std::size_t command_at = sent_time ? sizeof(ENetProtocolHeader) : sizeof(enet_uint16);
    if (host->receivedDataLength <= command_at ||
        (data[command_at] & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT) {
      return 0;  // ENet ignores anything else addressed to no peer
    }
    if (self->goodbyes_sent_) {
      self->refused("ShuttingDown");
      return 1;
    }
    auto& pending = self->unadmitted_[host->receivedAddress.host];
    if (pending >= self->options_.admission.max_unadmitted_per_address) {
      self->refused("TooManyPendingFromAddress");
      if (self->log_ && self->handshakes_ignored_++ % 10000 == 0)
        self->log_("ignoring handshakes from an address that holds its share of peers without a ticket (" +
                   std::to_string(self->handshakes_ignored_) + " so far)");
      return 1;
    }
    ++pending;  // recounted at the next sweep: a repeated handshake for one peer counts once there
    // ENet would drop this handshake for want of a slot: a ticketless peer that has had its time
    // to present a ticket makes way, so that a player who comes while strangers hold every slot
    // gets one, and a player who just came is not pushed out by the strangers behind it.
    bool free_slot = false;
    for (std::size_t i = 0; i < host->peerCount && !free_slot; ++i)
      free_slot = host->peers[i].state == ENET_PEER_STATE_DISCONNECTED;
    if (!free_slot) self->drop_oldest_unadmitted(Clock::now(), kTicketGrace);
    return 0;
  }

  // Drops peers past their admission time and recounts the unadmitted ones of each address.
  void sweep_unadmitted(Clock::time_point now) {
    unadmitted_.clear();
    std::int64_t admitted = 0;
    for (std::size_t i = 0; i < host_->peerCount; ++i) {
      ENetPeer* peer = &host_->peers[i];
      Slot& slot = slots_[i];
      if (peer->state == ENET_PEER_STATE_DISCONNECTED || peer->state == ENET_PEER_STATE_ZOMBIE) {
        slot = Slot{};
        continue;
      }
      if (!slot.occupied || slot.connect_id != peer->connectID) slot = Slot{true, peer->connectID, now, false};
      if (slot.admitted) {
        ++admitted;
        continue;
      }
      if (now - slot.since >= options_.admission.ticket_wait) {
        drop_unadmitted(peer, "NoTicketInTime");
        if (log_ && unadmitted_dropped_++ % 1000 == 0)
          log_("dropped a peer that presented no ticket in time (" + std::to_string(unadmitted_dropped_) + " so far)");
        continue;
      }
      ++unadmitted_[peer->address.host];
    }
    if (counts_) {
      std::int64_t pending = 0;
      for (const auto& [address, count] : unadmitted_) pending += static_cast<std::int64_t>(count);
      counts_->peers(pending, admitted);
      counts_->rooms(core_);
    }
  }

  // Drops the peer without a valid ticket (yet) that has waited longest, counting `reason`.
  void drop_unadmitted(ENetPeer* peer, std::string_view reason) {
    if (peer->data != nullptr) core_.close(id_of(peer));
    peer->data = nullptr;
    enet_peer_disconnect_now(peer, 0);
    slot_of(peer) = Slot{};
    refused(reason);
  }

  // Keeps ticket_reserve slots free for ticketed players: while more slots than the rest are
  // taken, the oldest peer without a ticket goes.
  void keep_reserve(Clock::time_point now) {
    const std::size_t limit =
        host_->peerCount > options_.admission.ticket_reserve ? host_->peerCount - options_.admission.ticket_reserve : 1;
    std::size_t taken = 0;
    for (std::size_t i = 0; i < host_->peerCount; ++i) {
      const ENetPeer& peer = host_->peers[i];
      if (peer.state != ENET_PEER_STATE_DISCONNECTED && peer.state != ENET_PEER_STATE_ZOMBIE) ++taken;
    }
    while (taken > limit && drop_oldest_unadmitted(now)) --taken;
  }

  // Drops the peer without a ticket that has waited longest, if it has waited `at_least`; false
  // when there is none.
  bool drop_oldest_unadmitted(Clock::time_point now, Clock::duration at_least = Clock::duration::zero()) {
    ENetPeer* oldest = nullptr;
    Clock::time_point since = now - at_least;
    for (std::size_t i = 0; i < host_->peerCount; ++i) {
      ENetPeer* peer = &host_->peers[i];
      if (peer->state == ENET_PEER_STATE_DISCONNECTED || peer->state == ENET_PEER_STATE_ZOMBIE) continue;
      const Slot& slot = slots_[i];
      if (slot.admitted) continue;
      const Clock::time_point arrived = slot.occupied ? slot.since : now;
      if ((oldest == nullptr && arrived <= since) || arrived < since) {
        oldest = peer;
        since = arrived;
      }
    }
    if (oldest == nullptr) return false;
    if (auto& pending = unadmitted_[oldest->address.host]; pending > 0) --pending;
    drop_unadmitted(oldest, "SlotKeptForTickets");
    return true;
  }

  static std::uint64_t id_of(const ENetPeer* peer) { return reinterpret_cast<std::uintptr_t>(peer->data); }

  // `refusal_reason`: what the message refuses, if the host knows better than the message says.
  void send(ENetPeer* peer, const typename Protocol::ToClient& message, std::string_view refusal_reason = {}) {
    if (counts_) counts_->reply(message, refusal_reason);
    const auto bytes = Protocol::encode_reply(message);
    const bool unreliable = Protocol::unreliable(message);
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), unreliable ? 0 : ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(peer, unreliable ? 1 : 0, packet) != 0) enet_packet_destroy(packet);
    if (Protocol::admits(message) && !slot_of(peer).admitted) {
      slot_of(peer).admitted = true;
      if (auto& pending = unadmitted_[peer->address.host]; pending > 0) --pending;
    }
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

  // Draining: once no room is left or the deadline has passed, every peer hears goodbye and is
  // disconnected. Returns whether the thread may end (every peer gone, or the goodbye time over).
  bool drain_step(Clock::time_point now) {
    const Clock::time_point deadline{Clock::duration(drain_deadline_ns_.load())};
    if (!goodbyes_sent_) {
      std::size_t rooms = 0;
      if constexpr (requires(const Core& c) { c.stats().rooms; }) rooms = core_.stats().rooms;
      rooms_open_.store(rooms, std::memory_order_relaxed);  // the chat beside may be waiting for 0
      const bool held = rooms > 0 || (options_.drain_waits_for && options_.drain_waits_for());
      if (held && now < deadline) return false;
      for (std::size_t i = 0; i < host_->peerCount; ++i) {
        ENetPeer* peer = &host_->peers[i];
        if (peer->state == ENET_PEER_STATE_DISCONNECTED || peer->state == ENET_PEER_STATE_ZOMBIE) continue;
        if (peer->data != nullptr) {
          const auto id = id_of(peer);
          send(peer, Protocol::goodbye());
          core_.close(id);
        }
        peer->data = nullptr;
        enet_peer_disconnect_later(peer, 0);
      }
      if (ws_) ws_->say_goodbye(Protocol::goodbye());
      goodbyes_sent_ = true;
      goodbye_until_ = now + kGoodbyeTime;
    }
    return (host_->connectedPeers == 0 && (!ws_ || ws_->connections() == 0)) || now >= goodbye_until_;
  }

  void run() {
    slots_.assign(host_->peerCount, Slot{});
    host_->intercept = &EnetServiceHost::intercept;
    auto round = Clock::now();
    auto next_tick = round;
    ServiceEvent service;
    service.self = this;
    ENetEvent& event = service.event;
    while (running_) {
      // With WebSocket peers the wait for work is theirs (below), which watches ENet's socket too.
      int served = enet_host_service(host_, &event, ws_ ? 0 : 5);
      // Each service call reads up to 256 datagrams; a bounded number of them per round keeps a
      // flood from holding off the tick.
      for (int reads = 1; served > 0;) {
        handle(event);
        served = enet_host_check_events(host_, &event);
        if (served == 0 && reads++ < kReadsPerRound) served = enet_host_service(host_, &event, 0);
      }
      if (ws_) ws_->poll();
      const auto now = Clock::now();
      if (now >= next_tick) {
        core_.tick();
        keep_reserve(now);
        if constexpr (requires(const Core& c) { c.stats().rooms; })
          rooms_open_.store(core_.stats().rooms, std::memory_order_relaxed);
        sweep_unadmitted(now);
        if (ws_) ws_->tick(now);
        next_tick = now + options_.tick;
      }
      const bool drained = draining_ && drain_step(now);
      enet_host_flush(host_);
      if (drained) break;
      round += options_.round;
      // WebSocket peers are served as their bytes come, also while the round waits; ENet's in rounds.
      if (round > now) {
        if (ws_) ws_->run_until(round);
        else std::this_thread::sleep_until(round);
      } else {
        round = now;
        if (ws_) ws_->wait(host_->socket);
      }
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
        Slot& slot = slot_of(peer);
        if (!slot.occupied || slot.connect_id != peer->connectID) slot = Slot{true, peer->connectID, Clock::now(), false};
        const auto id = core_.open([this, peer](const typename Protocol::ToClient& m) { send(peer, m); }, true);
        peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
        keep_reserve(Clock::now());
        break;
      }
      case ENET_EVENT_TYPE_RECEIVE: {
        ENetPeer* peer = event.peer;
        const std::string_view bytes(reinterpret_cast<const char*>(event.packet->data), event.packet->dataLength);
        if (peer->data != nullptr) {
          auto request = Protocol::decode_request(bytes);
          if (counts_) counts_->message_in();
          std::optional<typename Protocol::ToClient> refusal;
          if (request && draining_) refusal = Protocol::refusal_while_draining(request.value());
          if (refusal) {
            send(peer, *refusal, "ShuttingDown");
          } else if (request) {
            core_.receive(id_of(peer), request.value());
            if (peer->data != nullptr && slot_of(peer).admitted) apply_timeout(peer);
          } else {
            ++malformed_;
            if (log_ && malformed_.load() % 1000 == 1) log_("unreadable request: " + request.error());
            if (auto answer = Protocol::answer_to_malformed(request.error())) {
              send(peer, *answer);
            } else {
              refused("MalformedMessage");
            }
          }
        }
        enet_packet_destroy(event.packet);
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT:
        if (event.peer->data != nullptr) core_.close(id_of(event.peer));
        event.peer->data = nullptr;
        slot_of(event.peer) = Slot{};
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
  std::atomic<std::size_t> rooms_open_{0};
  std::uint64_t unadmitted_dropped_ = 0;
  std::uint64_t handshakes_ignored_ = 0;
  std::unique_ptr<ServiceCounts<Protocol>> counts_;
  std::unique_ptr<ServiceCounts<Protocol>> ws_counts_;
  std::atomic<bool> draining_{false};
  std::atomic<Clock::rep> drain_deadline_ns_{0};
  bool goodbyes_sent_ = false;  // the service thread's, like the rest below
  Clock::time_point goodbye_until_;
  std::vector<Slot> slots_;  // by peer index
  std::unordered_map<enet_uint32, std::size_t> unadmitted_;  // by address, as of the last sweep and since
  std::unique_ptr<WebSocketPeers<Protocol>> ws_;  // after what it refers to: it goes first
  std::thread thread_;
};

}  // namespace duelrun::server
