// The player record: each read and write, its notifications, the loading panel and counter,
// and the retry-or-fail rule with its growing pause.
#include "account/name_editor_errors.h"
#include "account_test_support.h"

namespace duelrun::testing {
namespace {

using backend::BackendError;

// A phone in the hub whose player has a name and the starting record.
class Record : public ::testing::Test {
 protected:
  // The name comes first because a record without one raises no notifications and opens the editor
  // instead. The assertions stop a test whose starting state is not reached, rather than let it
  // fail later for a reason hard to see.
  void SetUp() override {
    phone.toHub();
    vnm().UpdateName("Runner01");
    phone.frames(5);
    ASSERT_EQ(vnm().Player_Name, "Runner01");
    ASSERT_FALSE(phone.loadingShown());
  }
  Vemi_Net_Manager& vnm() { return *phone.vnm(); }
  // Records the order in which the four record notifications are raised.
  void listen() {
    // Tests call this after SetUp, so the notifications raised by setting the name are not in the
    // list.
    vnm().Updates.subscribe(this, [this](Vemi_Net_Manager&) { heard.push_back("Updates"); });
    vnm().Reward.subscribe(this, [this](Vemi_Net_Manager&) { heard.push_back("Reward"); });
    vnm().Purchase.subscribe(this, [this](Vemi_Net_Manager&) { heard.push_back("Purchase"); });
    vnm().ResultUpdated.subscribe(this, [this](Vemi_Net_Manager&) { heard.push_back("ResultUpdated"); });
  }
  Service service;
  TestPhone phone{service};
  std::vector<std::string> heard;
};

TEST_F(Record, EndlessScoreGrantsCoinsAndRemovesThePanelOnTheLastReply) {
  listen();
  service.clock().advance(std::chrono::minutes(1));  // the run took its time
  vnm().OfflineGameEnd(1234);
  EXPECT_TRUE(phone.loadingShown());
  // One count for each awaited reply: GameOver, the coins and the statistics. Every reply takes
  // one off, and the panel goes when the count reaches 0.
  EXPECT_EQ(vnm().LoadingCounter, 3);
  phone.frames(1);
  EXPECT_TRUE(phone.loadingShown()) << "GameOver answered; coins and statistics still to come";
  phone.frames(3);
  // A run grants a tenth of its score, rounded down: 1234 gives 123, on top of the 150 starting
  // coins.
  EXPECT_EQ(vnm().Coins, 150 + 123);
  EXPECT_EQ(vnm().HighScore, 1234);
  EXPECT_EQ(vnm().LoadingCounter, 0);
  EXPECT_FALSE(phone.loadingShown());
  // Reward comes from the GameOver reply, followed by one Updates each for the coins and the
  // statistics.
  EXPECT_EQ(heard, (std::vector<std::string>{"Reward", "Updates", "Updates"}));
}

TEST_F(Record, UnlockSendsTheNewCharactersStringAndRaisesPurchase) {
  // Enough coins for character 3 through endless runs (500 a run at most).
  for (int i = 0; i < 19; ++i) {
    // Nineteen runs at the limit of 500 give 9500 coins, which with the starting 150 makes 9650. A
    // score of 5000 is just what reaches that limit.
    service.clock().advance(std::chrono::minutes(1));
    vnm().OfflineGameEnd(5000);
    phone.frames(4);
  }
  ASSERT_GE(vnm().Coins, 9500);
  listen();
  vnm().UnlockCharacter(3);
  EXPECT_EQ(vnm().LoadingCounter, 3);
  phone.frames(4);
  // The third digit from the left turned from 0 to 1, which marks character 3 as unlocked.
  EXPECT_EQ(vnm().CharacterUnlockValues, 11100);
  // Character 3 costs 9500, so 150 coins are left.
  EXPECT_EQ(vnm().Coins, 150 + 19 * 500 - 9500);
  EXPECT_FALSE(phone.loadingShown());
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "Purchase"), 1);
  EXPECT_TRUE(phone.consoles().empty());
}

