/*
 * Follows each room from its first player to its end and judges the race run in it. Entries,
 * calls, spawned objects and stream records all update one Tracked entry, found by the room's
 * creation order, in which a player's index in the record's racers also indexes the vectors beside
 * it. The first accepted finish call freezes whether the room raced; each accepted one hands the
 * record to the sink. Stream records keep moving the runners for a short grace time afterwards and
 * cause a further write only when a verdict changes.
 */
#include "server/room/race_recorder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "protocol/room/race_calls.h"
#include "server/tickets/random_ids.h"

namespace duelrun::room {
namespace {

using Confirmation = backend::RaceRecord::Confirmation;

// The start handshake, in its order: each step's call and whether the master sends it.
struct HandshakeStep {
  std::string_view call;
  bool from_master;
};
// The order matters: Tracked::handshake is the index of the step expected next, and equals
// kHandshakeSteps once all have been relayed.
constexpr HandshakeStep kHandshake[] = {
    {race_calls::kLoadClientSideGame, true},
    {race_calls::kRespondServertoLoadEnvironment, false},
    {race_calls::kCallclienttoloadenvironment, true},
    {race_calls::kCallservertostart, false},
};
constexpr int kHandshakeSteps = static_cast<int>(std::size(kHandshake));

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::optional<double> number(const Value& v) {
  if (const auto* f = v.get_if<float>()) return *f;
  if (const auto* d = v.get_if<double>()) return *d;
  if (const auto* i = v.get_if<std::int64_t>()) return static_cast<double>(*i);
  return std::nullopt;
}

// The z of a runner's stream record, if the record has the runner stream's shape.
std::optional<double> streamed_z(const Array& values) {
  if (values.size() != race_calls::kRunnerStreamValues) return std::nullopt;
  const auto* position = values[race_calls::kRunnerStreamPosition].get_if<Array>();
  if (position == nullptr || position->size() != 3) return std::nullopt;
  const auto z = number((*position)[2]);
  // A NaN kept as the runner's z would turn the next lead into 0, since std::max(0.0, NaN) gives
  // 0.0, and an infinity would put the furthest z past the line for good.
  if (!z || !std::isfinite(*z)) return std::nullopt;
  return z;
}

}  // namespace

RaceRecorder::Tracked* RaceRecorder::find(const Room& room) {
  const auto it = rooms_.find(room.creation_order());
  return it == rooms_.end() ? nullptr : &it->second;
}

// The index stays valid for the room's life, as racers are appended and not removed; -1 means the
// user is not tracked.
int RaceRecorder::racer_index(const Tracked& t, std::string_view user_id) {
  const auto& racers = t.record.racers;
  for (std::size_t i = 0; i < racers.size(); ++i) {
    if (racers[i].player_id == user_id) return static_cast<int>(i);
  }
  return -1;
}

// Exactly two racers are required, so a third player entering before the finish makes this false.
// A broken handshake, held as -1, fails the first test too.
bool RaceRecorder::raced(const Tracked& t) {
  if (t.handshake != kHandshakeSteps || t.tiles == 0 || t.record.racers.size() != 2) return false;
  return std::all_of(t.record.racers.begin(), t.record.racers.end(), [](const backend::RaceRecord::Racer& r) {
    return r.spawned && r.stream_records > 0;
  });
}

void RaceRecorder::entered(const Room& room, const Member& member, bool created, std::int64_t now_ms) {
  auto it = rooms_.find(room.creation_order());
  // A new room replaces an entry left under the same creation order; a room first heard of later
  // still gets one.
  if (created || it == rooms_.end()) {
    Tracked fresh;
    // 64 random bits: unique across restarts of the service, unlike names or creation orders.
    fresh.record.instance_id = backend::to_hex(backend::random_bytes(8));
    fresh.record.room_name = room.name();
    fresh.record.created_ms = now_ms;
    it = rooms_.insert_or_assign(room.creation_order(), std::move(fresh)).first;
  }
  Tracked& t = it->second;
  const int known = racer_index(t, member.player.user_id);
  if (known >= 0) {
    const auto i = static_cast<std::size_t>(known);
    // A rejoin may bring another nickname, and finish() looks up the score under the current one.
    t.nicknames[i] = member.player.nickname;
    t.present[i] = true;  // a rejoin is no keep-alive: the opponent heard nothing meanwhile
    return;
  }
  // A player beyond the limit gets no index, so racer_index() answers -1 and its later calls and
  // objects are ignored.
  if (t.record.racers.size() >= kMaxRacers) return;
  // These pushes belong together: leaving one out would shift that vector against the racers'
  // indexes.
  t.record.racers.push_back({member.player.user_id, {}, {}});
  t.nicknames.push_back(member.player.nickname);
  // Silence is counted from the entry, so an opponent who entered at 10000 and sent no keep-alive
  // counts as silent from 12500.
  t.last_keep_alive.push_back(now_ms);
  // Far enough in the past to mean no long silence yet; half the minimum, because subtracting the
  // minimum itself from a time would overflow.
  t.silence_ended.push_back(std::numeric_limits<std::int64_t>::min() / 2);
  t.present.push_back(true);
}

void RaceRecorder::left(const Room& room, const std::string& user_id) {
  Tracked* t = find(room);
  if (t == nullptr) return;
  const int i = racer_index(*t, user_id);
  if (i >= 0) t->present[static_cast<std::size_t>(i)] = false;
}

void RaceRecorder::relaying(const Room& room, const std::string& sender_id, const to_client::RemoteCall& call) {
  if (call.view_id != race_calls::kViewId) return;
  Tracked* found = find(room);
  if (found == nullptr) return;
  Tracked& t = *found;
  const int sender = racer_index(t, sender_id);
  if (sender < 0) return;
  if (call.method == race_calls::kReciver) {
    const auto i = static_cast<std::size_t>(sender);
    // Must run before the time is overwritten. With keep-alives at 10000 and 13000 the gap is
    // 3000, so silence_ended becomes 13000; a self-declared win at 15000 sees only 2000 of silence
    // but is confirmed by the 2000 since that end.
    if (call.server_time_ms - t.last_keep_alive[i] >= kSelfWinSilenceMs) t.silence_ended[i] = call.server_time_ms;
    t.last_keep_alive[i] = call.server_time_ms;
    return;
  }
  const auto step = std::find_if(std::begin(kHandshake), std::end(kHandshake),
                                 [&](const HandshakeStep& h) { return call.method == h.call; });
  if (step != std::end(kHandshake)) {
    // A step out of its order, or from the wrong phone, and the room saw no start.
    const bool next = t.handshake >= 0 && t.handshake < kHandshakeSteps && step == &kHandshake[t.handshake] &&
                      (call.sender == room.master()) == step->from_master;
    // -1 is final, as the test above needs 0 or more. Repeating a step breaks the order as well:
    // at 2, the first call is not kHandshake[2].
    t.handshake = next ? t.handshake + 1 : -1;
    return;
  }
  if (call.args.empty()) return;
  if (call.method == race_calls::kGH) {
    if (const auto* health = call.args[0].get_if<std::int64_t>()) {
      t.record.racers[static_cast<std::size_t>(sender)].health = *health;
    }
    return;
  }
  if (call.method != race_calls::kFG) return;
  const auto* winner = call.args[0].get_if<std::string>();
  if (winner == nullptr || t.record.finish_calls.size() >= kMaxFinishCalls) return;
  // The name is cut to 64 characters before it is compared or stored, which bounds what one call
  // adds to the record.
  finish(t, room, sender_id, winner->substr(0, 64), call.server_time_ms);
}

void RaceRecorder::finish(Tracked& t, const Room& room, const std::string& sender_id, const std::string& winner,
                          std::int64_t at_ms) {
  auto& racers = t.record.racers;
  Confirmation confirmation = Confirmation::None;
  const int named = racer_index(t, winner);
  // With any other number of racers there is no single opponent to judge by, and a winner who is
  // not in the room confirms nothing; both stay None.
  if (racers.size() == 2 && named >= 0) {
    const auto opponent = static_cast<std::size_t>(racers[0].player_id == sender_id ? 1 : 0);
    if (winner != sender_id) {
      confirmation = Confirmation::Conceded;
    } else if (!t.present[opponent]) {
      confirmation = Confirmation::Gone;
    } else {
      const std::int64_t silence = at_ms - t.last_keep_alive[opponent];
      const bool just_silent = at_ms - t.silence_ended[opponent] <= kSilenceCrossingMs;
      if (silence >= kSelfWinSilenceMs || just_silent) confirmation = Confirmation::Silent;
      auto& shortest = stats_.shortest_self_win_silence_ms;
      // Taken whether or not the silence was long enough to confirm the win; the negative start
      // value gives way to the first measurement.
      if (shortest < 0 || silence < shortest) shortest = silence;
    }
  }
  if (confirmation == Confirmation::None) ++stats_.unconfirmed_finishes;
  t.record.finish_calls.push_back({sender_id, winner, at_ms, confirmation});
  if (!t.finished) {
    t.finished = true;
    t.record.raced = raced(t);  // as the room stood when the race was decided
  }
  // Read again at each accepted finish call, so a later call picks up newer scores; a missing or
  // non-integer property leaves the earlier one.
  const Map& properties = room.options().custom_properties;
  for (std::size_t i = 0; i < racers.size(); ++i) {
    const auto p = properties.find(t.nicknames[i]);
    if (p == properties.end()) continue;
    if (const auto* score = p->second.get_if<std::int64_t>()) racers[i].score = *score;
  }
  sink_.record_race(t.record);
}

void RaceRecorder::instantiated(const Room& room, const std::string& sender_id, const NetworkedObject& object,
                                std::int64_t now_ms) {
  Tracked* t = find(room);
  if (t == nullptr || t->finished) return;
  const int racer = racer_index(*t, sender_id);
  if (racer < 0) return;
  if (starts_with(object.path, race_calls::kTileFolder)) {
    if (object.owner == room.master()) ++t->tiles;
    return;
  }
  if (!starts_with(object.path, race_calls::kRunnerFolder)) return;
  auto& r = t->record.racers[static_cast<std::size_t>(racer)];
  r.spawned = true;
  // The runner starts where it was made; a start beyond the spawn point is already a lead.
  const double z = std::isfinite(object.position[2]) ? double{object.position[2]} : std::numeric_limits<double>::max();
  // A start behind the spawn point gives a lead of 0, not a credit. A position that is not finite
  // became the largest double, so its lead exceeds kSpeedSlack at once.
  Runner runner{static_cast<std::size_t>(racer), z, now_ms, std::max(0.0, z - race_calls::kRunnerSpawnZ)};
  r.lead = std::max(r.lead, runner.lead);
  stats_.most_lead = std::max(stats_.most_lead, runner.lead);
  if (runner.lead > kSpeedSlack && !r.too_fast) {
    r.too_fast = true;
    ++stats_.runners_too_fast;
  }
  // Spawning again under the same view id starts the runner's motion afresh, while the racer's own
  // highest lead and verdict remain.
  t->runners.insert_or_assign(object.view_id, runner);
}

void RaceRecorder::streamed(const Room& room, const std::string& sender_id, ViewId view_id, std::uint32_t sequence,
                            const Array& values, std::int64_t now_ms) {
  Tracked* t = find(room);
  if (t == nullptr) return;
  if (t->finished && now_ms - t->record.finished_ms() > kLineGraceMs) return;
  const auto it = t->runners.find(view_id);
  if (it == t->runners.end()) return;
  Runner& runner = it->second;
  auto& r = t->record.racers[runner.racer];
  if (r.player_id != sender_id) return;
  const auto z = streamed_z(values);
  if (!z) return;
  // Stops at 2^31, so that no stream is long enough to bring the count back to 0, which raced()
  // takes for no stream.
  if (r.stream_records < (1u << 31)) ++r.stream_records;
  // The time this record may have taken: since the previous one on the room's clock, and when it
  // came sooner than its sequence number says it was written, as much of that as earlier records
  // came late by.
  const auto steps = runner.streamed ? static_cast<std::int64_t>(static_cast<std::int32_t>(sequence - runner.sequence)) : 1;
  // The signed difference survives the sequence wrapping round: from 4294967295 to 2 is 3 steps. A
  // repeated or older number counts as one interval.
  const std::int64_t written_ms = std::max<std::int64_t>(1, steps) * race_calls::kRunnerStreamIntervalMs;
  std::int64_t elapsed_ms = now_ms - runner.at_ms;
  if (elapsed_ms < written_ms) {
    // Say 100 ms were written, 20 elapsed and 50 are saved: 50 is spent, the record is allowed 70
    // ms, and nothing is left for the next one.
    const std::int64_t spent = std::min(written_ms - elapsed_ms, runner.stall_ms);
    runner.stall_ms -= spent;
    elapsed_ms += spent;
  } else {
    runner.stall_ms = std::min(kStallAllowanceMs, runner.stall_ms + (elapsed_ms - written_ms));
  }
  // The lead over the top speed: how much further the runner got than the top speed allows since
  // any earlier record.
  const double allowed = race_calls::kTopRunSpeed * static_cast<double>(elapsed_ms) / 1000.0;
  // A lead of 5 with 12 units moved and 10 allowed becomes 7; with 2 moved it would be -3 and is
  // held at 0, so running slowly saves up no allowance for a later jump.
  runner.lead = std::max(0.0, runner.lead + (*z - runner.z) - allowed);
  runner.z = *z;
  runner.at_ms = now_ms;
  runner.sequence = sequence;
  runner.streamed = true;
  const bool was_past = r.past_line, was_too_fast = r.too_fast;
  r.lead = std::max(r.lead, runner.lead);
  stats_.most_lead = std::max(stats_.most_lead, runner.lead);
  if (runner.lead > kSpeedSlack && !r.too_fast) {
    r.too_fast = true;
    ++stats_.runners_too_fast;
  }
  // Keeps the maximum, so a runner that moves back does not undo having passed the line.
  r.furthest_z = std::max(r.furthest_z, *z);
  r.past_line = r.furthest_z > race_calls::kReportLineZ;
  // After the finish only a change of a verdict is worth a write, and each changes once.
  if (t->finished && (r.past_line != was_past || r.too_fast != was_too_fast)) sink_.record_race(t->record);
}

// Drops the tracking without a write; what the sink was to get was handed over when it changed.
void RaceRecorder::gone(const Room& room) { rooms_.erase(room.creation_order()); }

}  // namespace duelrun::room
