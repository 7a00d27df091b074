// A race as two honest phones play it through the room service, reduced to what the service's
// race record follows: the start handshake in its order, a track tile laid by the master, a
// runner made by each phone and streamed forward at a runner's pace, and the keep-alive both
// ways. A test drives time: `step` pumps both clients and lets some time pass (a manual clock, or
// a short sleep against a real daemon). A test that plays a cheater changes what it needs to.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/room/room_client.h"
#include "protocol/room/race_calls.h"

namespace duelrun::room::testing {

class RaceScript {
 public:
  struct Runner {
    RoomClient* client = nullptr;
    ViewId view = 0;
    double speed = 15.25;  // units a second, a runner's starting speed
    double z = race_calls::kRunnerSpawnZ;
    bool running = false;
    bool keep_alive = true;  // sends "Reciver" every period
    bool streams = true;     // its phone streams the runner
  };

  RaceScript(RoomClient& master, RoomClient& other, std::function<void()> step, std::function<std::int64_t()> now_ms)
      : step_(std::move(step)), now_ms_(std::move(now_ms)) {
    master_.client = &master;
    other_.client = &other;
  }

  Runner& master() { return master_; }
  Runner& other() { return other_; }

  // The handshake, the master's first tile and both runners; both start running at its end.
  void start() {
    namespace calls = race_calls;
    auto& m = *master_.client;
    auto& o = *other_.client;
    m.rpc(calls::kViewId, calls::kLoadClientSideGame, {}, RpcTarget::Others);
    settle();
    o.rpc(calls::kViewId, calls::kRespondServertoLoadEnvironment, {}, RpcTarget::MasterClient);
    settle();
    m.instantiate("Sets/S1", {0, 0, 0}, {0, 0, 0, 1});
    spawn(master_);
    m.rpc(calls::kViewId, calls::kCallclienttoloadenvironment, {}, RpcTarget::Others);
    settle();
    spawn(other_);
    o.rpc(calls::kViewId, calls::kCallservertostart, {}, RpcTarget::MasterClient);
    settle();
    master_.running = other_.running = true;
  }

  // Runs for `ms` of the test's clock, moving the running runners and sending keep-alives.
  void run_for(std::int64_t ms) {
    const std::int64_t until = now_ms_() + ms;
    while (now_ms_() < until) tick();
  }
  // Runs until both runners are past `z`; false if that took more than `give_up_ms`.
  bool run_past(double z, std::int64_t give_up_ms = 30000) {
    const std::int64_t give_up = now_ms_() + give_up_ms;
    while (master_.z <= z || other_.z <= z) {
      if (now_ms_() > give_up) return false;
      tick();
    }
    return true;
  }

  // The phone of `runner` sends the finish call naming `winner_id`.
  void finish(Runner& runner, const std::string& winner_id) {
    runner.client->rpc(race_calls::kViewId, race_calls::kFG, {Value(winner_id)}, RpcTarget::AllBufferedViaServer);
    settle();
  }

 private:
  void spawn(Runner& r) {
    const bool is_master = &r == &master_;
    r.view = r.client->instantiate("Players/P1", {is_master ? -2.66f : 2.66f, 0.5f, race_calls::kRunnerSpawnZ},
                                   {0, 0, 0, 1});
    r.client->set_serialization_rate(20);
    if (!r.streams) return;
    Runner* self = &r;
    r.client->observe(r.view, [self]() -> Array {
      const float step = static_cast<float>(self->speed * 0.02);
      return {Array{Value(0.0f), Value(0.0f), Value(static_cast<float>(self->z))}, Array{Value(0.0f), Value(0.0f),
              Value(0.0f), Value(1.0f)}, Value(step), Value(false), Value(true)};
    });
  }
  void settle() {
    const std::int64_t until = now_ms_() + 100;
    while (now_ms_() < until) tick();
  }
  void tick() {
    const std::int64_t now = now_ms_();
    const double dt = last_ms_ == 0 ? 0 : static_cast<double>(now - last_ms_) / 1000.0;
    last_ms_ = now;
    for (Runner* r : {&master_, &other_}) {
      if (r->running) r->z += r->speed * dt;
    }
    if (now - last_keep_alive_ms_ >= race_calls::kKeepAlivePeriodMs) {
      last_keep_alive_ms_ = now;
      for (Runner* r : {&master_, &other_}) {
        if (r->keep_alive) r->client->rpc(race_calls::kViewId, race_calls::kReciver, {}, RpcTarget::Others);
      }
    }
    step_();
  }

  Runner master_, other_;
  std::function<void()> step_;
  std::function<std::int64_t()> now_ms_;
  std::int64_t last_ms_ = 0;
  std::int64_t last_keep_alive_ms_ = 0;
};

}  // namespace duelrun::room::testing
