// The counts one transport of a service shard keeps: messages in and out, refusals by reason,
// peers by state, and (for a core that has them, from one transport only) its rooms. Every series
// carries the shard's labels and then transport="enet" or "websocket". Made once at start-up;
// every call is on the shard's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "server/metrics/metrics.h"

namespace duelrun::server {

template <class Protocol>
class ServiceCounts {
 public:
  using Core = typename Protocol::Core;

  ServiceCounts(metrics::Registry& registry, const metrics::Labels& labels, std::string transport, bool publish_rooms)
      : registry_(registry),
        labels_(labels),
        transport_(std::move(transport)),
        prefix_(Protocol::kMetricPrefix),
        in_(registry.counter(prefix_ + "_messages_total", "Messages, by direction", with("direction", "in"))),
        out_(registry.counter(prefix_ + "_messages_total", "Messages, by direction", with("direction", "out"))),
        pending_(registry.gauge(prefix_ + "_peers", kPeersHelp, with("state", "pending"))),
        admitted_(registry.gauge(prefix_ + "_peers", kPeersHelp, with("state", "admitted"))) {
    if constexpr (requires(const Core& c) { c.stats().rooms; }) {
      if (publish_rooms) rooms_ = &registry.gauge(prefix_ + "_rooms", "Rooms open", labels_);
    }
  }
  void message_in() { in_.add(); }
  void message_out() { out_.add(); }
  // One reply sent, and what it refuses: `refusal_reason` when the host knows better than the
  // message says, else the message's own refusal, if any.
  void reply(const typename Protocol::ToClient& message, std::string_view refusal_reason = {}) {
    message_out();
    if (!refusal_reason.empty()) {
      refused(refusal_reason);
    } else if (const auto reason = Protocol::refusal(message)) {
      refused(*reason);
    }
  }
  void refused(std::string_view reason) {
    auto it = refusals_.find(reason);
    if (it == refusals_.end()) {
      auto& counter = registry_.counter(prefix_ + "_refusals_total", "Requests and peers refused, by reason",
                                        with("reason", std::string(reason)));
      it = refusals_.emplace(std::string(reason), &counter).first;
    }
    it->second->add();
  }
  void peers(std::int64_t pending, std::int64_t admitted) {
    pending_.set(pending);
    admitted_.set(admitted);
  }
  void rooms(const Core& core) {
    if constexpr (requires(const Core& c) { c.stats().rooms; }) {
      if (rooms_ != nullptr) rooms_->set(static_cast<std::int64_t>(core.stats().rooms));
    }
  }

 private:
  static constexpr const char* kPeersHelp = "Peers, by state: pending have not presented a valid ticket yet";
  metrics::Labels with(std::string name, std::string value) const {
    metrics::Labels out = labels_;
    out.emplace_back(std::move(name), std::move(value));
    out.emplace_back("transport", transport_);
    return out;
  }
  metrics::Registry& registry_;
  metrics::Labels labels_;
  std::string transport_;
  std::string prefix_;
  metrics::Counter& in_;
  metrics::Counter& out_;
  metrics::Gauge& pending_;
  metrics::Gauge& admitted_;
  metrics::Gauge* rooms_ = nullptr;
  std::map<std::string, metrics::Counter*, std::less<>> refusals_;
};

}  // namespace duelrun::server
