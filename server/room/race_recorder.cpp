#include "server/room/race_recorder.h"

#include <algorithm>

#include "protocol/room/race_calls.h"
#include "server/tickets/random_ids.h"

namespace duelrun::room {

void RaceRecorder::entered(const Room& room, const Member& member, bool created, std::int64_t now_ms) {
  auto it = rooms_.find(room.creation_order());
  if (created || it == rooms_.end()) {
    Tracked fresh;
    // 64 random bits: unique across restarts of the service, unlike names or creation orders.
    fresh.record.instance_id = backend::to_hex(backend::random_bytes(8));
    fresh.record.room_name = room.name();
    fresh.record.created_ms = now_ms;
    it = rooms_.insert_or_assign(room.creation_order(), std::move(fresh)).first;
  }
  Tracked& t = it->second;
  const auto& racers = t.record.racers;
  const auto known = std::find_if(racers.begin(), racers.end(),
                                  [&](const backend::RaceRecord::Racer& r) { return r.player_id == member.player.user_id; });
  if (known != racers.end()) {
    t.nicknames[static_cast<std::size_t>(known - racers.begin())] = member.player.nickname;
    return;
  }
  if (racers.size() >= kMaxRacers) return;
  t.record.racers.push_back({member.player.user_id, {}, {}});
  t.nicknames.push_back(member.player.nickname);
}

void RaceRecorder::relaying(const Room& room, const std::string& sender_id, const to_client::RemoteCall& call) {
  if (call.view_id != race_calls::kViewId || call.args.empty()) return;
  const bool finish = call.method == race_calls::kFG;
  if (!finish && call.method != race_calls::kGH) return;
  const auto it = rooms_.find(room.creation_order());
  if (it == rooms_.end()) return;
  Tracked& t = it->second;
  auto& racers = t.record.racers;
  if (!finish) {
    const auto* health = call.args[0].get_if<std::int64_t>();
    if (health == nullptr) return;
    for (auto& r : racers) {
      if (r.player_id == sender_id) r.health = *health;
    }
    return;
  }
  const auto* winner = call.args[0].get_if<std::string>();
  if (winner == nullptr || t.record.finish_calls.size() >= kMaxFinishCalls) return;
  t.record.finish_calls.push_back({sender_id, winner->substr(0, 64), call.server_time_ms});
  const Map& properties = room.options().custom_properties;
  for (std::size_t i = 0; i < racers.size(); ++i) {
    const auto p = properties.find(t.nicknames[i]);
    if (p == properties.end()) continue;
    if (const auto* score = p->second.get_if<std::int64_t>()) racers[i].score = *score;
  }
  sink_.record_race(t.record);
}

void RaceRecorder::gone(const Room& room) { rooms_.erase(room.creation_order()); }

}  // namespace duelrun::room
