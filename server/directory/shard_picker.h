// Picks the shard a new phone connects to: the least loaded by the shards' last heartbeats,
// counting also the phones this picker sent to each since that heartbeat, which its load does
// not show yet. So a burst of logins between two heartbeats spreads over the shards instead
// of all going to the one that was least loaded a moment ago. What was sent is forgotten when the
// shard's load changes, or after `window` (about two heartbeats): the phones have arrived, or will
// not. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "server/directory/directory.h"

namespace duelrun::directory {

class ShardPicker {
 public:
  // `directory` outlives the picker.
  ShardPicker(Directory& directory, Service service, std::chrono::milliseconds window = std::chrono::milliseconds(2000))
      : directory_(directory), service_(service), window_(window) {}

  // The alive shard for one more phone (ties: the lowest id); unreachable or empty as the
  // directory answers.
  Found<ShardInfo> pick();

 private:
  struct Seen {
    std::uint32_t load = 0;  // from the heartbeat last seen
    std::uint32_t sent = 0;  // phones sent there since
    std::chrono::steady_clock::time_point first_sent{};
  };

  Directory& directory_;
  const Service service_;
  const std::chrono::milliseconds window_;
  std::mutex mutex_;
  std::map<std::string, Seen> seen_;  // by shard id
};

}  // namespace duelrun::directory
