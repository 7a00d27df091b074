// A MessageLink to a service whose address is asked for each time a connection starts: the
// link reads as Connecting until the answer comes, then opens the real link there and hands it
// what was sent meanwhile. No address reads as Lost, like a connection that could not be made.
// Used by the ENet room and chat clients when a back-end names the services' addresses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/link/message_link.h"

namespace duelrun::link {

// Where a service is: its ENet host and port, and its WebSocket URL (ws:// or wss://; empty when
// it names none).
struct ServiceAddress {
  std::string host;
  int port = 0;
  std::string url;
};

// Asks where the service is. The answer (nothing: it cannot be reached) goes to the callback
// later, on the thread that pumps the client, never inside the call itself.
using ServiceLocator = std::function<void(std::function<void(std::optional<ServiceAddress>)>)>;

template <class ToServer, class ToClient>
class LocatedLink final : public MessageLink<ToServer, ToClient> {
 public:
  using Base = MessageLink<ToServer, ToClient>;
  using Status = typename Base::Status;
  // Opens the real link to the address found, with the client's disconnect time-out.
  using Opener = std::function<std::unique_ptr<Base>(const ServiceAddress&, std::int32_t timeout_ms)>;

  LocatedLink(const ServiceLocator& locate, Opener open, std::int32_t timeout_ms)
      : answer_(std::make_shared<Answer>()), open_(std::move(open)), timeout_ms_(timeout_ms) {
    // An answer for a link already gone finds nothing to fill.
    locate([weak = std::weak_ptr<Answer>(answer_)](std::optional<ServiceAddress> where) {
      if (const auto answer = weak.lock()) {
        answer->arrived = true;
        answer->where = std::move(where);
      }
    });
  }

  void send(const ToServer& message) override {
    if (opened()) inner_->send(message);
    else if (!closed_) waiting_.push_back(message);
  }
  void flush() override {
    if (opened()) inner_->flush();
  }
  void receive(std::vector<ToClient>& out) override {
    if (opened()) inner_->receive(out);
  }
  Status status() const override {
    if (inner_) return inner_->status();
    if (closed_ || (answer_->arrived && !answer_->where)) return Status::Lost;
    return Status::Connecting;
  }
  void set_timeout(std::int32_t ms) override {
    timeout_ms_ = ms;
    if (inner_) inner_->set_timeout(ms);
  }
  void close() override {
    if (inner_) inner_->close();
    closed_ = true;
    waiting_.clear();
  }

 private:
  struct Answer {
    bool arrived = false;
    std::optional<ServiceAddress> where;
  };

  // Opens the real link once the address is known; true while there is one.
  bool opened() {
    if (!inner_ && !closed_ && answer_->arrived && answer_->where) {
      inner_ = open_(*answer_->where, timeout_ms_);
      for (const auto& message : waiting_) inner_->send(message);
      waiting_.clear();
    }
    return inner_ != nullptr;
  }

  std::shared_ptr<Answer> answer_;
  Opener open_;
  std::int32_t timeout_ms_;
  std::unique_ptr<Base> inner_;
  std::vector<ToServer> waiting_;
  bool closed_ = false;
};

}  // namespace duelrun::link
