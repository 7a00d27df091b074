/*
 * Scores the directory's alive shards by load plus recent sends and books one send on the winner,
 * all under the mutex once the list has arrived.
 */
#include "server/directory/shard_picker.h"

#include <limits>
#include <set>

namespace duelrun::directory {

Found<ShardInfo> ShardPicker::pick() {
  auto alive = directory_.shards(service_);
  if (!alive.reachable || !alive.value) return {alive.reachable, {}};
  const auto now = std::chrono::steady_clock::now();
  const std::lock_guard lock(mutex_);
  const ShardInfo* best = nullptr;
  std::uint64_t best_score = std::numeric_limits<std::uint64_t>::max();
  std::set<std::string> present;
  for (const auto& shard : *alive.value) {  // by id, so the first of equal scores is the lowest id
    present.insert(shard.id);
    Seen& seen = seen_[shard.id];
    // With load 5 and 3 sent the score is 8; when a heartbeat reports 8, the count restarts and
    // the score stays 8, not 11.
    if (seen.load != shard.load || (seen.sent > 0 && now - seen.first_sent > window_)) seen = Seen{shard.load, 0, {}};
    const std::uint64_t score = std::uint64_t{seen.load} + seen.sent;
    if (score < best_score) {
      best = &shard;
      best_score = score;
    }
  }
  for (auto it = seen_.begin(); it != seen_.end();) it = present.count(it->first) ? std::next(it) : seen_.erase(it);
  if (best == nullptr) return {};
  Seen& chosen = seen_[best->id];
  // Only the first send starts the window, so steady logins cannot keep extending it.
  if (chosen.sent++ == 0) chosen.first_sent = now;
  return {true, *best};
}

}  // namespace duelrun::directory
