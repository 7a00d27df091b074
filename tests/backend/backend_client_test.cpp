// The client contract the game relies on: answers only from pump(), on the pumping thread, in
// call order; the ticket kept from login; and the fault-injecting wrapper used by game tests.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "backend_test_support.h"
#include "platform/backend/faulty_backend_client.h"

namespace duelrun::backend::testing {
namespace {

// Exercises clients from the caller's side: requests are started, answers are collected by
// pumping, and callbacks record what arrived. The contract tests run once for each kind of world,
// while the unreachable-service test builds its own HTTP client and the fault tests wrap an
// in-process one. Delivery happens only when a test pumps, so a test can look at the state between
// sending and answering. The fault tests arm a failure first, make the calls through a phone, and
// then read coins or call counts to learn whether the service was reached.
class ClientContract : public ::testing::TestWithParam<WorldKind> {
 protected:
  BackendWorld world{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Worlds, ClientContract, every_world(), world_name);

// Pumps until `done` or 10 s.
template <class Pred>
void pump_until(BackendClient& client, Pred done) {
  // Uses the steady clock, so a change of the system time can neither cut the wait short nor
  // prolong it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    client.pump();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // A fatal assertion leaves only this helper. The calling test goes on, so its own checks still
  // run after a time-out.
  ASSERT_TRUE(done()) << "answers did not arrive";
}

TEST_P(ClientContract, AnswersComeOnlyFromPumpOnThePumpingThreadInCallOrder) {
  auto client = world.new_client();
  std::vector<std::string> order;
  // Atomic because a misplaced callback would set it from another thread while the test thread
  // reads it.
  std::atomic<bool> wrong_thread{false};
  const auto main_thread = std::this_thread::get_id();
  auto note = [&](std::string what) {
    if (std::this_thread::get_id() != main_thread) wrong_thread = true;
    order.push_back(std::move(what));
  };

  // The device is unknown and the create flag is off, so this first call fails. The second call
  // creates the account, and the fixed order of the two answers shows that failures and successes
  // share one queue.
  client->login_with_device_id("device-1", false, [&](const LoginResult&) { note("login ok"); },
                               [&](const BackendError& e) { note("login failed: " + e.message); });
  client->login_with_device_id("device-1", true, [&](const LoginResult&) { note("created"); },
                               [&](const BackendError&) { note("create failed"); });
  // Made before the login answer was delivered: it must still carry the new ticket.
  client->execute_function("GameOver", {{"TS", "100"}}, true,
                           [&](const FunctionResult& r) { note("coins " + r.result["Coins"].dump()); },
                           [&](const BackendError& e) { note("GameOver failed: " + e.message); });
  // Gives the answers time to become ready. A client that ran callbacks from its own thread would
  // have filled `order` by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(order.empty()) << "no callback may run before pump()";

  pump_until(*client, [&] { return order.size() == 3; });
  EXPECT_FALSE(wrong_thread);
  // The account never registered and so starts with no coins; 100 points pay one coin per ten,
  // which gives "coins 10".
  EXPECT_EQ(order, (std::vector<std::string>{"login failed: User not found", "created", "coins 10"}));
}

TEST_P(ClientContract, ACallMadeInsideACallbackIsAnsweredInALaterPump) {
  auto client = world.new_client();
  int profile_answers = 0;
  bool logged_in = false;
  client->login_with_device_id("device-1", true, [&](const LoginResult&) {
    logged_in = true;
    // This request starts while the pump is still running callbacks. Its answer has to wait for a
    // later pump, so a callback never runs nested inside another one's delivery round.
    client->get_player_profile([&](const PlayerProfile&) { ++profile_answers; }, nullptr);
  }, nullptr);
  pump_until(*client, [&] { return logged_in; });
  EXPECT_EQ(profile_answers, 0) << "answered inside the pump that ran its caller";
  pump_until(*client, [&] { return profile_answers == 1; });
}

TEST_P(ClientContract, DestroyingAClientDropsItsUndeliveredAnswers) {
  int delivered = 0;
  {
    auto client = world.new_client();
    // Both callbacks count, so neither a success nor a failure may be delivered while the client
    // is being destroyed. The counter is declared outside the block and outlives the client.
    client->login_with_device_id("device-1", true, [&](const LoginResult&) { ++delivered; },
                                 [&](const BackendError&) { ++delivered; });
  }
  EXPECT_EQ(delivered, 0);
}

TEST(HttpClient, AnUnreachableServiceFailsWithANetworkError) {
  // A port that was free a moment ago: bound, then released.
  int port = 0;
  {
    BackendWorld world(Transport::Http);
    // Leaving the block destroys the world and frees its port, so the client below addresses a
    // port where the service no longer listens.
    port = world.port();
  }
  HttpBackendClientOptions options;
  options.port = port;
  options.connect_timeout = std::chrono::milliseconds(500);
  HttpBackendClient client(options);
  auto r = wait_for<LoginResult>(client, [&](auto ok, auto fail) { client.login_with_device_id("d", true, ok, fail); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::Network);
  EXPECT_NE(r.error().message.find("Cannot reach the back-end service"), std::string::npos) << r.error().message;
}

// Each member refers to the one declared before it, so the order of declaration matters: the world
// is built first and destroyed last.
class FaultInjection : public ::testing::Test {
 protected:
  BackendWorld world{Transport::InProcess};
  InProcessBackendClient inner{world.core()};
  FaultyBackendClient faulty{inner};
  Phone phone{faulty};
};

TEST_F(FaultInjection, FailsTheArmedCallsThenPassesThrough) {
  // The fault is armed for two calls, so the third login goes through. The call counter reads 3
  // afterwards, which means refused calls are counted as well.
  faulty.fail(BackendOperation::LoginWithDeviceId, {{ErrorKind::Network, "no route"}, 2});
  for (int i = 0; i < 2; ++i) {
    auto r = phone.login("device-1", true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), (BackendError{ErrorKind::Network, "no route"}));
  }
  ASSERT_TRUE(phone.login("device-1", true).ok());
  EXPECT_EQ(faulty.calls(BackendOperation::LoginWithDeviceId), 3);
  EXPECT_TRUE(phone.login("device-1", false).value().newly_created == false) << "the refused calls made no account";
}

TEST_F(FaultInjection, CanFailOneFunctionByNameWithTheServicesOwnMessages) {
  phone.sign_up("device-1");
  // With a count of -1 the fault does not run out after the three calls; `clear_faults()` ends it.
  // It is tied to the function's name, so `CurrentVersion` passes meanwhile.
  faulty.fail_function("GameOver", {{ErrorKind::SessionExpired, "Session expired"}, -1});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(phone.call("GameOver", {{"TS", "100"}}).error().message, "Session expired");
  EXPECT_TRUE(phone.call("CurrentVersion").ok()) << "other functions are untouched";
  EXPECT_EQ(phone.coins(), 0) << "a call that never reached the service changed nothing";
  EXPECT_EQ(faulty.function_calls("GameOver"), 3);
  faulty.clear_faults();
  EXPECT_TRUE(phone.call("GameOver", {{"TS", "100"}}).ok());
}

TEST_F(FaultInjection, ALostAnswerStillLeavesTheWriteDone) {
  std::string me = phone.sign_up("device-1");
  // The service pays only for a recorded race, so the race has to exist before the report is sent.
  world.record_race("room", me, "0000000000000001", me);
  // The last flag lets the call reach the service and drops only its answer. The phone sees a
  // failure although the win has paid 50 coins, and the retry is answered with "Counted" false and
  // leaves the 50 as they are.
  faulty.fail(BackendOperation::ExecuteFunction, {{ErrorKind::Network, "answer lost"}, 1, true});
  const FunctionArgs report{{"match_id", "room"}, {"winner_id", me}, {"loser_id", "0000000000000001"},
                            {"winner_Score", "10"}, {"loser_score", "0"}};
  EXPECT_FALSE(phone.call("Match_Result", report).ok());
  EXPECT_EQ(phone.coins(), 50) << "the service did carry out the call";
  // The game retries with the same values; the service counts the match once.
  auto retry = phone.call("Match_Result", report);
  ASSERT_TRUE(retry.ok());
  EXPECT_EQ(retry.value()["Counted"], false);
  EXPECT_EQ(phone.coins(), 50);
}

}  // namespace
}  // namespace duelrun::backend::testing
