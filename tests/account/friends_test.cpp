// The four friend operations and their notifications, between two phones on one service.
#include "account_test_support.h"

namespace duelrun::testing {
namespace {

using backend::BackendError;

// Two phones with different seeds stand for two devices, so each gets its own account on the
// shared service. Both reach the hub before a test starts, which gives each manager the MyPlayerId
// that the friend calls need.
class Friends : public ::testing::Test {
 protected:
  void SetUp() override {
    alice.toHub();
    bob.toHub();
  }
  // Subscribes a counter to every friend notification of `phone`.
  std::map<std::string, int>& listen(TestPhone& phone) {
    // Elements of a std::map keep their address when others are added, so the reference held by
    // the subscriptions survives listening to the second phone.
    auto& counts = heard[&phone];
    Vemi_Net_Manager& v = *phone.vnm();
    // An entry appears in the counts when its notification is first raised or when a test reads it
    // by name. The size of the map can therefore show that nothing unexpected was heard.
    for (auto [name, event] : {std::pair{"Added", &v.FriendAddedResponse}, std::pair{"Accepted", &v.AcceptFriendResponse},
                               std::pair{"Deleted", &v.DeleteResponse}, std::pair{"DeleteError", &v.DeleteResponseError},
                               std::pair{"IsFriend", &v.RandomPlayer_Friend_State_Added},
                               std::pair{"NotFriend", &v.RandomPlayer_Friend_State_Null}})
      event->subscribe(this, [&counts, name = std::string(name)](Vemi_Net_Manager&) { ++counts[name]; });
    return counts;
  }
  Service service;
  TestPhone alice{service, 1};
  TestPhone bob{service, 2};
  std::map<TestPhone*, std::map<std::string, int>> heard;
};

TEST_F(Friends, RequestConfirmAndRemoveRaiseTheirNotifications) {
  auto& a = listen(alice);
  auto& b = listen(bob);
  const std::string bobId = bob.vnm()->MyPlayerId, aliceId = alice.vnm()->MyPlayerId;

  alice.vnm()->CheckQuickMatchPlayerFriend_State(bobId);
  alice.frames(3);
  EXPECT_EQ(a["NotFriend"], 1) << "empty list";

  alice.vnm()->ADDFRIEND(bobId);
  alice.frames(3);
  EXPECT_EQ(a["Added"], 1);
  alice.vnm()->CheckQuickMatchPlayerFriend_State(bobId);
  alice.frames(3);
  EXPECT_EQ(a["IsFriend"], 1) << "a sent request counts";

  bob.vnm()->ConfirmRequest(aliceId);
  bob.frames(3);
  EXPECT_EQ(b["Accepted"], 1);
  EXPECT_EQ(b.size(), 1u) << "confirming raises nothing else";

  // The same call that withdraws a request also ends a confirmed friendship. Bob makes it, and
  // Alice's next check no longer finds him, so the removal works on both lists.
  bob.vnm()->RemoveFriendRequest(aliceId);
  bob.frames(3);
  EXPECT_EQ(b["Deleted"], 1);
  alice.vnm()->CheckQuickMatchPlayerFriend_State(bobId);
  alice.frames(3);
  // One from the empty list at the start and one from this check after the removal.
  EXPECT_EQ(a["NotFriend"], 2);
  EXPECT_TRUE(alice.consoles().empty());
  EXPECT_TRUE(bob.consoles().empty());
}

// The three operations answer failure in three ways: adding stays silent, removing raises
// DeleteResponseError, and confirming opens a console.
TEST_F(Friends, FailuresOfEachOperation) {
  auto& a = listen(alice);
  const std::string bobId = bob.vnm()->MyPlayerId;

  alice.faults().fail_function("AddFriend");
  alice.vnm()->ADDFRIEND(bobId);
  alice.frames(3);
  EXPECT_EQ(a["Added"], 0);
  EXPECT_TRUE(alice.consoles().empty()) << "a failed request from the race is silent";

  alice.faults().fail_function("RemoveFriendRequest");
  alice.vnm()->RemoveFriendRequest(bobId);
  alice.frames(3);
  EXPECT_EQ(a["DeleteError"], 1);
  EXPECT_EQ(a["Deleted"], 0);

  alice.faults().fail_function("ConfirmFriendRequest");
  alice.vnm()->ConfirmRequest(bobId);
  alice.frames(3);
  EXPECT_EQ(a["Accepted"], 0);
  // The list has a single entry, which also shows that the failed removal before it opened no
  // console.
  EXPECT_EQ(alice.consoles(), std::vector<std::string>{"Server Error 100"});
}

TEST_F(Friends, FailedListReadIsRetriedAfterAGrowingPauseUntilItSucceeds) {
  auto& a = listen(alice);
  // The read fails three times and then works. With pauses of 0.5, 1 and 2 s the calls fall at
  // about 0, 0.5, 1.5 and 3.5 s: two within the first second, and the fourth, successful one
  // within the next six.
  alice.faults().fail(BackendOperation::GetFriendsList, {BackendError{ErrorKind::Unavailable, "down"}, 3});
  alice.vnm()->CheckQuickMatchPlayerFriend_State(bob.vnm()->MyPlayerId);
  alice.run(1);
  EXPECT_EQ(alice.faults().calls(BackendOperation::GetFriendsList), 2) << "not once a frame";
  EXPECT_EQ(a["NotFriend"], 0) << "nothing is heard meanwhile";
  alice.run(6);
  EXPECT_EQ(alice.faults().calls(BackendOperation::GetFriendsList), 4);
  EXPECT_EQ(a["NotFriend"], 1);
  EXPECT_TRUE(alice.logged("0x0 Zero Response from Server"));
}

}  // namespace
}  // namespace duelrun::testing
