// The match manager alone, without services: the pre-game events and the remote calls it
// accepts or drops, what reaches the race level manager and the pickups, and the time format.
#include <gtest/gtest.h>

#include "content/content.h"
#include "net/match_manager.h"
#include "net/race_hooks.h"
#include "net/race_messages.h"
#include "platform/engine/app.h"

namespace duelrun::testing {
namespace {

using room::Array;
using room::Value;

// A bare engine app with one object that carries a NetworkView and the NetworkManager under test.
// The app owns both components, so nm is valid only as long as the Lone it came from. The log sink
// is replaced by one that discards its text, because many cases below provoke rejections on
// purpose.
struct Lone {
  engine::App app{engine::AppConfig{}};
  NetworkManager* nm = nullptr;
  Lone() {
    app.log().setMinimum(engine::LogLevel::Error);
    app.log().setSink([](engine::LogLevel, std::string_view) {});
    content::install(app);
    engine::GameObject& holder = app.createObject("PNM");
    holder.addComponent<NetworkView>();
    nm = &holder.addComponent<NetworkManager>();
  }
};

// Builds an incoming event directly, so a test can give content of a kind that the game's own
// sender would have no reason to produce.
room::CustomEvent event(std::uint8_t code, Value content) {
  room::CustomEvent e;
  e.code = code;
  e.content = std::move(content);
  return e;
}

// Each case gets a fresh manager with all four opponent fields filled in beforehand, so a handler
// that stores part of the content before it rejects the rest is caught. In "profile rank not text"
// the name and id are good and only the third element is wrong, yet the name must still read
// "Before". The last case holds a well-formed profile under code 7, so it is the code alone that
// gets it refused.
TEST(PreGameEvents, MalformedContentChangesNoField) {
  const std::vector<std::pair<const char*, room::CustomEvent>> cases = {
      {"profile not an array", event(0, Value("Zed"))},
      {"profile empty", event(0, Value(Array{}))},
      {"profile with a name only", event(0, Value(Array{"Zed"}))},
      {"profile name not text", event(0, Value(Array{7, "00000000000000ff"}))},
      {"profile id not text", event(0, Value(Array{"Zed", 255}))},
      {"profile rank not text", event(0, Value(Array{"Zed", "00000000000000ff", 3}))},
      {"profile null", event(0, Value())},
      {"character not an array", event(1, Value("3"))},
      {"character empty", event(1, Value(Array{}))},
      {"character a number", event(1, Value(Array{3}))},
      {"character 0", event(1, Value(Array{"0"}))},
      {"character 6", event(1, Value(Array{"6"}))},
      {"character two digits", event(1, Value(Array{"12"}))},
      {"character empty text", event(1, Value(Array{""}))},
      {"another code", event(7, Value(Array{"Zed", "00000000000000ff", "4"}))},
  };
  for (const auto& [name, e] : cases) {
    SCOPED_TRACE(name);
    Lone lone;
    NetworkManager& nm = *lone.nm;
    nm.OtherPlayerName = "Before";
    nm.OtherPlayerID = "id";
    nm.OtherPR = "9";
    nm.OtherSelectedCharacter = "2";
    EXPECT_FALSE(nm.NetworkEventRecived(e));
    EXPECT_EQ(nm.OtherPlayerName, "Before");
    EXPECT_EQ(nm.OtherPlayerID, "id");
    EXPECT_EQ(nm.OtherPR, "9");
    EXPECT_EQ(nm.OtherSelectedCharacter, "2");
  }
}

// The steps share one manager, since each depends on what the one before left behind. Zed sends
// rank "17", Ann sends no rank, and so "17" stays beside Ann's name and id. ClearGameData empties
// the name and the character but not the rank, while ResetInfo sets the character to "000" rather
// than to empty text.
TEST(PreGameEvents, ARankIsTakenOnlyWhenSentAndClearingKeepsIt) {
  Lone lone;
  NetworkManager& nm = *lone.nm;
  EXPECT_TRUE(nm.NetworkEventRecived(event(0, Value(Array{"Zed", "00000000000000ff", "17"}))));
  EXPECT_EQ(nm.OtherPR, "17");
  EXPECT_TRUE(nm.NetworkEventRecived(event(0, Value(Array{"Ann", "00000000000000aa"}))));
  EXPECT_EQ(nm.OtherPlayerName, "Ann");
  EXPECT_EQ(nm.OtherPlayerID, "00000000000000aa");
  EXPECT_EQ(nm.OtherPR, "17");
  EXPECT_TRUE(nm.NetworkEventRecived(event(1, Value(Array{"5"}))));
  EXPECT_EQ(nm.OtherSelectedCharacter, "5");
  nm.ClearGameData();
  EXPECT_EQ(nm.OtherPlayerName, "");
  EXPECT_EQ(nm.OtherSelectedCharacter, "");
  EXPECT_EQ(nm.OtherPR, "17");
  nm.ResetInfo();
  EXPECT_EQ(nm.OtherSelectedCharacter, "000");
}

// Takes the place of the race level and turns each hook call into one string, so a test can
// compare the calls, their arguments and their order in a single check.
struct RecordingRace final : engine::Component, RaceLevelHooks {
  std::vector<std::string> calls;
  void ServerStarter() override { calls.push_back("ServerStarter"); }
  void Client_Starter() override { calls.push_back("Client_Starter"); }
  // The lag is written in whole thousandths with the fraction cut off, so a lag of 0.0004 reads
  // "ServerGo 0" and the expected text does not hang on tiny timing differences.
  void ServerGo(float lag) override { calls.push_back("ServerGo " + std::to_string(static_cast<int>(lag * 1000))); }
  // The suffix appears only when the flag is true, so an expected "LifeUpdate 2" also checks that
  // the flag was false.
  void LifeUpdate(int h, bool mine) override { calls.push_back("LifeUpdate " + std::to_string(h) + (mine ? " mine" : "")); }
  void UpdateSpeed() override { calls.push_back("UpdateSpeed"); }
  void GameFinished(const std::string& w) override { calls.push_back("GameFinished " + w); }
};

// A pickup that starts as "MP", the state in which a claim can still win, and counts how often it
// was collected.
struct RecordingPickup final : engine::Component, PickupClaim {
  std::string picker = "MP";
  int picked = 0;
  const std::string& PickerName() const override { return picker; }
  void SetPickerName(const std::string& n) override { picker = n; }
  void Picked() override { ++picked; }
};

// View 1 is the view the manager answers to in these tests; a case that passes another number
// checks that the call is dropped.
room::RemoteCall call(std::string method, Array args = {}, room::ViewId view = 1) {
  room::RemoteCall c;
  c.view_id = view;
  c.method = std::move(method);
  c.args = std::move(args);
  return c;
}

// The same six calls are sent twice. Without a race they still return true, because a well-formed
// call with nobody to receive it is not an error. The race is created only after that round, so
// the manager has to find it when a call arrives and cannot rely on a lookup made at its own
// start.
TEST(RaceCalls, RaceBoundCallsReachTheRaceLevelManagerOnlyWhileOneExists) {
  Lone lone;
  const std::vector<room::RemoteCall> calls = {
      call("RespondServertoLoadEnvironment"), call("Callclienttoloadenvironment"), call("Callservertostart"),
      call("GH", {2}), call("UCS"), call("FG", {"00000000000000aa"})};
  for (const auto& c : calls) EXPECT_TRUE(lone.nm->Dispatch(c)) << c.method << " without a race: dropped quietly";

  engine::GameObject& level = lone.app.createObject("Level");
  level.setTag("MGLM");
  auto& race = level.addComponent<RecordingRace>();
  for (const auto& c : calls) EXPECT_TRUE(lone.nm->Dispatch(c)) << c.method;
  EXPECT_EQ(race.calls, (std::vector<std::string>{"ServerStarter", "Client_Starter", "ServerGo 0", "LifeUpdate 2",
                                                  "UpdateSpeed", "GameFinished 00000000000000aa"}));
}

// False means that the call was not recognised or its arguments did not fit, unlike the true of a
// good call without a target. A race is present here so that a call slipping through would be
// recorded. The value 1 << 40 is 1099511627776, which a 32-bit int cannot hold, so it must be
// refused and not cut down.
TEST(RaceCalls, CallsOfTheWrongShapeOrForAnotherViewAreDropped) {
  Lone lone;
  engine::GameObject& level = lone.app.createObject("Level");
  level.setTag("MGLM");
  auto& race = level.addComponent<RecordingRace>();
  const std::vector<std::pair<const char*, room::RemoteCall>> cases = {
      {"GH without health", call("GH")},
      {"GH with text", call("GH", {"2"})},
      {"GH beyond an int", call("GH", {Value(std::int64_t{1} << 40)})},
      {"FG with a number", call("FG", {5})},
      {"FG without winner", call("FG")},
      {"DestroyGO with text", call("DestroyGO", {"12"})},
      {"FruitPickedRPC with one argument", call("FruitPickedRPC", {"Zed"})},
      {"FruitPickedRPC with arguments swapped", call("FruitPickedRPC", {1001, "Zed"})},
      {"unknown method", call("Nope")},
      {"another view", call("UCS", {}, 1001)},
  };
  for (const auto& [name, c] : cases) EXPECT_FALSE(lone.nm->Dispatch(c)) << name;
  EXPECT_TRUE(race.calls.empty());
}

TEST(RaceCalls, TheFirstClaimOfAPickupWinsAndUnknownViewsAreIgnored) {
  Lone lone;
  engine::GameObject& fruit = lone.app.createObject("Fruit");
  fruit.addComponent<NetworkView>().ViewId = 2001;
  auto& pickup = fruit.addComponent<RecordingPickup>();
  lone.nm->VNM.reset();  // own display name reads as empty

  EXPECT_TRUE(lone.nm->Dispatch(call("FruitPickedRPC", {"", 2001})));
  EXPECT_EQ(pickup.picked, 1) << "own claim, first: collected";
  // Makes the same pickup claimable again for the second round. The picked count is left at 1, so
  // the last check on it still expects 1 and not 2.
  pickup.picker = "MP";
  EXPECT_TRUE(lone.nm->Dispatch(call("FruitPickedRPC", {"Other", 2001})));
  EXPECT_EQ(pickup.picker, "OP");
  EXPECT_TRUE(lone.nm->Dispatch(call("FruitPickedRPC", {"", 2001})));
  EXPECT_EQ(pickup.picked, 1) << "own claim after the opponent's: nothing";
  // No object has view 4040. The arguments are of the right kind, so the call counts as handled
  // and simply changes nothing.
  EXPECT_TRUE(lone.nm->Dispatch(call("FruitPickedRPC", {"", 4040})));
  EXPECT_TRUE(lone.nm->Dispatch(call("DestroyGO", {4040})));
}

// The counter is first moved to 0.5 so that the reset is visible. Comparing floats exactly works
// because the constant is assigned, not computed.
TEST(RaceCalls, TheKeepAliveCallResetsTheCounter) {
  Lone lone;
  lone.nm->Timeout_timer = 0.5f;
  EXPECT_TRUE(lone.nm->Dispatch(call("Reciver")));
  EXPECT_EQ(lone.nm->Timeout_timer, NetworkManager::Time_to_live);
}

// Hours are dropped, not carried into the minutes: 3661 is one hour, one minute and one second and
// gives "01:01". For -61 both the division and the remainder by 60 keep the sign in C++, which
// gives -1 and -1, each printed with its own minus.
TEST(TimeConversion, MinutesAndSecondsOfTheHour) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "00:00"}, {5, "00:05"}, {59, "00:59"}, {60, "01:00"}, {61, "01:01"},
      {599, "09:59"}, {3599, "59:59"}, {3600, "00:00"}, {3661, "01:01"}, {-61, "-01:-01"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(NetworkManager::TimeConversion(seconds), text) << seconds;
}

}  // namespace
}  // namespace duelrun::testing
