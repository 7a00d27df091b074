// The room service's record of a race: who raced (from the tickets), the finish calls in relay
// order, the last health and score, one instance per room however often its name comes back,
// and the record stored before any phone hears the call that changed it.
#include <gtest/gtest.h>

#include "room_test_support.h"
#include "server/room/race_recorder.h"

namespace duelrun::room::testing {
namespace {

// Keeps every record it is given, and how many finish calls the phones had heard by then.
struct Records final : backend::RaceRecordSink {
  std::vector<backend::RaceRecord> stored;
  std::function<std::size_t()> heard_finishes;
  std::vector<std::size_t> heard_when_stored;
  void record_race(const backend::RaceRecord& record) override {
    stored.push_back(record);
    if (heard_finishes) heard_when_stored.push_back(heard_finishes());
  }
  const backend::RaceRecord& last() const { return stored.back(); }
};

class RaceRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    records.heard_finishes = [this] {
      std::size_t n = 0;
      for (auto& p : world.phones) {
        for (const auto& c : p->heard.calls) n += c.method == "FG";
      }
      return n;
    };
    race("4711" + user(1));
  }
  // Phone 1 makes the room, phone 2 joins it, both give their names as nicknames.
  void race(const std::string& name) {
    if (world.phones.empty()) {
      world.phone_in_lobby(1);
      world.phone_in_lobby(2);
    }
    a()->set_nickname("Ann");
    b()->set_nickname("Bob");
    a()->create_room(name, two_player_room());
    world.settle();
    b()->join_room(name);
    world.settle();
    ASSERT_TRUE(b()->in_room());
  }
  void leave_both() {
    a()->leave_room(false);
    b()->leave_room(false);
    world.settle();
  }
  Phone& a() { return *world.phones[0]; }
  Phone& b() { return *world.phones[1]; }
  Records records;
  RoomWorld world{records};
};

TEST_F(RaceRecords, TheFirstRelayedFinishDecidesAndLaterOnesAreKeptInOrder) {
  b()->rpc(1, "GH", {Value(2)}, RpcTarget::Others);
  b()->rpc(1, "GH", {Value(0)}, RpcTarget::Others);
  a()->set_room_properties({{"Ann", Value(1500)}, {"Bob", Value(1200)}, {"Other", Value(9)}});
  world.settle();
  EXPECT_TRUE(records.stored.empty()) << "a room is recorded once it has a finish";

  // b's link is slower: a's call, sent later, is relayed first and decides.
  b().local()->set_delay_ms(50);
  b()->rpc(1, "FG", {Value(a().user_id)}, RpcTarget::AllBufferedViaServer);
  world.settle(20);
  a()->rpc(1, "FG", {Value(b().user_id)}, RpcTarget::AllBufferedViaServer);
  world.settle(300);

  ASSERT_EQ(records.stored.size(), 2u) << "each relayed finish updates the record";
  const auto& r = records.last();
  EXPECT_EQ(r.room_name, "4711" + user(1));
  ASSERT_EQ(r.racers.size(), 2u);
  EXPECT_EQ(r.racers[0].player_id, a().user_id);
  EXPECT_EQ(r.racers[1].player_id, b().user_id);
  EXPECT_EQ(r.racers[0].health, std::nullopt);
  EXPECT_EQ(r.racers[1].health, 0);
  EXPECT_EQ(r.racers[0].score, 1500);
  EXPECT_EQ(r.racers[1].score, 1200);
  ASSERT_EQ(r.finish_calls.size(), 2u);
  EXPECT_EQ(r.finish_calls[0].sender_id, a().user_id);
  EXPECT_EQ(r.winner_id(), b().user_id) << "both phones act on the call relayed first";
  EXPECT_EQ(r.finish_calls[1].winner_id, a().user_id);
  EXPECT_EQ(records.heard_when_stored, (std::vector<std::size_t>{0, 2}))
      << "each record is stored before any phone hears the call that changed it";
}

TEST_F(RaceRecords, ARoomNameThatComesBackIsANewInstance) {
  a()->rpc(1, "FG", {Value(a().user_id)}, RpcTarget::AllBufferedViaServer);
  world.settle();
  leave_both();
  race("4711" + user(1));
  b()->rpc(1, "FG", {Value(b().user_id)}, RpcTarget::AllBufferedViaServer);
  world.settle();
  ASSERT_EQ(records.stored.size(), 2u);
  EXPECT_EQ(records.stored[0].room_name, records.stored[1].room_name);
  EXPECT_NE(records.stored[0].instance_id, records.stored[1].instance_id);
  EXPECT_EQ(records.stored[1].instance_id.size(), 16u);
  EXPECT_EQ(records.stored[1].finish_calls.size(), 1u) << "the new room's record starts empty";
  EXPECT_EQ(records.stored[1].winner_id(), b().user_id);
  leave_both();
  EXPECT_EQ(world.core.stats().rooms, 0u);
}

// Calls that are not a race's finish, or that the room refuses, are not on the record.
TEST_F(RaceRecords, OnlyRelayedFinishCallsOfTheRaceViewCount) {
  const struct {
    const char* what;
    ViewId view;
    Array args;
  } ignored[] = {
      {"another view", 7, {Value(a().user_id)}},
      {"no winner", 1, {}},
      {"a number for a winner", 1, {Value(5)}},
  };
  for (const auto& c : ignored) {
    SCOPED_TRACE(c.what);
    a()->rpc(c.view, "FG", c.args, RpcTarget::AllBufferedViaServer);
    world.settle();
    EXPECT_TRUE(records.stored.empty());
  }
  // A flood of finishes costs at most a bounded number of writes.
  for (int i = 0; i < 40; ++i) a()->rpc(1, "FG", {Value(a().user_id)}, RpcTarget::AllViaServer);
  world.settle();
  EXPECT_EQ(records.stored.size(), RaceRecorder::kMaxFinishCalls);
}

}  // namespace
}  // namespace duelrun::room::testing
