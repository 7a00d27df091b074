// A RoomClient that reaches a LocalRoomServer in the same process: tests, the headless harness and
// the embedded default. Its link can be delayed or cut per client (the harness's "net" commands).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "in_process/local_room_server.h"
#include "platform/room/room_client_session.h"

namespace duelrun::room {

class InProcessRoomClient final : public RoomClientSession {
 public:
  // Finds the local server of a shard by the address a redirect names; null: nothing there.
  using ShardFinder = std::function<LocalRoomServer*(const std::string& address)>;

  // `server` (and every server `shards` finds) must outlive the client. Several clients (several
  // phones) share one server. Without `shards` a redirect leads nowhere.
  explicit InProcessRoomClient(LocalRoomServer& server, ShardFinder shards = {});

  // Takes effect for messages sent from now on (a cut also holds those already under way).
  void set_delay_ms(std::int64_t one_way_ms) { conditions_->delay_ms = one_way_ms; }
  void set_cut(bool cut) { conditions_->cut = cut; }
  const LinkConditions& link_conditions() const { return *conditions_; }

 private:
  std::shared_ptr<LinkConditions> conditions_;
};

}  // namespace duelrun::room
