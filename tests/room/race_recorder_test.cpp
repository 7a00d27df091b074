// The room service's record of a race: who raced (from the tickets), the finish calls in relay
// order, the last health and score, one instance per room however often its name comes back,
// and the record stored before any phone hears the call that changed it.
#include <gtest/gtest.h>

#include "protocol/backend/race_record_json.h"
#include "race_script.h"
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

// A race played through the room as two honest phones play it; a test changes what a cheater
// changes.
class RacePlayed : public RaceRecords {
 protected:
  void SetUp() override {
    RaceRecords::SetUp();
    played = std::make_unique<RaceScript>(*a().client, *b().client, [this] { world.settle(10); },
                                          [this] { return world.clock.now_ms(); });
  }
  void TearDown() override {
    a()->unobserve(script().master().view);
    b()->unobserve(script().other().view);
  }
  RaceScript& script() { return *played; }
  std::unique_ptr<RaceScript> played;
  const backend::RaceRecord& finished_by(Phone& sender, const std::string& winner) {
    script().finish(sender.client.get() == a().client.get() ? script().master() : script().other(), winner);
    EXPECT_FALSE(records.stored.empty());
    return records.last();
  }
};

TEST_F(RacePlayed, AnHonestRaceIsARaceAndItsConcessionIsConfirmed) {
  script().start();
  ASSERT_TRUE(script().run_past(120));
  const auto& r = finished_by(b(), a().user_id);  // b's last life went
  EXPECT_TRUE(r.raced);
  EXPECT_EQ(r.finish_calls.front().confirmation, backend::RaceRecord::Confirmation::Conceded);
  for (const auto& racer : r.racers) {
    EXPECT_TRUE(racer.spawned && racer.past_line && !racer.too_fast) << racer.player_id;
    EXPECT_GT(racer.stream_records, 100u);
    EXPECT_GT(racer.furthest_z, 100);
  }
}

// Each missing or misplaced part of a race leaves the room no race.
TEST_F(RaceRecords, ARoomIsARaceOnlyWithTheHandshakeInOrderTheMastersTrackAndBothRunnersStreamed) {
  const struct Case {
    const char* what;
    std::function<void(RaceScript&)> play;
  } cases[] = {
      {"everything", [](RaceScript& s) { s.start(); }},
      {"no handshake, track or runners", [](RaceScript&) {}},
      {"the handshake out of order", [](RaceScript& s) {
         s.other().client->rpc(1, "RespondServertoLoadEnvironment", {}, RpcTarget::MasterClient);
         s.start();  // its first step now comes second
       }},
      {"the handshake's steps from the wrong phones", [](RaceScript& s) {
         auto* master = s.master().client;
         s.master().client = s.other().client;
         s.other().client = master;
         s.start();
       }},
      {"a runner that never streams", [](RaceScript& s) {
         s.other().streams = false;
         s.start();
       }},
  };
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!first) {
      leave_both();
      race("4711" + user(1));
    }
    first = false;
    const std::size_t before = records.stored.size();
    {
      RaceScript s{*a().client, *b().client, [this] { world.settle(10); }, [this] { return world.clock.now_ms(); }};
      c.play(s);
      s.run_for(6000);
      s.finish(s.other(), a().user_id);
      a()->unobserve(s.master().view);
      b()->unobserve(s.other().view);
    }
    ASSERT_EQ(records.stored.size(), before + 1);
    EXPECT_EQ(records.last().raced, std::string(c.what) == "everything");
  }
}

// A win its sender declares is confirmed only when the room heard nothing from the opponent for
// the keep-alive's time (or a silence that long just ended), or the opponent's connection left.
TEST_F(RacePlayed, ASelfDeclaredWinIsConfirmedOnlyAfterTheOpponentsSilenceOrDeparture) {
  using C = backend::RaceRecord::Confirmation;
  const struct Case {
    const char* what;
    std::int64_t silent_ms;
    bool back_before_the_call;
    bool left;
    C expected;
  } cases[] = {
      {"the opponent still sends its keep-alive", 0, false, false, C::None},
      {"two seconds of silence", 2000, false, false, C::None},
      {"three seconds of silence", 3000, false, false, C::Silent},
      {"three seconds of silence that ended just before the call", 3000, true, false, C::Silent},
      {"the opponent's connection left", 0, false, true, C::Gone},
  };
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!first) {
      leave_both();
      race("4711" + user(1));
    }
    first = false;
    RaceScript s{*a().client, *b().client, [this] { world.settle(10); }, [this] { return world.clock.now_ms(); }};
    s.start();
    s.run_for(2000);
    s.other().keep_alive = false;
    s.run_for(c.silent_ms);
    if (c.back_before_the_call) {
      s.other().keep_alive = true;
      s.run_for(300);
    }
    if (c.left) {
      b()->leave_room(true);
      world.settle();
    }
    s.finish(s.master(), a().user_id);
    EXPECT_EQ(records.last().finish_calls.back().confirmation, c.expected);
    a()->unobserve(s.master().view);
    b()->unobserve(s.other().view);
    if (c.left) {
      b()->rejoin_room("4711" + user(1));
      world.settle();
    }
  }
}

