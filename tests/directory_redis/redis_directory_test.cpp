// What only the shared store does: daemons that meet through one Redis, a Redis that goes away
// or stops answering, and one that comes back empty.
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <utility>

#include "redis_server_process.h"
#include "server/directory_redis/redis_directory.h"

namespace duelrun::directory {
namespace {

using std::chrono::milliseconds;
using redis::testing::RedisServerProcess;

RedisDirectoryOptions options_for(const RedisServerProcess& server, milliseconds shard_timeout = milliseconds(500)) {
  RedisDirectoryOptions options;
  options.address = *redis::parse_redis_url(server.url()).address;
  options.ttl = milliseconds(1000);
  options.shard_timeout = shard_timeout;
  options.retry_interval = milliseconds(100);
  return options;
}

ShardInfo shard_info(const std::string& id, Service service = Service::Room, std::uint32_t load = 0) {
  return ShardInfo{id, service, "10.0.0.1:" + id, load};
}

// "u" and 7 make "u7" (appending, which g++ 12's -Wrestrict does not misread).
std::string numbered(std::string_view prefix, int n) {
  std::string out(prefix);
  out += std::to_string(n);
  return out;
}

std::string claimed(ShardDirectory& shard, std::string_view version) {
  const auto found = shard.claim_waiting_room(version);
  if (!found.reachable) return "unreachable";
  return found.value ? found.value->name + "@" + found.value->host.id : "none";
}

std::vector<std::string> places(ShardDirectory& shard, const std::vector<std::string>& users) {
  std::vector<std::string> out;
  const auto found = shard.presence(users);
  if (!found.reachable) return {"unreachable"};
  for (const auto& p : *found.value) out.push_back(p.user_id + "@" + p.shard.id + "[" + p.room + "]");
  return out;
}

class RedisDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(server.pid(), 0) << server.log(); }
  RedisServerProcess server;
};

TEST_F(RedisDirectoryTest, DaemonsMeetThroughOneRedis) {
  RedisDirectory first(options_for(server));
  RedisDirectory second(options_for(server));
  auto room_1 = first.register_shard(shard_info("room-1", Service::Room, 4));
  auto room_2 = second.register_shard(shard_info("room-2", Service::Room, 2));
  auto chat_1 = first.register_shard(shard_info("chat-1", Service::Chat));
  auto chat_2 = second.register_shard(shard_info("chat-2", Service::Chat));

  ASSERT_EQ(room_1->claim_room_name("1.05", "duel"), NameClaim::Claimed);
  room_1->offer_waiting_room("1.05", "duel", 10);
  EXPECT_EQ(room_2->claim_room_name("1.05", "duel"), NameClaim::Taken);
  EXPECT_EQ(room_2->find_room("1.05", "duel").value, shard_info("room-1", Service::Room, 4));
  EXPECT_EQ(claimed(*room_2, "1.05"), "duel@room-1");
  EXPECT_EQ(claimed(*room_1, "1.05"), "none");

  chat_2->set_presence("u7", "");
  EXPECT_EQ(places(*chat_1, {"u7"}), std::vector<std::string>{"u7@chat-2[]"});
  chat_1->post("chat-2", "hello from the first daemon");
  ASSERT_TRUE(second.settle());
  EXPECT_EQ(chat_2->take_inbox(), std::vector<std::string>{"hello from the first daemon"});
  EXPECT_TRUE(chat_1->take_inbox().empty());

  EXPECT_EQ(first.least_loaded(Service::Room).value->id, "room-2");
  room_1->heartbeat(1);
  EXPECT_EQ(second.least_loaded(Service::Room).value->id, "room-1");
}

