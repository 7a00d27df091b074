// Quick-match set-ups through a Redis directory, end to end over ENet: room shards of this process
// share one Redis, as the shards of several daemons do. Half the players ask for a quick match,
// find none and wait in a room of their own, which their shard offers in Redis; then the other
// half ask at once, each on another shard than the one its room waits on where there are several,
// so that its shard claims a room in Redis and the player follows the redirect to the room's
// shard. A set-up is a joiner in its room with the host; its time runs from the request to the
// client's joined callback.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace duelrun::bench {

struct QuickMatchFigures {
  int pairs = 0;
  int shards = 0;
  int matched = 0;     // joiners that reached a room holding a host
  int redirected = 0;  // of them, those that moved to another shard
  double seconds = 0;  // from the joiners' requests to the last set-up
  std::vector<std::int64_t> setup_us;
  std::string failure;  // why the run could not be measured; empty when it was
};

// `pairs` pairs over `shards` shards (threads held to the cores from `first_shard_cpu` on; the
// players run on the caller's thread, held to the cores below; cores count within the process's
// affinity mask at start), through the Redis at `redis_url`
// under the key prefix `prefix`.
QuickMatchFigures measure_quick_match(int pairs, int shards, int first_shard_cpu, const std::string& redis_url,
                                      const std::string& prefix);

}  // namespace duelrun::bench
