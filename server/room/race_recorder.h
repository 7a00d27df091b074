// Keeps the room service's record of every room that becomes a race: the players who entered
// it (from their tickets), the finish calls relayed in it, in relay order, and each racer's
// last announced health and score property. The core feeds it; it hands each change of a
// finished race's record to a RaceRecordSink before the call that changed it is relayed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/backend/race_record.h"
#include "server/room/room.h"

namespace duelrun::room {

class RaceRecorder {
 public:
  // A record keeps this many players and finish calls; more change nothing, so that a flood of
  // calls costs neither memory nor writes.
  static constexpr std::size_t kMaxRacers = 8;
  static constexpr std::size_t kMaxFinishCalls = 16;

  explicit RaceRecorder(backend::RaceRecordSink& sink) : sink_(sink) {}

  // A player entered the room (created: it is new), or changed its nickname there.
  void entered(const Room& room, const Member& member, bool created, std::int64_t now_ms);
  // Before the call is relayed to anyone.
  void relaying(const Room& room, const std::string& sender_id, const to_client::RemoteCall& call);
  void gone(const Room& room);

  std::size_t tracked_rooms() const { return rooms_.size(); }

 private:
  struct Tracked {
    backend::RaceRecord record;
    std::vector<std::string> nicknames;  // by racer: the key of its score property
  };

  backend::RaceRecordSink& sink_;
  std::map<std::uint64_t, Tracked> rooms_;  // by the room's creation order
};

}  // namespace duelrun::room
