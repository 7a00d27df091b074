// The WebSocket peers of one service shard, served on the shard's own thread beside its ENet host
// (enet_service_host.h), so the core still sees one thread. The HTTP server hands each upgrade
// over (websocket_upgrade.h); from then on this class answers it, reads its frames and writes
// what the core sends, on an Asio context that only the shard's thread runs.
//
// Wire: binary messages, one encoded room or chat message each, the bytes an ENet packet would
// carry; an empty binary message is a heartbeat. Text messages close the connection.
//
// Streams: ENet sends them unreliable and sequenced; here they are ordinary messages on the one
// TCP stream. That costs what TCP costs: nothing is lost, but on a lossy link a lost segment holds
// back everything behind it until it is resent (head-of-line delay), and nothing overtakes. What
// keeps the stream's newest-wins nature is the queue: a record not yet written is replaced by a
// newer one of the same view, so a slow reader gets the newest record, not a backlog.
//
// Safety, by the shared AdmissionPolicy and by WebSocketOptions:
// - the ticket within ticket_wait of the TCP connection's start, or the connection is dropped;
// - no more than max_unadmitted_per_address connections without a ticket per address (429);
// - messages over max_message_bytes close the connection (1009) without being buffered;
// - more than max_frames_per_second frames a second (a burst of as many) close it;
// - liveness: a connection that sends nothing, heartbeats included, for its disconnect time-out
//   (the core's, once it has a ticket) is dropped; each side heartbeats after `heartbeat` of silence;
// - a reader that lets more than max_queued_bytes wait is closed: memory stays bounded.
// Each closing is counted under its reason; a refused upgrade never opens a core connection.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>  // before Asio: 1.74's awaitable.hpp uses std::exchange without including it

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "server/daemon/admission_policy.h"
#include "server/daemon/service_counts.h"
#include "server/daemon/websocket_upgrade.h"

namespace duelrun::server {

struct WebSocketOptions {
  // Silence after which either side sends a heartbeat; well under any disconnect time-out.
  std::chrono::milliseconds heartbeat{500};
  // Bytes waiting for a reader past which its connection is closed, and the socket's send buffer
  // in front of them.
  std::size_t max_queued_bytes = 256 * 1024;
  std::size_t socket_send_bytes = 128 * 1024;
  // Frames a second (and burst) a connection may send; the core's own rate bound (1,000 messages
  // a second for rooms) is met first by any honest client.
  double max_frames_per_second = 2000;
  // For the 101 answer to leave, and for a close handshake.
  std::chrono::milliseconds handshake_timeout{5000};
};

// A room's stream record is keyed by its sender and view (newest wins per key); nothing else is.
template <class Protocol, class Message>
std::optional<std::uint64_t> stream_key_of(const Message& m) {
  if constexpr (requires { Protocol::stream_key(m); }) return Protocol::stream_key(m);
  else return std::nullopt;
}

template <class Protocol>
class WebSocketPeers {
 public:
  using Core = typename Protocol::Core;
  using ToClient = typename Protocol::ToClient;
  using Clock = std::chrono::steady_clock;
  using Log = std::function<void(std::string_view)>;

  WebSocketPeers(Core& core, Log log, AdmissionPolicy policy, WebSocketOptions options, const std::atomic<bool>& draining,
                 ServiceCounts<Protocol>* counts)
      : core_(core), log_(std::move(log)), policy_(std::move(policy)), options_(options), draining_(draining),
        counts_(counts), work_(boost::asio::make_work_guard(io_)) {}
  ~WebSocketPeers() {
    stopping_ = goodbyes_sent_ = true;
    for (auto* peer : std::vector<Peer*>(peers_.begin(), peers_.end())) lose(*peer, {});
  }
  WebSocketPeers(const WebSocketPeers&) = delete;
  WebSocketPeers& operator=(const WebSocketPeers&) = delete;

  // Takes upgrades from any thread; they are answered on the shard's thread. An upgrade still
  // queued when the shard stops closes with its socket.
  WebSocketAcceptor acceptor() {
    return [this](WebSocketUpgrade upgrade) {
      boost::asio::post(io_, [this, upgrade = std::make_shared<WebSocketUpgrade>(std::move(upgrade))]() mutable {
        adopt(std::move(*upgrade));
      });
    };
  }

