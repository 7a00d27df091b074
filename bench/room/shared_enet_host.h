// Many client links over one ENet host: how a load generator drives thousands of client sessions
// from one UDP socket. Each link is one peer of the host; the host is serviced and flushed once per
// loop by its owner, and routes every event by the peer's data to its link: a connect opens the
// link (and sends what it queued meanwhile), a message goes to its inbox, decoded with the same
// Protocol as an EnetLink, a disconnect loses it. A link's flush() only queues: the owner's
// flush() sends what every link queued, one datagram per peer as a link of its own would.
// ENet tells the peers apart by their connect ids, so one source address and port carries them all.
#pragma once

#include <enet/enet.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/link/enet_link.h"
#include "platform/link/message_link.h"

namespace duelrun::bench {

template <class Protocol>
class SharedEnetHost {
 public:
  using ToServer = typename Protocol::ToServer;
  using ToClient = typename Protocol::ToClient;
  using Link = link::MessageLink<ToServer, ToClient>;

  // At most `peers` links open at once (ENet allows 4,095). `socket_buffer_bytes` sizes the
  // socket's buffers, which hold what a link of its own would hold in a socket of its own. The
  // socket sends from `source` (an IP address of this machine), or any when it is empty.
  SharedEnetHost(std::size_t peers, int socket_buffer_bytes, const std::string& source = {}) {
    if (enet_initialize() != 0) throw std::runtime_error("ENet could not start");
    ENetAddress bound{};
    bound.host = ENET_HOST_ANY;
    bound.port = 0;
    if (!source.empty() && enet_address_set_host_ip(&bound, source.c_str()) != 0) {
      enet_deinitialize();
      throw std::runtime_error("bad source address " + source);
    }
    host_ = enet_host_create(&bound, peers, 2, 0, 0);
    if (host_ == nullptr) {
      enet_deinitialize();
      throw std::runtime_error("no ENet host for " + std::to_string(peers) + " peers");
    }
    host_->maximumPacketSize = 1024 * 1024;
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, socket_buffer_bytes);
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, socket_buffer_bytes);
  }
  ~SharedEnetHost() {
    // Links that outlive the host are lost from here on and touch it no more.
    for (std::size_t i = 0; i < host_->peerCount; ++i)
      if (auto* link = static_cast<SharedLink*>(host_->peers[i].data)) link->detach();
    enet_host_destroy(host_);
    enet_deinitialize();
  }
  SharedEnetHost(const SharedEnetHost&) = delete;
  SharedEnetHost& operator=(const SharedEnetHost&) = delete;

  // A link to the service at `host`:`port`; lost at once when the address is unusable or every
  // peer of the host is taken.
  std::unique_ptr<Link> open(const std::string& host, int port, std::int32_t timeout_ms) {
    auto link = std::unique_ptr<SharedLink>(new SharedLink(*this));
    ENetAddress address{};
    if (port <= 0 || port > 65535 || enet_address_set_host(&address, host.c_str()) != 0) return link;
    address.port = static_cast<enet_uint16>(port);
    ENetPeer* peer = enet_host_connect(host_, &address, 2, 0);
    if (peer == nullptr) return link;
    peer->data = link.get();
    ++links_;
    link->peer_ = peer;
    link->status_ = Link::Status::Connecting;
    link->set_timeout(timeout_ms);
    return link;
  }

  // Reads what has arrived (at most `max_reads` reads of the socket, each up to ENet's 256
  // datagrams) and hands every event to its link. Returns the events routed.
  std::size_t service(int max_reads = 64) {
    std::size_t events = 0;
    ENetEvent event;
    for (int reads = 0; reads < max_reads; ++reads) {
      if (enet_host_service(host_, &event, 0) <= 0) break;
      do {
        route(event);
        ++events;
      } while (enet_host_check_events(host_, &event) > 0);
    }
    return events;
  }
  // Sends what every link has queued since the last flush.
  void flush() { enet_host_flush(host_); }

  // Links that are connecting or open.
  std::size_t links() const { return links_; }
  // Messages from the service that could not be decoded.
  std::uint64_t malformed_messages() const { return malformed_; }
  // Messages for peers whose link had already closed (still in flight when it closed).
  std::uint64_t unrouted_events() const { return unrouted_; }

 private:
  class SharedLink final : public Link {
   public:
    using Status = typename Link::Status;
    ~SharedLink() override { close(); }
    SharedLink(const SharedLink&) = delete;
    SharedLink& operator=(const SharedLink&) = delete;

    void send(const ToServer& message) override {
      if (status_ != Status::Lost) sender_.send(peer_, status_ == Status::Open, message);
    }
    void flush() override {}  // the host's owner flushes every link at once
    void receive(std::vector<ToClient>& out) override {
      for (auto& m : inbox_) out.push_back(std::move(m));
      inbox_.clear();
    }
    Status status() const override { return status_; }
    void set_timeout(std::int32_t ms) override {
      if (peer_ != nullptr) link::EnetPeerSender<Protocol>::set_timeout(peer_, ms);
    }
    // What is queued still goes: ENet disconnects once the peer's queues are empty.
    void close() override {
      if (peer_ == nullptr) return;
      peer_->data = nullptr;
      if (status_ == Status::Open) enet_peer_disconnect_later(peer_, 0);
      else enet_peer_reset(peer_);
      peer_ = nullptr;
      lose();
    }

   private:
    friend class SharedEnetHost;
    explicit SharedLink(SharedEnetHost& host) : host_(host) {}

    void opened() {
      status_ = Status::Open;
      sender_.connected(peer_);
    }
    void lose() {
      if (status_ != Status::Lost) --host_.links_;
      status_ = Status::Lost;
      sender_.drop_waiting();
    }
    void detach() {
      peer_ = nullptr;
      lose();
    }

    SharedEnetHost& host_;
    ENetPeer* peer_ = nullptr;
    Status status_ = Status::Lost;
    link::EnetPeerSender<Protocol> sender_;
    std::vector<ToClient> inbox_;
  };

  void route(ENetEvent& event) {
    auto* link = static_cast<SharedLink*>(event.peer->data);
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT:
        if (link != nullptr) link->opened();
        else enet_peer_disconnect(event.peer, 0);
        break;
      case ENET_EVENT_TYPE_RECEIVE: {
        if (link == nullptr) {
          ++unrouted_;
        } else if (auto decoded = Protocol::decode(std::string_view(reinterpret_cast<const char*>(event.packet->data),
                                                                    event.packet->dataLength))) {
          link->inbox_.push_back(decoded.take());
        } else {
          ++malformed_;
        }
        enet_packet_destroy(event.packet);
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT:
        event.peer->data = nullptr;
        if (link != nullptr) link->detach();
        break;
      case ENET_EVENT_TYPE_NONE:
        break;
    }
  }

  ENetHost* host_ = nullptr;
  std::size_t links_ = 0;
  std::uint64_t malformed_ = 0;
  std::uint64_t unrouted_ = 0;
};

}  // namespace duelrun::bench
