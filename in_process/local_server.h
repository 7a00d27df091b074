// A service core in process, and links to it with a simulated one-way delay or a cut per client.
// Deterministic: everything moves only when someone pumps, in the order of (due time, send order).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <tuple>
#include <variant>
#include <vector>

#include "platform/link/message_link.h"
#include "protocol/clock.h"

namespace duelrun::room {

// Conditions of one client's link, in both directions.
struct LinkConditions {
  std::int64_t delay_ms = 0;  // one way
  // While cut, reliable messages wait (as a real network would resend them) and streams are lost;
  // if the cut outlasts a disconnect time-out, that side gives the connection up.
  bool cut = false;
};

// Protocol: RoomProtocol or chat::ChatProtocol; Core: the service core that speaks it.
template <class Protocol, class Core>
class LocalServer {
 public:
  using ToServer = typename Protocol::ToServer;
  using ToClient = typename Protocol::ToClient;
  using Link = link::MessageLink<ToServer, ToClient>;

  // `core` and `clock` must outlive the server and every client using it; `clock` is the core's.
  LocalServer(Core& core, const SharedClock& clock) : core_(core), clock_(clock) {}

  // A new connection; the conditions are shared with whoever keeps the pointer (the client).
  std::unique_ptr<Link> open_link(std::shared_ptr<LinkConditions> conditions) {
    auto channel = std::make_shared<Channel>();
    channel->conditions = std::move(conditions);
    std::weak_ptr<Channel> weak = channel;
    const auto* clock = &clock_;
    channel->connection = core_.open(
        [weak, clock](const ToClient& message) {
          const auto c = weak.lock();
          if (!c) return;
          if (Protocol::ends_connection(message)) c->server_open = false;
          if (!c->client_open) return;
          if (c->conditions->cut && Protocol::unreliable(message)) return;
          const auto due = std::max(clock->now_ms() + c->conditions->delay_ms, c->last_due_to_client);
          c->last_due_to_client = due;
          c->to_client.push_back({due, message});
        },
        true);
    channels_.push_back(channel);
    return std::make_unique<ChannelLink>(*this, channel);
  }

  // Hands the core every client message now due, then lets it run its time-outs.
  void pump() {
    const auto now = clock_.now_ms();
    for (;;) {
      Channel* next = nullptr;  // the earliest due message among the links that may move
      for (const auto& c : channels_) {
        auto& queue = c->to_server;
        while (!queue.empty() && c->conditions->cut && Protocol::unreliable(queue.front().message) &&
               queue.front().due <= now) {
          queue.pop_front();
        }
        if (queue.empty() || queue.front().due > now || c->conditions->cut) continue;
        if (next == nullptr || std::tie(queue.front().due, queue.front().sequence) <
                                   std::tie(next->to_server.front().due, next->to_server.front().sequence)) {
          next = c.get();
        }
      }
      if (next == nullptr) break;
      auto entry = std::move(next->to_server.front());
      next->to_server.pop_front();
      const bool goodbye = Protocol::is_goodbye(entry.message);
      if (next->server_open) core_.receive(next->connection, entry.message);
      if (goodbye) next->server_open = false;
    }
    core_.tick();
    // A link both sides have let go of, with nothing left in flight, is forgotten.
    channels_.erase(std::remove_if(channels_.begin(), channels_.end(),
                                   [](const std::shared_ptr<Channel>& c) {
                                     return !c->client_open && c->to_server.empty();
                                   }),
                    channels_.end());
  }

  Core& core() { return core_; }
  const SharedClock& clock() const { return clock_; }

 private:
  struct Channel {
    struct Outgoing { std::int64_t due; std::uint64_t sequence; ToServer message; };
    struct Incoming { std::int64_t due; ToClient message; };
    std::shared_ptr<LinkConditions> conditions;
    std::uint64_t connection = 0;
    bool server_open = true;  // the core still knows the connection
    bool client_open = true;  // the client still holds the link
    std::deque<Outgoing> to_server;
    std::deque<Incoming> to_client;
    std::int64_t last_due_to_server = 0;
    std::int64_t last_due_to_client = 0;
  };

  class ChannelLink final : public Link {
   public:
    ChannelLink(LocalServer& server, std::shared_ptr<Channel> channel) : server_(server), channel_(std::move(channel)) {}
    ~ChannelLink() override { close(); }

    void send(const ToServer& message) override {
      if (!channel_->client_open) return;
      if (channel_->conditions->cut && Protocol::unreliable(message)) return;
      const auto due = std::max(server_.clock_.now_ms() + channel_->conditions->delay_ms, channel_->last_due_to_server);
      channel_->last_due_to_server = due;
      channel_->to_server.push_back({due, server_.next_sequence_++, message});
    }
    void flush() override {}
    void receive(std::vector<ToClient>& out) override {
      server_.pump();
      auto& queue = channel_->to_client;
      const auto now = server_.clock_.now_ms();
      while (!queue.empty() && queue.front().due <= now) {
        if (channel_->conditions->cut) {
          // Lost streams make way for whatever follows; a reliable message waits for the cut to end.
          if (!Protocol::unreliable(queue.front().message)) break;
          queue.pop_front();
          continue;
        }
        out.push_back(std::move(queue.front().message));
        queue.pop_front();
      }
    }
    typename Link::Status status() const override { return Link::Status::Open; }
    void set_timeout(std::int32_t) override {}
    void close() override {
      // What was sent still travels (a goodbye must reach the core); nothing comes back any more.
      channel_->client_open = false;
      channel_->to_client.clear();
    }

   private:
    LocalServer& server_;
    std::shared_ptr<Channel> channel_;
  };

  Core& core_;
  const SharedClock& clock_;
  std::vector<std::shared_ptr<Channel>> channels_;
  std::uint64_t next_sequence_ = 1;
};

}  // namespace duelrun::room