TEST(UnlockedCharacters, SetsTheDigitOfTheCharacter) {
  // Characters count from 1, starting at the leftmost digit, so character 4 changes 11000 to
  // 11010. A character already unlocked leaves the string as it was, and a number beyond the five
  // digits gives an empty string.
  EXPECT_EQ(Vemi_Net_Manager::UnlockedCharacters(11000, 4), "11010");
  EXPECT_EQ(Vemi_Net_Manager::UnlockedCharacters(11000, 1), "11000");
  EXPECT_EQ(Vemi_Net_Manager::UnlockedCharacters(11101, 5), "11101");
  EXPECT_EQ(Vemi_Net_Manager::UnlockedCharacters(0, 3), "") << "record not loaded yet";
  EXPECT_EQ(Vemi_Net_Manager::UnlockedCharacters(11000, 6), "");
}

TEST_F(Record, AccountDataReadFillsTheRecordAndCountsFourReplies) {
  // Each field gets a value the service would not return, so the checks below pass only if every
  // one of them was read again.
  vnm().Coins = vnm().HighScore = vnm().CharacterUnlockValues = vnm().MaxLevel = -1;
  vnm().Player_Name = "XXX";
  listen();
  vnm().Checking_player_Account_Data();
  phone.frames(4);
  EXPECT_EQ(vnm().Player_Name, "Runner01");
  EXPECT_EQ(vnm().Coins, 150);
  EXPECT_EQ(vnm().CharacterUnlockValues, 11000);
  EXPECT_EQ(vnm().MaxLevel, 1);
  EXPECT_EQ(vnm().HighScore, 0);
  EXPECT_EQ(vnm().TotalWins, "0");
  EXPECT_EQ(vnm().LoadingCounter, 0);
  EXPECT_FALSE(phone.loadingShown());
  // Four replies, each raising Updates once, so a reply that is lost or handled twice changes this
  // number.
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "Updates"), 4);
}

TEST_F(Record, MatchResultReReadsTheRecordAndIsSentAgainWithTheSameValues) {
  listen();
  // The answer is lost on the way back: the service counted the report, the phone retries.
  backend::testing::record_race(service.core(), service.clock(), "room-1", vnm().MyPlayerId, "0123456789abcdef",
                                vnm().MyPlayerId);
  // The call fails once, and the last flag lets it reach the service before its answer is lost.
  // The retry therefore repeats a report that has already been counted.
  phone.faults().fail_function("Match_Result", {BackendError{ErrorKind::Network, "lost"}, 1, true});
  vnm().UpdateResult("room-1", "300", vnm().MyPlayerId, "0123456789abcdef", "120");
  // The first pause is half a second, so 1.5 s leaves room for the retry and for reading the
  // record again.
  phone.run(1.5);
  EXPECT_EQ(phone.faults().function_calls("Match_Result"), 2);
  EXPECT_EQ(vnm().TotalWins, "1") << "counted once however often it is sent";
  // The win adds 50 to the starting 150. Had the repeated report been counted too, there would be
  // 250.
  EXPECT_EQ(vnm().Coins, 200);
  // ResultUpdated is raised last, after the re-read record is in, so its listeners find the new
  // values.
  EXPECT_EQ(heard.back(), "ResultUpdated");
}