  // The shard's thread: run what is ready, or wait up to `until` for WebSocket work.
  void poll() { io_.poll(); }
  void run_until(Clock::time_point until) { io_.run_until(until); }
  // Idle: runs what WebSocket work is ready, then waits up to 1 ms for a datagram on
  // `enet_socket` (so an idle shard answers ENet at once and WebSocket within a millisecond).
  void wait(int enet_socket) {
    io_.poll();
    pollfd ready{enet_socket, POLLIN, 0};
    ::poll(&ready, 1, 1);
  }

  // Admission deadlines, liveness, heartbeats and the peers' gauges; on the shard's thread.
  void tick(Clock::time_point now) {
    std::int64_t pending = 0, admitted = 0;
    for (auto* peer : std::vector<Peer*>(peers_.begin(), peers_.end())) {
      Peer& p = *peer;
      if (p.closing) {
        if (now - p.closing_since > options_.handshake_timeout) lose(p, {});
        continue;
      }
      if (!p.admitted && now - p.accepted >= policy_.ticket_wait) {
        if (log_ && unadmitted_dropped_++ % 1000 == 0)
          log_("dropped a WebSocket peer that presented no ticket in time (" + std::to_string(unadmitted_dropped_) +
               " so far)");
        lose(p, "NoTicketInTime");
        continue;
      }
      if (!p.open) {
        ++pending;
        continue;
      }
      const auto timeout = p.core_id != 0 ? std::chrono::milliseconds(core_.disconnect_timeout_ms(p.core_id))
                                          : policy_.ticket_wait;
      if (now - p.last_heard > timeout) {
        lose(p, "Silent");
        continue;
      }
      if (!p.writing && now - p.last_sent >= options_.heartbeat) queue(p, std::string(), std::nullopt);
      ++(p.admitted ? admitted : pending);
    }
    if (counts_) counts_->peers(pending, admitted);
  }

  // Every peer hears `goodbye` (those with a core connection) and is closed; no upgrade is taken
  // from now on.
  void say_goodbye(const ToClient& goodbye) {
    goodbyes_sent_ = true;
    for (auto* peer : std::vector<Peer*>(peers_.begin(), peers_.end())) {
      Peer& p = *peer;
      if (p.core_id != 0) {
        const auto id = p.core_id;
        send(p, goodbye);
        core_.close(id);
        p.core_id = 0;
      }
      if (p.open) {
        p.close_after_flush = true;
        write_next(p);
      } else {
        lose(p, {});
      }
    }
  }
  std::size_t connections() const { return peers_.size(); }

 private:
  using Socket = boost::asio::ip::tcp::socket;
  using Stream = boost::beast::websocket::stream<Socket>;

  struct Outgoing {
    std::string bytes;
    std::optional<std::uint64_t> stream_key;
  };
  struct Peer {
    explicit Peer(Socket socket) : ws(std::move(socket)) {}
    Stream ws;
    boost::beast::flat_buffer in;
    std::deque<Outgoing> out;  // the front is being written while `writing`
    std::size_t out_bytes = 0;
    std::string address;
    Clock::time_point accepted, last_heard, last_sent, closing_since, frames_at;
    double frame_tokens = 0;
    std::uint64_t core_id = 0;
    bool open = false, admitted = false, writing = false, close_after_flush = false, closing = false, gone = false;
    std::shared_ptr<Peer> self;  // the peer's own hold while it is in peers_
  };

  void refused(std::string_view reason) {
    if (counts_ && !reason.empty()) counts_->refused(reason);
  }

  // Answers an upgrade it does not take with a plain HTTP error, then closes.
  void refuse_upgrade(Socket socket, int status, std::string_view reason) {
    refused(reason);
    auto held = std::make_shared<std::pair<Socket, std::string>>(std::move(socket), std::string());
    held->second = "HTTP/1.1 " + std::to_string(status) + (status == 429 ? " Too Many Requests" : " Service Unavailable") +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    boost::asio::async_write(held->first, boost::asio::buffer(held->second),
                             [held](boost::system::error_code, std::size_t) {
                               boost::system::error_code ignored;
                               held->first.shutdown(Socket::shutdown_both, ignored);
                               held->first.close(ignored);
                             });
  }