// While Redis is away every call answers at once and reads say "unreachable"; the writes made
// meanwhile, and everything written before it went, are there again once it is back empty.
TEST_F(RedisDirectoryTest, ARestartedRedisGetsEveryShardsEntriesBack) {
  RedisDirectory daemon(options_for(server));
  auto room = daemon.register_shard(shard_info("room-a", Service::Room, 3));
  auto chat = daemon.register_shard(shard_info("chat-a", Service::Chat));
  ASSERT_EQ(room->claim_room_name("1.05", "duel"), NameClaim::Claimed);
  ASSERT_EQ(room->claim_room_name("1.05", "ended"), NameClaim::Claimed);
  room->offer_waiting_room("1.05", "duel", 20);
  room->set_presence("u1", "duel");
  chat->set_presence("u1", "");

  server.stop();
  EXPECT_EQ(room->claim_room_name("1.05", "other"), NameClaim::Unreachable);
  EXPECT_FALSE(room->find_room("1.05", "duel").reachable);
  EXPECT_EQ(claimed(*room, "1.05"), "unreachable");
  EXPECT_EQ(places(*room, {"u1"}), std::vector<std::string>{"unreachable"});
  EXPECT_FALSE(daemon.least_loaded(Service::Room).reachable);
  EXPECT_FALSE(daemon.shards(Service::Chat).reachable);
  // Writes while it is away: they wait in the handle.
  room->offer_waiting_room("1.05", "early", 5);
  room->set_presence("u2", "");
  room->release_room_name("1.05", "ended");
  chat->clear_presence("u1");
  room->heartbeat(3);

  ASSERT_TRUE(server.start()) << server.log();
  RedisDirectory other_daemon(options_for(server));
  auto other = other_daemon.register_shard(shard_info("room-b"));
  EXPECT_FALSE(other->find_room("1.05", "duel").value) << "nothing is there before room-a's next heartbeat";

  std::this_thread::sleep_for(milliseconds(150));  // past the retry interval
  room->heartbeat(3);
  chat->heartbeat(0);
  EXPECT_EQ(other->find_room("1.05", "duel").value, shard_info("room-a", Service::Room, 3));
  EXPECT_FALSE(other->find_room("1.05", "ended").value) << "released while Redis was away";
  EXPECT_EQ(places(*other, {"u1", "u2"}), (std::vector<std::string>{"u1@room-a[duel]", "u2@room-a[]"}));
  EXPECT_TRUE(chat->presence({"u1"}).value->empty()) << "cleared while Redis was away";
  EXPECT_EQ(claimed(*other, "1.05"), "early@room-a");
  EXPECT_EQ(claimed(*other, "1.05"), "duel@room-a");
  EXPECT_EQ(other->claim_room_name("1.05", "duel"), NameClaim::Taken);
  EXPECT_EQ(other_daemon.least_loaded(Service::Room).value->id, "room-b");

  // The mailbox subscription came back with the server.
  other->post("room-a", "after the restart");
  ASSERT_TRUE(daemon.settle(milliseconds(5000)));
  EXPECT_EQ(room->take_inbox(), std::vector<std::string>{"after the restart"});
}

