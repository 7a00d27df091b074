// What the room service saw of one race room: who raced (from their session tickets), the
// finish calls it relayed, in relay order, each racer's last health and score, and the room
// service's own verdicts: whether the room saw a race at all, which finishes it can confirm, and
// how each racer's streamed runner moved. The back-end pays race results only against these
// records, never against a phone's own account of a race. A record stays small however long the
// race: at most a few racers and finish calls, and a fixed summary of each runner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duelrun::backend {

struct RaceRecord {
  struct Racer {
    std::string player_id;                // from the racer's ticket
    std::optional<std::int64_t> health;   // the last health the racer announced
    std::optional<std::int64_t> score;    // the racer's score property when the record was made
    // The racer's runner as the room relayed its stream.
    bool spawned = false;              // the racer created a runner through the room
    std::uint32_t stream_records = 0;  // stream records of it relayed (counting stops at 2^31)
    double furthest_z = 0;             // the furthest z it streamed
    bool past_line = false;            // furthest_z passed the line between a race and an abandon
    // The most the runner ever got ahead of what the top speed allows on the room's clock, in
    // units; beyond the record's allowance the runner is impossible.
    double lead = 0;
    bool too_fast = false;
  };
  // Whether the room can confirm what a finish call says.
  enum class Confirmation : std::uint8_t {
    None,        // a self-declared win while the opponent still sent its keep-alive, or naming no racer
    Conceded,    // the sender named its opponent
    Silent,      // the sender named itself after the opponent's keep-alive had been silent long enough
    Gone,        // the sender named itself after the opponent's connection was gone
  };
  struct FinishCall {
    std::string sender_id;  // the player whose phone sent it
    std::string winner_id;  // whom it named; not necessarily a racer
    std::int64_t relayed_ms = 0;
    Confirmation confirmation = Confirmation::None;
  };

  std::string instance_id;  // issued by the room service; room names repeat, this does not
  std::string room_name;    // what the phones report as the match id
  std::int64_t created_ms = 0;
  // The room relayed the start handshake in its order, the master laid the track through the
  // room, and every racer spawned a runner and streamed it.
  bool raced = false;
  std::vector<Racer> racers;             // everyone who joined the room, in joining order
  std::vector<FinishCall> finish_calls;  // never empty in a stored record

  // The first finish call relayed decides the race: both phones act on it.
  const std::string& winner_id() const { return finish_calls.front().winner_id; }
  std::int64_t finished_ms() const { return finish_calls.front().relayed_ms; }
  const Racer* racer(std::string_view player_id) const {
    for (const auto& r : racers) {
      if (r.player_id == player_id) return &r;
    }
    return nullptr;
  }
};

// Where the room service puts its records. Called on the room service's own thread each time a
// record changes, before the call that changed it reaches any phone, so that a phone never
// reports a race whose record is not yet stored. Implementations must not throw.
class RaceRecordSink {
 public:
  virtual ~RaceRecordSink() = default;
  virtual void record_race(const RaceRecord& record) = 0;
};

}  // namespace duelrun::backend
