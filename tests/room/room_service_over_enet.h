// The daemon's ENet transport of the room service on a free loopback port, for tests whose clients
// reach it over ENet.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "room_test_support.h"
#include "server/daemon/room_enet_server.h"

namespace duelrun::room::testing {

class RoomServiceOverEnet : public ::testing::Test {
 protected:
  void SetUp() override {
    port = server.bind("127.0.0.1", 0);
    server.start();
  }
  std::string ticket(const std::string& user_id) { return tickets.issue(user_id, clock.now_ms()); }

  SystemClock clock;
  backend::SessionTickets tickets{kTicketKey, std::chrono::hours(1)};
  RoomCore core{tickets, clock, RoomCoreSettings{}};
  server::RoomEnetServer server{core, nullptr};
  int port = 0;
  AppSettings app{"duelrun", "1.05", "eu"};
};

}  // namespace duelrun::room::testing