// A Redis that takes connections but answers nothing costs a shard's call at most its time-out,
// and most calls nothing (they fail at once until the retry interval is over).
TEST_F(RedisDirectoryTest, ASilentRedisNeverHoldsAShardsLoop) {
  RedisDirectory daemon(options_for(server, milliseconds(100)));
  auto room = daemon.register_shard(shard_info("room-a"));
  ASSERT_EQ(room->claim_room_name("1.05", "duel"), NameClaim::Claimed);

  server.pause();
  const auto start = std::chrono::steady_clock::now();
  int unreachable = 0;
  for (int i = 0; i < 200; ++i) {
    room->heartbeat(1);
    room->set_presence(numbered("u", i % 4), "duel");
    if (!room->find_room("1.05", "duel").reachable) ++unreachable;
    if (room->claim_room_name("1.05", numbered("n", i)) == NameClaim::Unreachable) ++unreachable;
    room->post("room-a", "x");
    room->take_inbox();
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  server.resume();
  EXPECT_EQ(unreachable, 400);
  EXPECT_LT(waited, std::chrono::seconds(10)) << "1,200 calls against a silent Redis";

  std::this_thread::sleep_for(milliseconds(150));
  room->heartbeat(1);
  EXPECT_EQ(places(*room, {"u0", "u3"}), (std::vector<std::string>{"u0@room-a[duel]", "u3@room-a[duel]"}));
  EXPECT_EQ(room->find_room("1.05", "duel").value->id, "room-a");
}

// A daemon that dies leaves its entries behind. They are kept (unseen) while it may come back,
// then any shard's heartbeats delete them, so crashed daemons do not fill Redis.
TEST_F(RedisDirectoryTest, TheEntriesOfAShardThatNeverCameBackAreDeleted) {
  auto options = options_for(server, milliseconds(100));
  options.ttl = milliseconds(300);
  options.forget_after = milliseconds(1000);
  RedisDirectory daemon(options);
  auto crashed = daemon.register_shard(shard_info("crashed"));
  auto kept = daemon.register_shard(shard_info("kept"));
  crashed->claim_room_name("1.05", "duel");
  crashed->offer_waiting_room("1.05", "duel", 1);
  crashed->set_presence("u1", "duel");
  kept->claim_room_name("1.05", "kept-room");
  kept->set_presence("u1", "");
  server.pause();  // its goodbye never arrives
  crashed.reset();
  server.resume();

  redis::RedisConnection raw(redis::RedisOptions{options.address});
  const auto entries = [&] {
    const auto replies = raw.pipeline({{"HLEN", "duelrun:host"},
                                       {"HLEN", "duelrun:waiting"},
                                       {"ZCARD", "duelrun:wait:1.05"},
                                       {"HLEN", "duelrun:presence:room:u1"}});
    std::vector<long long> counts;
    for (const auto& reply : replies.value()) counts.push_back(reply.integer);
    return counts;
  };
  const auto beat_for = [&](milliseconds span) {
    for (const auto end = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < end;) {
      kept->heartbeat(0);
      std::this_thread::sleep_for(milliseconds(50));
    }
  };
  std::this_thread::sleep_for(milliseconds(150));  // past the retry interval of the handles
  beat_for(milliseconds(500));
  EXPECT_FALSE(kept->find_room("1.05", "duel").value);
  EXPECT_EQ(entries(), (std::vector<long long>{2, 1, 1, 2})) << "kept for a return until forget_after";
  beat_for(milliseconds(900));
  EXPECT_EQ(entries(), (std::vector<long long>{1, 0, 0, 1}));
  EXPECT_EQ(places(*kept, {"u1"}), std::vector<std::string>{"u1@kept[]"});
  EXPECT_EQ(kept->find_room("1.05", "kept-room").value->id, "kept");
}

// The connection lost at each step of a quick match: before a claim or an offer reaches Redis,
// or after Redis ran it and before the answer came back. Every waiting room still meets its
// opponent: a claim whose answer was lost is undone once Redis answers again, and an offer
// that was lost goes out again with the shard's next call.
TEST_F(RedisDirectoryTest, AConnectionLostAtAnyStepOfAClaimOrAnOfferLosesNoWaitingRoom) {
  struct Case {
    DirectoryStep step;
    LostAt at;
    bool on_claimer;  // the claiming shard loses its connection, else the offering one
  };
  const Case cases[] = {
      {DirectoryStep::ClaimWaitingRoom, LostAt::BeforeSending, true},
      {DirectoryStep::ClaimWaitingRoom, LostAt::AfterRunning, true},
      {DirectoryStep::OfferWaitingRoom, LostAt::BeforeSending, false},
      {DirectoryStep::OfferWaitingRoom, LostAt::AfterRunning, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    std::optional<LostAt> armed;
    DirectoryStep armed_step = c.step;
    auto faulty = options_for(server);
    faulty.prefix = numbered("lost", n) + ":";
    faulty.fault = [&](DirectoryStep step) -> std::optional<LostAt> {
      if (step != armed_step || !armed) return std::nullopt;
      return std::exchange(armed, std::nullopt);
    };
    auto plain = options_for(server);
    plain.prefix = faulty.prefix;
    RedisDirectory lossy(faulty), steady(plain);
    auto offering = (c.on_claimer ? steady : lossy).register_shard(shard_info(numbered("offer-", n)));
    auto claiming = (c.on_claimer ? lossy : steady).register_shard(shard_info(numbered("claim-", n)));
    ASSERT_EQ(offering->claim_room_name("1.05", "duel"), NameClaim::Claimed);
    const std::string expected = "duel@" + offering->shard().id;

    armed = c.at;
    offering->offer_waiting_room("1.05", "duel", 10);
    const std::string first = claimed(*claiming, "1.05");
    EXPECT_FALSE(armed) << "the fault was hit";
    if (first == expected) {
      ++n;
      continue;  // the step's loss was harmless right away
    }
    // Redis answers again: each shard's next call (its heartbeat) sets things right.
    offering->heartbeat(0);
    claiming->heartbeat(0);
    EXPECT_EQ(claimed(*claiming, "1.05"), expected) << "the first claim said " << first;
    EXPECT_EQ(claimed(*claiming, "1.05"), "none") << "claimed once";
    ++n;
  }
}

}  // namespace
}  // namespace duelrun::directory
