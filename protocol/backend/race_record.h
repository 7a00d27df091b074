// What the room service saw of one race room: who raced (from their session tickets), the
// finish calls it relayed, in relay order, and each racer's last health and score. The back-end
// pays race results only against these records, never against a phone's own account of a race.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace duelrun::backend {

struct RaceRecord {
  struct Racer {
    std::string player_id;                // from the racer's ticket
    std::optional<std::int64_t> health;   // the last health the racer announced
    std::optional<std::int64_t> score;    // the racer's score property when the record was made
  };
  struct FinishCall {
    std::string sender_id;  // the player whose phone sent it
    std::string winner_id;  // whom it named; not necessarily a racer
    std::int64_t relayed_ms = 0;
  };

  std::string instance_id;  // issued by the room service; room names repeat, this does not
  std::string room_name;    // what the phones report as the match id
  std::int64_t created_ms = 0;
  std::vector<Racer> racers;             // everyone who joined the room, in joining order
  std::vector<FinishCall> finish_calls;  // never empty in a stored record

  // The first finish call relayed decides the race: both phones act on it.
  const std::string& winner_id() const { return finish_calls.front().winner_id; }
  std::int64_t finished_ms() const { return finish_calls.front().relayed_ms; }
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
