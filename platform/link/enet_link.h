// A MessageLink over ENet: channel 0 reliable and ordered, channel 1 unreliable and sequenced.
// ENet's own retries and time-outs decide when the link is lost; undecodable messages are dropped.
#pragma once

#include <enet/enet.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/link/message_link.h"

namespace duelrun::link {

// What a client link sends on its ENet peer: held until the peer is connected, then streams
// unreliable and sequenced on channel 1, everything else reliable and ordered on channel 0.
template <class Protocol>
class EnetPeerSender {
 public:
  // Encoding happens here even while waiting, so the queue holds finished bytes and later changes
  // to the message don't matter. Until `connected` is true, `peer` is not touched.
  void send(ENetPeer* peer, bool connected, const typename Protocol::ToServer& message) {
    auto bytes = Protocol::encode(message);
    if (!connected) {
      waiting_.emplace_back(std::move(bytes), Protocol::unreliable(message));
      return;
    }
    transmit(peer, bytes, Protocol::unreliable(message));
  }
  // The peer is connected: what waited goes now.
  void connected(ENetPeer* peer) {
    // Goes out in the order it was sent, though order holds only within a channel: a reliable and
    // an unreliable message may still overtake each other.
    for (const auto& [bytes, unreliable] : waiting_) transmit(peer, bytes, unreliable);
    waiting_.clear();
  }
  void drop_waiting() { waiting_.clear(); }
  // The peer gives up after `ms` without an acknowledgement.
  static void set_timeout(ENetPeer* peer, std::int32_t ms) {
    // ENet reads 0 as "use the default", so zero and negative values become 1 ms. With minimum and
    // maximum equal, elapsed time alone decides, whatever the retry limit of 32.
    const auto limit = static_cast<enet_uint32>(std::max<std::int32_t>(ms, 1));
    enet_peer_timeout(peer, 32, limit, limit);
  }

 private:
  static void transmit(ENetPeer* peer, const std::string& bytes, bool unreliable) {
    // ENet copies the bytes into the packet, so the caller's string may go away at once.
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), unreliable ? 0 : ENET_PACKET_FLAG_RELIABLE);
    // A queued packet belongs to ENet; a refused one is still ours and would leak.
    if (enet_peer_send(peer, unreliable ? 1 : 0, packet) != 0) enet_packet_destroy(packet);
  }

  std::vector<std::pair<std::string, bool>> waiting_;  // sent before the connection was up
};

// No thread runs behind the link: connecting, retries and time-outs advance only inside flush()
// and receive(), so one of them must be called regularly. Status goes from Connecting to Open to
// Lost, or straight to Lost, and never back.
template <class Protocol>
class EnetLink final : public MessageLink<typename Protocol::ToServer, typename Protocol::ToClient> {
 public:
  using ToServer = typename Protocol::ToServer;
  using ToClient = typename Protocol::ToClient;
  using Base = MessageLink<ToServer, ToClient>;
  using Status = typename Base::Status;

  // Only a failed ENet start throws; later failures leave a Lost link that can still be used and
  // destroyed. Success merely starts the connection.
  EnetLink(const std::string& host, int port, std::int32_t timeout_ms) {
    if (enet_initialize() != 0) throw std::runtime_error("ENet could not start");
    host_ = enet_host_create(nullptr, 1, 2, 0, 0);
    if (host_ == nullptr) {
      lost();
      return;
    }
    // Larger packets, over 1048576 bytes, are refused by ENet in either direction.
    host_->maximumPacketSize = 1024 * 1024;
    ENetAddress address{};
    if (enet_address_set_host(&address, host.c_str()) != 0) {
      lost();
      return;
    }
    address.port = static_cast<enet_uint16>(port);
    peer_ = enet_host_connect(host_, &address, 2, 0);
    if (peer_ == nullptr) {
      lost();
      return;
    }
    set_timeout(timeout_ms);
  }
  ~EnetLink() override {
    close();
    if (host_ != nullptr) enet_host_destroy(host_);
    enet_deinitialize();
  }
  EnetLink(const EnetLink&) = delete;
  EnetLink& operator=(const EnetLink&) = delete;

  void send(const ToServer& message) override {
    if (status_ != Status::Lost) sender_.send(peer_, status_ == Status::Open, message);
  }
  // Servicing first lets a connect event open the link and release waiting messages before the
  // flush. Messages read on the way are kept for receive().
  void flush() override {
    service(early_);
    if (host_ != nullptr && status_ == Status::Open) enet_host_flush(host_);
  }
  void receive(std::vector<ToClient>& out) override {
    // Earlier arrivals go first, which keeps the order of arrival.
    for (auto& m : early_) out.push_back(std::move(m));
    early_.clear();
    service(out);
  }
  Status status() const override { return status_; }
  void set_timeout(std::int32_t ms) override {
    if (peer_ != nullptr) EnetPeerSender<Protocol>::set_timeout(peer_, ms);
  }
  void close() override {
    if (host_ == nullptr || peer_ == nullptr) return;
    if (status_ == Status::Open) {
      // Disconnecting clears the peer's queues, so queued messages must leave first; the second
      // flush sends the disconnect itself.
      enet_host_flush(host_);
      enet_peer_disconnect(peer_, 0);
      enet_host_flush(host_);
    } else {
      enet_peer_reset(peer_);
    }
    peer_ = nullptr;
    status_ = Status::Lost;
  }

  // Messages from the service that could not be decoded.
  std::uint64_t malformed_messages() const { return malformed_; }

 private:
  void lost() { status_ = Status::Lost; }
  void service(std::vector<ToClient>& out) {
    if (host_ == nullptr || status_ == Status::Lost) return;
    ENetEvent event;
    // A zero time-out makes this a poll: it drains what is ready and never blocks.
    while (status_ != Status::Lost && enet_host_service(host_, &event, 0) > 0) {
      switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
          status_ = Status::Open;
          sender_.connected(peer_);
          break;
        case ENET_EVENT_TYPE_RECEIVE: {
          // The view points into the packet, which is destroyed before take(), so the decoded
          // result must own its data.
          auto decoded = Protocol::decode(
              std::string_view(reinterpret_cast<const char*>(event.packet->data), event.packet->dataLength));
          enet_packet_destroy(event.packet);
          if (decoded) out.push_back(decoded.take());
          else ++malformed_;
          break;
        }
        // Also reported when a connection attempt fails. Clearing the peer makes close() and
        // set_timeout() do nothing afterwards.
        case ENET_EVENT_TYPE_DISCONNECT:
          status_ = Status::Lost;
          peer_ = nullptr;
          break;
        case ENET_EVENT_TYPE_NONE:
          break;
      }
    }
  }

  ENetHost* host_ = nullptr;
  // Owned by `host_`; null before connecting and once the link is closed or disconnected.
  ENetPeer* peer_ = nullptr;
  Status status_ = Status::Connecting;
  EnetPeerSender<Protocol> sender_;
  std::vector<ToClient> early_;                        // arrived while flushing
  std::uint64_t malformed_ = 0;
};

}  // namespace duelrun::link
