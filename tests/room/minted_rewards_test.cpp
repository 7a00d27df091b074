// Race rewards against a real duelrun-server on each store: a phone can no longer mint coins by
// reporting a race the room service never saw, by making a room that never raced, nor be paid
// twice for one it did see.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <thread>

#include "platform/room/enet_room_client.h"
#include "race_script.h"
#include "room_test_support.h"
#include "tests/backend/backend_test_support.h"
#include "tests/backend/daemon_process.h"
#include "tests/backend/raw_http.h"

namespace duelrun::room::testing {
namespace {

using backend::FunctionArgs;
using backend::testing::DaemonProcess;
using backend::testing::TempDir;
using Phone = backend::testing::Phone;

template <class Pred>
bool pump_until(const std::vector<RoomClient*>& rooms, Pred done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    for (auto* r : rooms) r->pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

FunctionArgs report(const std::string& room, const std::string& winner, const std::string& loser) {
  return {{"match_id", room}, {"winner_id", winner}, {"loser_id", loser}, {"winner_Score", "1500"},
          {"loser_score", "500"}};
}

class MintedRewards : public ::testing::TestWithParam<backend::testing::Store> {};

INSTANTIATE_TEST_SUITE_P(Stores, MintedRewards,
                         ::testing::Values(backend::testing::Store::Sqlite, backend::testing::Store::Postgres),
                         backend::testing::store_name_of);

TEST_P(MintedRewards, OnlyARaceTheRoomServiceSawPaysAndOnlyOnce) {
  TempDir dir;
  std::unique_ptr<duelrun::testing::PostgresDatabase> database;
  std::vector<std::string> daemon_args{"--backend-port", "0"};
  if (GetParam() == backend::testing::Store::Sqlite) {
    daemon_args.insert(daemon_args.end(), {"--data", (dir.path() / "data").string()});
  } else {
    database = std::make_unique<duelrun::testing::PostgresDatabase>();
    daemon_args.insert(daemon_args.end(), {"--store", database->conninfo(), "--ticket-key", (dir.path() / "key").string()});
  }
  DaemonProcess daemon(daemon_args);
  const auto ready = daemon.ready_line();
  ASSERT_TRUE(ready && ready->contains("room_port"));
  const int port = (*ready)["backend_port"].get<int>();
  const int room_port = (*ready)["room_port"].get<int>();

  Phone a(backend::testing::http_client_on(port)), b(backend::testing::http_client_on(port)), c(backend::testing::http_client_on(port));
  const std::string a_id = a.sign_up("device-a", "AlphaOne");
  const std::string b_id = b.sign_up("device-b", "BravoTwo");
  const std::string c_id = c.sign_up("device-c", "CharlieSits");  // real, never races
  for (Phone* p : {&a, &b, &c}) ASSERT_TRUE(p->call("CompleteRegisteration").ok());

  // Before any race: a made-up loser, and a real player who never raced, pay nothing.
  const std::string room = "4711" + a_id;
  for (const auto& args : {report(room, a_id, "0123456789abcdef"), report(room, a_id, c_id)}) {
    auto r = a.call("Match_Result", args);
    ASSERT_TRUE(r.ok()) << backend::testing::describe(r);
    EXPECT_EQ(r.value()["Counted"], false);
  }

  // Through the daemon's room service, with the back-end's own tickets.
  EnetRoomClient ra("127.0.0.1", room_port), rb("127.0.0.1", room_port);
  const AppSettings app{"duelrun", "1.05", "eu"};
  ra.connect(app, a.login("device-a", false).value().session_ticket);
  rb.connect(app, b.login("device-b", false).value().session_ticket);
  Recorder heard_b;
  rb.add_listener(&heard_b);
  const std::vector<RoomClient*> rooms{&ra, &rb};
  ASSERT_TRUE(pump_until(rooms, [&] { return ra.is_connected_and_ready() && rb.is_connected_and_ready(); }));
  const auto meet = [&](const std::string& name) {
    ra.create_room(name, two_player_room());
    ASSERT_TRUE(pump_until(rooms, [&] { return ra.in_room(); }));
    rb.join_room(name);
    ASSERT_TRUE(pump_until(rooms, [&] { return rb.in_room(); }));
  };
  const auto leave = [&] {
    ra.leave_room(false);
    rb.leave_room(false);
    ASSERT_TRUE(pump_until(rooms, [&] {
      return !ra.in_room() && !rb.in_room() && ra.is_connected_and_ready() && rb.is_connected_and_ready();
    }));
  };
  const auto rating = [](Phone& p) { return p.stats({"Player Rank"}).value().at("Player Rank"); };

  // The fake room: made and joined, the loser's finish and nothing else. Recorded, and no race.
  const std::string fake = "1" + room;
  meet(fake);
  rb.rpc(1, "FG", {Value(a_id)}, RpcTarget::AllBufferedViaServer);
  ASSERT_TRUE(pump_until(rooms, [&] { return heard_b.calls.size() == 1; }));
  leave();
  for (auto [phone, args] : {std::pair{&a, report(fake, a_id, b_id)}, std::pair{&b, report(fake, b_id, a_id)}}) {
    auto r = phone->call("Match_Result", args);
    ASSERT_TRUE(r.ok()) << backend::testing::describe(r);
    EXPECT_EQ(r.value()["Counted"], false);
    EXPECT_EQ(r.value()["Reason"], "The room service saw no race in this room");
  }
  EXPECT_EQ(a.coins(), 150);
  EXPECT_EQ(b.coins(), 150);
  EXPECT_EQ(rating(a), 1000);
  EXPECT_EQ(rating(b), 1000);
  // The operator sees both refusals by their reason.
  {
    backend::testing::RawConnection scrape(port);
    ASSERT_TRUE(scrape.send_all("GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    const auto figures = scrape.read_answer();
    ASSERT_TRUE(figures && figures->status == 200);
    EXPECT_NE(figures->body.find("duelrun_race_reports_not_counted_total{reason=\"no_race\"} 2"), std::string::npos)
        << figures->body;
  }

  // A race: the handshake, the track, both runners past the line, and b's last life goes.
  meet(room);
  RaceScript race(ra, rb, [&] {
    ra.pump();
    rb.pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }, [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  });
  race.master().speed = race.other().speed = 27;
  race.start();
  ASSERT_TRUE(race.run_past(105));
  race.finish(race.other(), a_id);
  ASSERT_TRUE(pump_until(rooms, [&] {
    return std::count_if(heard_b.calls.begin(), heard_b.calls.end(), [](const RemoteCall& call) { return call.method == "FG"; }) == 2;
  }));

  // Reported as soon as the finish is heard, as the phones do: the record is already there.
  auto won = a.call("Match_Result", report(room, a_id, b_id));
  ASSERT_TRUE(won.ok()) << backend::testing::describe(won);
  EXPECT_EQ(won.value()["Counted"], true) << won.value().dump();
  EXPECT_EQ(won.value()["CoinsGranted"], 50);
  auto lost = b.call("Match_Result", report(room, b_id, a_id));  // the loser claims the win
  ASSERT_TRUE(lost.ok()) << backend::testing::describe(lost);
  EXPECT_EQ(lost.value()["Outcome"], "loss");
  EXPECT_EQ(lost.value()["CoinsGranted"], 10);
  ra.unobserve(race.master().view);
  rb.unobserve(race.other().view);

  // The race already paid, the made-up player and the bystander: nothing more.
  const struct {
    Phone* reporter;
    FunctionArgs args;
  } refused[] = {
      {&a, report(room, a_id, b_id)},
      {&b, report(room, a_id, b_id)},
      {&a, report(room, a_id, "0123456789abcdef")},
      {&a, report(room, a_id, c_id)},
      {&c, report(room, c_id, a_id)},
  };
  for (const auto& k : refused) {
    auto r = k.reporter->call("Match_Result", k.args);
    ASSERT_TRUE(r.ok()) << backend::testing::describe(r);
    EXPECT_EQ(r.value()["Counted"], false) << r.value().dump();
  }
  EXPECT_EQ(a.coins(), 150 + 50);
  EXPECT_EQ(b.coins(), 150 + 10);
  EXPECT_EQ(c.coins(), 150);
}

}  // namespace
}  // namespace duelrun::room::testing