  void adopt(WebSocketUpgrade upgrade) {
    boost::system::error_code ec;
    Socket socket(io_);
    socket.assign(upgrade.v6 ? boost::asio::ip::tcp::v6() : boost::asio::ip::tcp::v4(), upgrade.socket.release(), ec);
    if (ec) return;
    // The kernel's share of a slow reader's backlog stays small too: past it, the queue counts.
    socket.set_option(boost::asio::socket_base::send_buffer_size(static_cast<int>(options_.socket_send_bytes)), ec);
    socket.set_option(boost::asio::ip::tcp::no_delay(true), ec);
    if (goodbyes_sent_ || draining_.load()) {
      refuse_upgrade(std::move(socket), 503, "ShuttingDown");
      return;
    }
    auto& pending = unadmitted_[upgrade.client_address];
    if (pending >= policy_.max_unadmitted_per_address) {
      refuse_upgrade(std::move(socket), 429, "TooManyPendingFromAddress");
      return;
    }
    ++pending;
    auto peer = std::make_shared<Peer>(std::move(socket));
    Peer& p = *peer;
    p.self = peer;
    p.address = std::move(upgrade.client_address);
    p.accepted = upgrade.accepted;
    p.frames_at = Clock::now();
    p.frame_tokens = options_.max_frames_per_second;
    peers_.insert(&p);
    namespace websocket = boost::beast::websocket;
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = options_.handshake_timeout;
    timeouts.idle_timeout = websocket::stream_base::none();  // liveness is the heartbeat's, in tick()
    timeouts.keep_alive_pings = false;
    p.ws.set_option(timeouts);
    p.ws.read_message_max(policy_.max_message_bytes);
    p.ws.binary(true);
    p.ws.auto_fragment(false);
    p.ws.async_accept(upgrade.request, [this, peer](boost::system::error_code error) {
      if (peer->gone) return;
      if (error) {
        lose(*peer, "BadUpgrade");
        return;
      }
      Peer& q = *peer;
      q.open = true;
      q.last_heard = q.last_sent = Clock::now();
      auto sink = [this, &q](const ToClient& m) { send(q, m); };
      // A room core redirects WebSocket connections to the other shard's WebSocket endpoint.
      if constexpr (requires { core_.open(sink, true, true); }) q.core_id = core_.open(sink, true, true);
      else q.core_id = core_.open(sink, true);
      read(peer);
    });
  }

  void read(const std::shared_ptr<Peer>& peer) {
    peer->ws.async_read(peer->in, [this, peer](boost::system::error_code error, std::size_t) { on_read(*peer, error); });
  }

  void on_read(Peer& p, boost::system::error_code error) {
    if (p.gone) return;
    if (error) {
      lose(p, error == boost::beast::websocket::error::message_too_big ? "MessageTooLarge" : std::string_view{});
      return;
    }
    if (!p.ws.got_binary()) {
      lose(p, "TextMessage");
      return;
    }
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - p.frames_at).count();
    p.frames_at = now;
    p.frame_tokens = std::min(options_.max_frames_per_second, p.frame_tokens + elapsed * options_.max_frames_per_second);
    if (p.frame_tokens < 1) {
      lose(p, "TooManyFrames");
      return;
    }
    p.frame_tokens -= 1;
    p.last_heard = now;
    if (p.in.size() > 0 && p.core_id != 0) {
      const auto data = p.in.cdata();
      deliver(p, std::string_view(static_cast<const char*>(data.data()), data.size()));
    }
    p.in.consume(p.in.size());
    if (!p.gone && !p.closing) read(p.self);
  }

  // What the ENet host does with a packet: the same counts, refusals and core call.
  void deliver(Peer& p, std::string_view bytes) {
    auto request = Protocol::decode_request(bytes);
    if (counts_) counts_->message_in();
    std::optional<ToClient> refusal;
    if (request && draining_.load()) refusal = Protocol::refusal_while_draining(request.value());
    if (refusal) {
      send(p, *refusal, "ShuttingDown");
    } else if (request) {
      core_.receive(p.core_id, request.value());
    } else {
      ++malformed_;
      if (log_ && malformed_ % 1000 == 1) log_("unreadable request over WebSocket: " + request.error());
      if (auto answer = Protocol::answer_to_malformed(request.error())) {
        send(p, *answer);
      } else {
        refused("MalformedMessage");
      }
    }
  }