// Every read or write that retries: failed once with the network present, it is sent again;
// failed with no connection, its console opens.
TEST_F(Record, RetryOrFail) {
  // Each row knows how to make its call fail, how to start it and how to count it, because some
  // calls go through a named function and others through a backend operation.
  struct Case {
    const char* name;
    std::function<void(backend::FaultyBackendClient&)> arm;
    std::function<void(Vemi_Net_Manager&)> call;
    std::function<int(backend::FaultyBackendClient&)> calls;
    const char* console;
    bool connectionForm;
  };
  const Case cases[] = {
      {"Playerinfo", [](auto& f) { f.fail_function("_User_data_Quillon_funx"); }, [](auto& v) { v.Playerinfo(); },
       [](auto& f) { return f.function_calls("_User_data_Quillon_funx"); }, "Connection error", true},
      {"GettingUserData", [](auto& f) { f.fail(BackendOperation::GetUserData); }, [](auto& v) { v.GettingUserData(); },
       [](auto& f) { return f.calls(BackendOperation::GetUserData); }, "Server fetch failed Error BE030", false},
      {"GetCoins", [](auto& f) { f.fail(BackendOperation::GetInventory); }, [](auto& v) { v.GetCoins(); },
       [](auto& f) { return f.calls(BackendOperation::GetInventory); }, "Server Error PF40", false},
      {"GetStats", [](auto& f) { f.fail(BackendOperation::GetStatistics); }, [](auto& v) { v.GetStats(); },
       [](auto& f) { return f.calls(BackendOperation::GetStatistics); }, "Server fetch failed Error PF050", false},
      {"CompleteRegistration", [](auto& f) { f.fail_function("CompleteRegisteration"); },
       [](auto& v) { v.CompleteRegistration(); }, [](auto& f) { return f.function_calls("CompleteRegisteration"); },
       "Server Error PF20", false},
      {"UpdateResult", [](auto& f) { f.fail_function("Match_Result"); },
       [](auto& v) { v.UpdateResult("room-2", "10", v.MyPlayerId, "0123456789abcdef", "5"); },
       [](auto& f) { return f.function_calls("Match_Result"); }, "Server Error PF20", false},
  };
  for (const Case& c : cases) {
    for (bool online : {true, false}) {
      // Every run gets its own service and phone, so neither call counts nor open consoles carry
      // over from one case to the next.
      Service s;
      TestPhone p(s);
      p.toHub();
      p.vnm()->UpdateName("Runner02");
      p.frames(5);
      // Reaching the hub and setting the name may already have made this call, so only the
      // difference from here on is compared.
      const int before = c.calls(p.faults());
      // This changes only what the connectivity probe finds; the backend failure is set
      // separately. Together they show that the probe's answer decides between sending again and
      // opening the console.
      p.web().set_connected(online);
      c.arm(p.faults());
      c.call(*p.vnm());
      p.run(2);
      if (online) {
        // The failed call and its one repeat, which succeeds, so nothing is sent after it within
        // the two seconds.
        EXPECT_EQ(c.calls(p.faults()) - before, 2) << c.name;
        EXPECT_TRUE(p.consoles().empty()) << c.name;
      } else {
        EXPECT_EQ(c.calls(p.faults()) - before, 1) << c.name;
        EXPECT_EQ(p.consoles(), std::vector<std::string>{c.console}) << c.name;
        // Only the Playerinfo row opens the connection form; the others use the general one.
        EXPECT_EQ(p.shown("MC/Vemi_Console_Error"), c.connectionForm) << c.name;
      }
    }
  }
}

TEST_F(Record, WritesThatFailOpenTheConsoleAtOnce) {
  struct Case {
    const char* function;
    std::function<void(Vemi_Net_Manager&)> call;
    const char* console;
  };
  const Case cases[] = {
      {"UC", [](auto& v) { v.UnlockCharacter(3); }, "Server not Responding Error 040"},
      {"GameOver", [](auto& v) { v.OfflineGameEnd(10); }, "Server Error 120"},
  };
  for (const Case& c : cases) {
    phone.faults().fail_function(c.function);
    c.call(vnm());
    phone.frames(3);
    EXPECT_EQ(phone.consoles(), std::vector<std::string>{c.console}) << c.function;
    // The network is present here, yet the call is not sent again. These writes go straight to the
    // console, unlike the ones in the table above.
    EXPECT_EQ(phone.faults().function_calls(c.function), 1) << c.function;
    // The open console is removed before the next case, because the expected list holds one
    // message only. The frame that follows runs before that case starts.
    for (auto& o : phone.app().objects())
      if (o->getComponent<ErrorFuntions>()) phone.app().destroy(o.get());
    phone.frames(1);
  }
  phone.faults().fail(BackendOperation::GetPlayerProfile);
  vnm().Checking_player_Account_Data();
  phone.frames(3);
  EXPECT_EQ(phone.consoles(), std::vector<std::string>{"Server Error 080"});
}

