// Keeps the room service's record of every room that becomes a race: the players who entered
// it (from their tickets), the finish calls relayed in it, in relay order, each racer's last
// announced health and score property, and the verdicts the room service reaches itself:
//  - whether the room saw a race: the start handshake relayed in its order, the master's track
//    laid through the room, and a runner spawned and streamed by every racer;
//  - whether each finish is confirmed: a call naming the sender's opponent concedes; one naming
//    its sender only counts when the room had relayed no keep-alive from the opponent for
//    kSelfWinSilenceMs (up to the call, or up to a keep-alive just before it), or the opponent's
//    connection was gone;
//  - how each racer's runner moved: the furthest z it streamed (past the report line or not), and
//    whether it ever got further ahead than the top speed allows, with kSpeedSlack for what honest
//    phones do (the master's remote-start jump, bursts of records after a stall or a rejoin).
// The core feeds it; it hands each change of a finished race's record to a RaceRecordSink
// before the call that changed it is relayed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/backend/race_record.h"
#include "server/room/room.h"

namespace duelrun::room {

// What the recorder saw across all rooms, for whoever sizes its allowances.
struct RaceRecorderStats {
  double most_lead = 0;  // the most any runner got ahead of the top speed's allowance, in units
  // The shortest keep-alive silence of an opponent before a self-declared win; -1 before any.
  std::int64_t shortest_self_win_silence_ms = -1;
  std::uint64_t runners_too_fast = 0;
  std::uint64_t unconfirmed_finishes = 0;
};

class RaceRecorder {
 public:
  // A record keeps this many players and finish calls; more change nothing, so that a flood of
  // calls costs neither memory nor writes.
  static constexpr std::size_t kMaxRacers = 8;
  static constexpr std::size_t kMaxFinishCalls = 16;
  // A phone counts its opponent lost after 3 s without a keep-alive, counted in 0.25 s periods
  // from the first period after the last one arrived, so never less than 2.75 s after the room
  // relayed it. Half a second below the 3 s leaves room for frame and send pacing.
  static constexpr std::int64_t kSelfWinSilenceMs = 2500;
  // The opponent's keep-alive may have come back in the meantime: its phone's calls wait through a
  // cut and arrive together, and the sender's phone still runs a connectivity probe (up to 4 s)
  // before it names itself. A silence that long that ended at most this long before the call
  // confirms it too.
  static constexpr std::int64_t kSilenceCrossingMs = 5000;
  // How far a runner may get ahead of the top speed's allowance on the room's clock, in units.
  // Honest bot races (0 to 500 ms of latency, drops and rejoins) measured at most 17.6 (the
  // master's remote start jumps speed x lag ahead; latency that falls brings records closer
  // together than they were sent); this is more than twice that.
  static constexpr double kSpeedSlack = 40;
  // Records that arrive closer together than their sequence numbers were written (a burst after
  // a stall, or latency that falls) may spend the time that the records before them arrived
  // late by, up to this much: the longest stall that does not end the race by the keep-alive,
  // and a margin.
  static constexpr std::int64_t kStallAllowanceMs = 3500;
  // Records relayed this long after the first finish still move a runner past the report line:
  // the winner's phone is past it when the finish reaches it, its stream says so a round trip
  // later. After it the record changes no more.
  static constexpr std::int64_t kLineGraceMs = 3000;

  explicit RaceRecorder(backend::RaceRecordSink& sink) : sink_(sink) {}

  // A player entered the room (created: it is new), rejoined it, or changed its nickname there.
  void entered(const Room& room, const Member& member, bool created, std::int64_t now_ms);
  // The player's connection left the room (inactive or removed).
  void left(const Room& room, const std::string& user_id);
  // Before the call is relayed to anyone.
  void relaying(const Room& room, const std::string& sender_id, const to_client::RemoteCall& call);
  // A networked object the room accepted, and a stream record it relays.
  void instantiated(const Room& room, const std::string& sender_id, const NetworkedObject& object, std::int64_t now_ms);
  void streamed(const Room& room, const std::string& sender_id, ViewId view_id, std::uint32_t sequence,
                const Array& values, std::int64_t now_ms);
  void gone(const Room& room);

  std::size_t tracked_rooms() const { return rooms_.size(); }
  const RaceRecorderStats& stats() const { return stats_; }

 private:
  struct Runner {
    std::size_t racer = 0;
    double z = 0;
    std::int64_t at_ms = 0;
    double lead = 0;  // how far ahead of the top speed's allowance it is now
    bool streamed = false;
    std::uint32_t sequence = 0;     // of the last record
    std::int64_t stall_ms = 0;      // time the records arrived late by, not yet spent
  };
  struct Tracked {
    backend::RaceRecord record;
    std::vector<std::string> nicknames;        // by racer: the key of its score property
    std::vector<std::int64_t> last_keep_alive;  // by racer: when the room last relayed its "Reciver"
    std::vector<std::int64_t> silence_ended;    // by racer: the "Reciver" that ended its last long silence
    std::vector<bool> present;                  // by racer: its connection is in the room
    int handshake = 0;  // steps of the start handshake relayed in order; -1 once one came out of it
    std::size_t tiles = 0;                      // track tiles the master laid through the room
    std::map<ViewId, Runner> runners;
    bool finished = false;
  };

  Tracked* find(const Room& room);
  static int racer_index(const Tracked& t, std::string_view user_id);
  void finish(Tracked& t, const Room& room, const std::string& sender_id, const std::string& winner, std::int64_t at_ms);
  static bool raced(const Tracked& t);

  backend::RaceRecordSink& sink_;
  std::map<std::uint64_t, Tracked> rooms_;  // by the room's creation order
  RaceRecorderStats stats_;
};

}  // namespace duelrun::room