  // The core's sink: synchronous, from inside the core's calls, so it never calls the core.
  void send(Peer& p, const ToClient& message, std::string_view refusal_reason = {}) {
    if (p.gone || stopping_) return;
    if (counts_) counts_->reply(message, refusal_reason);
    if (Protocol::admits(message) && !p.admitted) {
      p.admitted = true;
      unpend(p.address);
    }
    // The core has forgotten the connection: the last word goes out, then the close.
    if (Protocol::ends_connection(message)) {
      p.core_id = 0;
      p.close_after_flush = true;
    }
    queue(p, Protocol::encode_reply(message),
          Protocol::unreliable(message) ? stream_key_of<Protocol>(message) : std::nullopt);
  }

  void queue(Peer& p, std::string bytes, std::optional<std::uint64_t> key) {
    if (key) {
      // Newest wins: a record of the same stream that is still waiting (not being written) is replaced.
      const auto first = p.out.begin() + (p.writing ? 1 : 0);
      const auto same = std::find_if(first, p.out.end(), [&](const Outgoing& o) { return o.stream_key == key; });
      if (same != p.out.end()) {
        p.out_bytes = p.out_bytes - same->bytes.size() + bytes.size();
        same->bytes = std::move(bytes);
        return;
      }
    }
    p.out_bytes += bytes.size();
    p.out.push_back(Outgoing{std::move(bytes), key});
    if (p.out_bytes > options_.max_queued_bytes) {
      // Closed once the core's call is over (this may be inside one).
      if (!p.closing) {
        p.closing = true;
        p.closing_since = Clock::now();
        boost::asio::post(io_, [this, peer = p.self] {
          if (!peer->gone) lose(*peer, "SlowReader");
        });
      }
      return;
    }
    write_next(p);
  }

  void write_next(Peer& p) {
    if (p.gone || p.writing || !p.open) return;
    if (p.out.empty()) {
      if (p.close_after_flush && !p.closing) close_gracefully(p);
      return;
    }
    p.writing = true;
    p.last_sent = Clock::now();
    p.ws.async_write(boost::asio::buffer(p.out.front().bytes),
                     [this, peer = p.self](boost::system::error_code error, std::size_t) {
                       Peer& q = *peer;
                       if (q.gone) return;
                       q.writing = false;
                       q.out_bytes -= q.out.front().bytes.size();
                       q.out.pop_front();
                       if (error) {
                         lose(q, {});
                         return;
                       }
                       write_next(q);
                     });
  }

  void close_gracefully(Peer& p) {
    p.closing = true;
    p.closing_since = Clock::now();
    p.ws.async_close(boost::beast::websocket::close_code::going_away,
                     [this, peer = p.self](boost::system::error_code) {
                       if (!peer->gone) lose(*peer, {});
                     });
  }

  // Forgets the peer: the core's connection closes, the socket closes, pending handlers find it gone.
  void lose(Peer& p, std::string_view reason) {
    if (p.gone) return;
    p.gone = true;
    refused(reason);
    if (p.core_id != 0) {
      const auto id = p.core_id;
      p.core_id = 0;
      core_.close(id);
    }
    if (!p.admitted) unpend(p.address);
    boost::system::error_code ignored;
    p.ws.next_layer().shutdown(Socket::shutdown_both, ignored);
    p.ws.next_layer().close(ignored);
    peers_.erase(&p);
    // The handlers still pending hold the peer; it goes with the last of them.
    boost::asio::post(io_, [held = std::move(p.self)] {});
  }

  void unpend(const std::string& address) {
    const auto it = unadmitted_.find(address);
    if (it != unadmitted_.end() && --it->second == 0) unadmitted_.erase(it);
  }

  Core& core_;
  Log log_;
  AdmissionPolicy policy_;
  WebSocketOptions options_;
  const std::atomic<bool>& draining_;
  ServiceCounts<Protocol>* counts_;
  boost::asio::io_context io_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  bool stopping_ = false;  // in the destructor: the core's last words go nowhere
  bool goodbyes_sent_ = false;
  std::unordered_set<Peer*> peers_;
  std::unordered_map<std::string, std::size_t> unadmitted_;  // connections without a ticket, by address
  std::uint64_t malformed_ = 0;
  std::uint64_t unadmitted_dropped_ = 0;
};

}  // namespace duelrun::server