// The runner may not get further than the top speed allows on the room's clock, with the slack
// honest phones need: records that come together after a fall in latency pass, a runner at twice
// the top speed does not, however the records come.
TEST_F(RaceRecords, ARunnerFasterThanTheTopSpeedIsFlaggedAndLateRecordsComingTogetherAreNot) {
  const struct Case {
    const char* what;
    double speed;
    bool latency_falls;
    bool too_fast;
  } cases[] = {
      {"at the top speed", race_calls::kTopRunSpeed, false, false},
      {"at the top speed, latency falling from 500 ms to none", race_calls::kTopRunSpeed, true, false},
      {"at twice the top speed", 2 * race_calls::kTopRunSpeed, false, true},
      {"at twice the top speed, latency falling", 2 * race_calls::kTopRunSpeed, true, true},
  };
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!first) {
      leave_both();
      race("4711" + user(1));
    }
    first = false;
    RaceScript s{*a().client, *b().client, [this] { world.settle(10); }, [this] { return world.clock.now_ms(); }};
    s.start();
    s.other().speed = c.speed;
    if (c.latency_falls) b().local()->set_delay_ms(500);
    s.run_for(3000);
    if (c.latency_falls) b().local()->set_delay_ms(0);
    s.run_for(3000);
    s.finish(s.master(), b().user_id);
    const auto& r = records.last();
    EXPECT_EQ(r.racers[1].too_fast, c.too_fast) << "lead " << r.racers[1].lead;
    EXPECT_FALSE(r.racers[0].too_fast);
    if (!c.too_fast) {
      EXPECT_LT(r.racers[1].lead, RaceRecorder::kSpeedSlack / 2);
    }
    a()->unobserve(s.master().view);
    b()->unobserve(s.other().view);
  }
}

// The line between a race and an abandon is the runner's streamed z; the winner's records that
// arrive shortly after the finish still count, later ones change nothing.
TEST_F(RacePlayed, ARunnerPastTheLineIsPastItAndTheRecordSaysSoEvenWhenItsStreamLags) {
  script().other().speed = 10;
  script().start();
  script().run_for(6500);  // the winner at about z 93 in the room's latest record
  const auto& early = finished_by(b(), a().user_id);
  ASSERT_FALSE(early.racers[0].past_line) << "z " << early.racers[0].furthest_z;
  const std::size_t written = records.stored.size();
  script().run_for(1000);  // its phone was past the line when the finish reached it
  ASSERT_EQ(records.stored.size(), written + 1) << "past the line within the grace: written once";
  EXPECT_TRUE(records.last().racers[0].past_line);
  EXPECT_FALSE(records.last().racers[1].past_line);
  script().run_for(6000);  // the loser's stream goes on past the line, too late
  EXPECT_GT(script().other().z, 110);
  EXPECT_FALSE(records.last().racers[1].past_line);
  EXPECT_EQ(records.stored.size(), written + 1);
}

// Ten minutes of racing make a record of the same size as ten seconds: well inside the
// internal route's 64 kB body limit.
TEST_F(RacePlayed, ARecordStaysSmallHoweverLongTheRace) {
  script().start();
  script().run_for(10 * 60 * 1000);
  const auto& r = finished_by(b(), a().user_id);
  EXPECT_GT(r.racers[0].stream_records, 10000u);
  EXPECT_LT(backend::race_record_to_json(r).size(), 1024u) << backend::race_record_to_json(r);
}

}  // namespace
}  // namespace duelrun::room::testing
