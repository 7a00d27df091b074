// The shard picker: a burst of phones between two heartbeats spreads over the shards by what
// was sent to each, a heartbeat's load replaces the count, and old counts are forgotten.
#include <gtest/gtest.h>

#include <thread>

#include "protocol/clock.h"
#include "server/directory/memory_directory.h"
#include "server/directory/shard_picker.h"

namespace duelrun::directory {
namespace {

using std::chrono::milliseconds;

class ShardPickerTest : public ::testing::Test {
 protected:
  std::unique_ptr<ShardDirectory> shard(const std::string& id, std::uint32_t load, Service service = Service::Room) {
    return directory.register_shard(ShardInfo{id, service, "127.0.0.1:" + id, load});
  }
  std::string picks(ShardPicker& picker, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
      const auto found = picker.pick();
      out += found.value ? found.value->id : "-";
    }
    return out;
  }
  ManualClock clock;
  MemoryDirectory directory{clock, milliseconds(3000)};
};

TEST_F(ShardPickerTest, ABurstSpreadsOverTheShardsByWhatWasSentToEach) {
  auto a = shard("a", 0);
  auto b = shard("b", 0);
  auto c = shard("c", 3);
  auto chat = shard("x", 0, Service::Chat);
  ShardPicker picker(directory, Service::Room, std::chrono::hours(1));
  EXPECT_EQ(picks(picker, 10), "ababababca") << "c joins once a and b have as many as its load";
}

TEST_F(ShardPickerTest, AHeartbeatsLoadReplacesWhatWasSentThere) {
  auto a = shard("a", 0);
  auto b = shard("b", 0);
  ShardPicker picker(directory, Service::Room, std::chrono::hours(1));
  EXPECT_EQ(picks(picker, 4), "abab");
  a->heartbeat(2);  // a's two phones arrived; b's are still on their way
  EXPECT_EQ(picks(picker, 3), "aba");
  a->heartbeat(0);  // a's phones all left
  EXPECT_EQ(picks(picker, 2), "aa");
}

TEST_F(ShardPickerTest, WhatWasSentIsForgottenAfterTheWindow) {
  auto a = shard("a", 0);
  auto b = shard("b", 0);
  ShardPicker picker(directory, Service::Room, milliseconds(50));
  EXPECT_EQ(picks(picker, 3), "aba");
  std::this_thread::sleep_for(milliseconds(120));  // the phones never came, and no load changed
  EXPECT_EQ(picks(picker, 2), "ab");
}

TEST_F(ShardPickerTest, OnlyAliveShardsOfTheServiceArePicked) {
  ShardPicker picker(directory, Service::Chat);
  EXPECT_EQ(picks(picker, 1), "-") << "none registered";
  auto room = shard("a", 0);
  auto lost = shard("b", 0, Service::Chat);
  auto kept = shard("c", 9, Service::Chat);
  EXPECT_EQ(picks(picker, 1), "b");
  clock.advance(milliseconds(2500));
  kept->heartbeat(9);
  clock.advance(milliseconds(1000));  // b is silent past the time-to-live
  EXPECT_EQ(picks(picker, 2), "cc");
}

}  // namespace
}  // namespace duelrun::directory