TEST_F(Record, RetriesWaitAGrowingPause) {
  // The pause starts at 0.5 s, doubles with each failure and stays at 8 s. It is kept for each
  // key, so "y" starts again at 0.5 although "x" has reached the limit.
  EXPECT_EQ(vnm().NextRetryPause("x"), 0.5);
  EXPECT_EQ(vnm().NextRetryPause("x"), 1);
  EXPECT_EQ(vnm().NextRetryPause("x"), 2);
  EXPECT_EQ(vnm().NextRetryPause("x"), 4);
  EXPECT_EQ(vnm().NextRetryPause("x"), 8);
  EXPECT_EQ(vnm().NextRetryPause("x"), 8);
  EXPECT_EQ(vnm().NextRetryPause("y"), 0.5);

  // A service that keeps failing while the probe answers at once: sent at 0, then after
  // pauses of 0.5, 1, 2 and 4 s, so five calls within 10 s instead of one a frame.
  phone.faults().fail(BackendOperation::GetInventory, {BackendError{ErrorKind::Unavailable, "down"}, -1});
  const int start = phone.faults().calls(BackendOperation::GetInventory);
  vnm().GetCoins();
  phone.run(10);
  // The calls fall at about 0, 0.5, 1.5, 3.5 and 7.5 s. The sixth is due 8 s after the fifth, at
  // about 15.5 s, and so lies outside the ten seconds.
  EXPECT_EQ(phone.faults().calls(BackendOperation::GetInventory) - start, 5);
  // Success resets the pause.
  phone.faults().clear_faults();
  // Ten seconds have passed and the waiting sixth call is due at about 15.5 s. Eight more take the
  // clock beyond it, so the call succeeds and resets the pause.
  phone.run(8);
  phone.faults().fail(BackendOperation::GetInventory, {BackendError{ErrorKind::Unavailable, "down"}, 1});
  const int before = phone.faults().calls(BackendOperation::GetInventory);
  vnm().GetCoins();
  phone.run(1);
  // Both calls fit into one second only if the pause is back at 0.5 s. Had it stayed at 8 s, the
  // second would not have been sent yet.
  EXPECT_EQ(phone.faults().calls(BackendOperation::GetInventory) - before, 2);
}

TEST(RecordWithoutAName, OpensTheEditorAndRaisesNothing) {
  Service fresh;
  TestPhone newcomer(fresh);
  newcomer.toHub();
  int raised = 0;
  // Listening starts only in the hub, so the counter covers the read below and nothing from the
  // login.
  newcomer.vnm()->Updates.subscribe(&raised, [&](Vemi_Net_Manager&) { ++raised; });
  newcomer.vnm()->ResultUpdated.subscribe(&raised, [&](Vemi_Net_Manager&) { ++raised; });
  newcomer.vnm()->Playerinfo();
  newcomer.frames(3);
  EXPECT_EQ(raised, 0);
  EXPECT_TRUE(newcomer.vnm()->CreatingUser);
  EXPECT_FALSE(newcomer.loadingShown());
}

// The name editor's component as the manager sees it.
class FakeEditor : public engine::Component, public NameEditorErrors {
 public:
  // The manager reaches the editor through the NameEditorErrors interface. This fake keeps each
  // message, so the test can tell how many arrived.
  void ShowServiceError(const std::string& message) override { shown.push_back(message); }
  std::vector<std::string> shown;
};

TEST(NameChange, RefusedNameShowsTheServiceMessageInTheEditor) {
  Service service;
  // A different seed makes this another device with its own account, so the name is taken by
  // someone else when the second phone asks for it.
  TestPhone other(service, 99);
  other.toHub();
  other.vnm()->UpdateName("TakenName");
  other.frames(5);

  TestPhone phone(service);
  phone.toHub();
  engine::GameObject* editor = phone.app().findWithTag("NameEditor");
  ASSERT_NE(editor, nullptr);
  // The fake is attached to the editor object that the hub opened for the nameless account, since
  // that is where the manager looks for the component.
  auto& fake = editor->addComponent<FakeEditor>();
  phone.vnm()->UpdateName("TakenName");
  phone.frames(3);
  ASSERT_EQ(fake.shown.size(), 1u);
  EXPECT_FALSE(fake.shown[0].empty());
  EXPECT_NE(phone.app().findWithTag("NameEditor"), nullptr);
  // The name is still the one the manager held before the request, so a refused name is not kept
  // on the phone.
  EXPECT_EQ(phone.vnm()->Player_Name, "XXX");
}

}  // namespace
}  // namespace duelrun::testing
