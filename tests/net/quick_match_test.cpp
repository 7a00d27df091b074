// Quick match end to end between two phones on the in-process services: meeting, the pre-game
// panel and its readiness rule, stopping, an opponent leaving, the waiting guard, and a second
// match after the first.
#include <algorithm>

#include "game/scene_index.h"
#include "tests/net/match_rig.h"

namespace duelrun::testing {
namespace {

// A null reference counts as inactive, so panels and figures can be asked about without a check of
// their own.
bool active(const engine::Ref<engine::GameObject>& o) { return o && o->activeInHierarchy(); }

// Gives the 1-based number of the first active figure, so it compares directly with
// Selected_Character: figures[3] active returns 4. With no figure active it returns 0, which is no
// character's number; with two active the lower number hides the other.
int shownFigure(const std::array<engine::Ref<engine::GameObject>, 5>& figures) {
  for (int i = 0; i < 5; ++i)
    if (active(figures[static_cast<size_t>(i)])) return i + 1;
  return 0;
}

std::vector<States> history(MatchWorld::Phone& p) { return p.nm()->StateHistory(); }

TEST(QuickMatch, TwoPhonesMeetSeeEachOtherAndBothLoadTheRace) {
  MatchWorld world;
  auto& a = world.phoneInLobby("Alpha1", 2);
  auto& b = world.phoneInLobby("Bravo1", 4);
  // The two ranks differ so that each side's text and colour can be told apart; the smaller
  // number, 12, is expected to be shown as ahead of 40.
  a.vnm()->PR = 12;
  b.vnm()->PR = 40;

  ASSERT_TRUE(a.hub()->Quickmatch_btn->press());
  EXPECT_TRUE(active(a.hub()->FindMatchPanel));
  EXPECT_FALSE(a.hub()->Endless_btn->interactable) << "hub buttons locked while searching";
  // A has to be waiting in its own room before B searches. That fixes A as the master and B as the
  // one who joins, which the histories and master checks at the end rely on.
  ASSERT_TRUE(world.runUntil([&] { return a.nm()->state == States::FindingMatch; }));
  const room::RoomSnapshot* room = a.room->room();
  ASSERT_NE(room, nullptr);
  const std::string id = a.vnm()->MyPlayerId;
  ASSERT_GT(room->name.size(), id.size());
  // The name is a number followed by the player's id, so the number is what remains once the id's
  // length is taken off the end: a 20-character name with a 16-character id leaves the first 4.
  // The length check above stops the test before this subtraction could wrap or leave nothing to
  // convert.
  const std::string number = room->name.substr(0, room->name.size() - id.size());
  EXPECT_EQ(room->name.substr(number.size()), id);
  // The digit check comes first because std::stoi throws on text that starts with no number; &&
  // skips the conversion when the check fails.
  EXPECT_TRUE(std::all_of(number.begin(), number.end(), ::isdigit) && std::stoi(number) <= 9998) << room->name;
  EXPECT_EQ(room->max_players, 2);
  EXPECT_TRUE(room->publish_user_ids);
  EXPECT_EQ(room->player_ttl_ms, 1000);
  EXPECT_TRUE(a.hub()->StopFindMatch->interactable);
  // This makes 126 frames, a little past two full seconds, so the timer has moved on to 2 and is
  // well short of 3.
  world.run(2.1);
  EXPECT_EQ(a.hub()->FindingTimerText->text, "00:02");

  ASSERT_TRUE(b.hub()->Quickmatch_btn->press());
  std::vector<std::string> countdown;
  // The predicate runs before each frame and notes the timer's text when it changes, so each value
  // is kept once however many frames it stays up. Sampling begins before the phones have met
  // because the countdown can start while the readiness counts are still rising.
  ASSERT_TRUE(world.runUntil([&] {
    const std::string& t = a.hub()->WaitingTimerTxt->text;
    if (!t.empty() && (countdown.empty() || countdown.back() != t)) countdown.push_back(t);
    return a.nm()->state == States::InWaiting && b.nm()->state == States::InWaiting && b.nm()->ReadyPlayers == 2 &&
           a.nm()->ReadyPlayers == 2;
  }));
  EXPECT_EQ(b.hub()->FindingTimerText->text, "Loading");
  EXPECT_FALSE(a.room->room()->open) << "the master closes the room";
  // The same checks run in both directions, since each phone learns about the other from messages
  // of its own.
  for (auto [me, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    SCOPED_TRACE(me->vnm()->Player_Name);
    EXPECT_EQ(me->nm()->OtherPlayerName, other->vnm()->Player_Name);
    EXPECT_EQ(me->nm()->OtherPlayerID, other->vnm()->MyPlayerId);
    EXPECT_EQ(me->nm()->OtherSelectedCharacter, std::to_string(other->app->prefs().getInt("Selected_Character")));
    EXPECT_TRUE(active(me->hub()->PreGamePanel));
    EXPECT_FALSE(active(me->hub()->FindMatchPanel));
    EXPECT_EQ(me->hub()->OtherPlayerName->text, other->vnm()->Player_Name);
    EXPECT_EQ(shownFigure(me->hub()->Characters), me->app->prefs().getInt("Selected_Character"));
    EXPECT_EQ(shownFigure(me->hub()->OtherPlayerCharacters), other->app->prefs().getInt("Selected_Character"));
  }
  EXPECT_EQ(a.hub()->MYPR->text, "Rank: 12");
  EXPECT_EQ(a.hub()->OtherPR->text, "Rank: 40");
  EXPECT_EQ(a.hub()->MYPR->colour, MultiplayerUI::kRankAhead);
  EXPECT_EQ(a.hub()->OtherPR->colour, MultiplayerUI::kRankBehind);
  EXPECT_EQ(b.hub()->MYPR->colour, MultiplayerUI::kRankBehind);

  // Goes on filling the same list until both races have loaded. The hub disappears with its scene,
  // possibly on one phone before the other, so a missing hub reads as empty text and adds nothing.
  ASSERT_TRUE(world.runUntil([&] {
    const std::string t = a.hub() ? a.hub()->WaitingTimerTxt->text : std::string();
    if (!t.empty() && (countdown.empty() || countdown.back() != t)) countdown.push_back(t);
    return a.scene() == 3 && b.scene() == 3;
  }));
  EXPECT_EQ(countdown, (std::vector<std::string>{"00:05", "00:04", "00:03", "00:02", "00:01", "00:00", "Waiting..."}));
  // A made the room and so passes through FindingMatch; B joined a room that already had a player
  // and goes from the lobby straight to InWaiting.
  EXPECT_EQ(history(a), (std::vector<States>{States::Connecting, States::InLobby, States::FindingMatch,
                                             States::InWaiting, States::InGame}));
  EXPECT_EQ(history(b), (std::vector<States>{States::Connecting, States::InLobby, States::InWaiting, States::InGame}));
  EXPECT_TRUE(a.room->is_master_client());
  EXPECT_FALSE(b.room->is_master_client());
}

TEST(QuickMatch, StoppingASearchLeavesTheRoomAndTheNextSearchStartsFromZero) {
  MatchWorld world;
  auto& a = world.phoneInLobby("Alpha2", 1);
  ASSERT_TRUE(a.hub()->Quickmatch_btn->press());
  ASSERT_TRUE(world.runUntil([&] { return a.nm()->state == States::FindingMatch; }));
  world.run(3.1);
  EXPECT_EQ(a.nm()->SearchTimer, 3);

  ASSERT_TRUE(a.hub()->StopFindMatch->press());
  // No frame has run since the press, so these checks show that the panel, timer and buttons
  // change within the press itself. Leaving the room goes through the room service, which is why
  // the state is awaited further down.
  EXPECT_EQ(a.hub()->FindingTimerText->text, "Stop Finding");
  EXPECT_FALSE(a.nm()->FindingMatch);
  EXPECT_EQ(a.nm()->SearchTimer, 0);
  EXPECT_FALSE(active(a.hub()->FindMatchPanel));
  EXPECT_TRUE(a.hub()->Quickmatch_btn->interactable);
  ASSERT_TRUE(world.runUntil([&] { return a.nm()->state == States::InLobby; }));
  EXPECT_FALSE(a.room->in_room());

  ASSERT_TRUE(a.hub()->Quickmatch_btn->press());
  ASSERT_TRUE(world.runUntil([&] { return a.nm()->state == States::FindingMatch; }));
  world.run(1.1);
  // A timer that carried on from the first search's 3 seconds would show 4 here.
  EXPECT_EQ(a.nm()->SearchTimer, 1);
  EXPECT_EQ(a.hub()->FindingTimerText->text, "00:01");
}

TEST(QuickMatch, QuickMatchInsideARoomLeavesItAndFails) {
  MatchWorld world;
  auto& a = world.phoneInLobby("Alpha3", 1);
  ASSERT_TRUE(a.hub()->Quickmatch_btn->press());
  ASSERT_TRUE(world.runUntil([&] { return a.room->in_room(); }));
  // Calls the manager directly, because the hub locks its buttons during a search and a press
  // could not get this far.
  a.nm()->QuickMatchMaking();
  EXPECT_FALSE(active(a.hub()->FindMatchPanel));
  EXPECT_TRUE(a.hub()->Quickmatch_btn->interactable);
  ASSERT_TRUE(world.runUntil([&] { return a.nm()->state == States::InLobby; }));
  EXPECT_FALSE(a.room->in_room());
}

TEST(QuickMatch, AnOpponentWhoStopsOnThePreGameStopsTheOtherPhoneToo) {
  MatchWorld world;
  auto& a = world.phoneInLobby("Alpha4", 1);
  auto& b = world.phoneInLobby("Bravo4", 2);
  world.meet(a, b);
  // B is the guest here, so A can learn of the stop only through the room, not from its own hub.
  b.hub()->CFM();
  ASSERT_TRUE(world.runUntil([&] { return a.nm()->state == States::InLobby && b.nm()->state == States::InLobby; }));
  for (auto* p : {&a, &b}) {
    EXPECT_FALSE(p->room->in_room());
    EXPECT_FALSE(active(p->hub()->PreGamePanel));
    EXPECT_TRUE(p->hub()->Quickmatch_btn->interactable);
    EXPECT_EQ(p->hub()->FindingTimerText->text, "Stop Finding");
    EXPECT_EQ(p->nm()->OtherPlayerID, "");
    EXPECT_EQ(p->nm()->ReadyPlayers, 0);
  }
  // Eight seconds outlast a countdown from 00:05, so one still running would have moved A from the
  // hub, scene 1, to the race, scene 3.
  world.run(8);
  EXPECT_EQ(a.scene(), 1) << "the stopped pre-game's countdown never loads the race";
}

TEST(QuickMatch, WithoutTheOpponentsCharacterTheCountdownStopsTheMatch) {
  MatchWorld world;
  auto& a = world.phoneInLobby("Alpha5", 1);
  auto& b = world.phoneInLobby("Bravo5", 2);
  // B's character is none of the five, so A never shows it.
  b.app->prefs().setInt("Selected_Character", 9);
  ASSERT_TRUE(a.hub()->Quickmatch_btn->press());
  ASSERT_TRUE(world.runUntil([&] { return a.nm()->state == States::FindingMatch; }));
  ASSERT_TRUE(b.hub()->Quickmatch_btn->press());
  // The counts stay uneven: B can show A's character 1 and reaches 2, while A cannot show 9 and
  // stays at 1. For the same reason meet() is no use here, as it waits for 2 on both phones.
  ASSERT_TRUE(world.runUntil([&] { return a.nm()->ReadyPlayers == 1 && b.nm()->ReadyPlayers == 2; }));
  ASSERT_TRUE(world.runUntil([&] { return a.nm()->state == States::InLobby && b.nm()->state == States::InLobby; }, 12));
  EXPECT_EQ(shownFigure(a.hub()->OtherPlayerCharacters), 0);
  EXPECT_EQ(a.scene(), 1);
  EXPECT_EQ(b.scene(), 1);
}

TEST(QuickMatch, TheWaitingGuardGivesUpOnASilentMaster) {
  MatchWorld world;
  auto& a = world.phoneInLobby("Alpha6", 1);
  auto& b = world.phoneInLobby("Bravo6", 2);
  world.meet(a, b);
  // The master's countdown never ends (its hub stops), while its keep-alive goes on.
  a.hub()->StopHubRoutines();
  // B's own countdown runs out without the master's help, and its text then stays on the waiting
  // message.
  ASSERT_TRUE(world.runUntil([&] { return b.hub()->WaitingTimerTxt->text == "Waiting..."; }));
  world.run(1);
  EXPECT_TRUE(b.room->in_room()) << "after the countdown nothing on the panel limits the wait";
  // A late character from the master starts the guard again; it gives up 15 s later.
  a.nm()->ExchangeCharactersInfo();
  world.run(10);
  EXPECT_TRUE(b.room->in_room());
  // The 10 seconds above fall short of the guard's 15; up to 8 more reach 18, so B must leave
  // within this window.
  ASSERT_TRUE(world.runUntil([&] { return !b.room->in_room(); }, 8));
  EXPECT_FALSE(active(b.hub()->PreGamePanel));
  EXPECT_TRUE(b.hub()->Quickmatch_btn->interactable);
  EXPECT_EQ(b.nm()->OtherPlayerName, "");
}

TEST(QuickMatch, ASecondMatchAfterAFinishedOneMeetsAfresh) {
  MatchWorld world;
  auto& a = world.phoneInLobby("Alpha7", 3);
  auto& b = world.phoneInLobby("Bravo7", 5);
  world.meet(a, b);
  ASSERT_TRUE(world.runUntil([&] { return a.scene() == 3 && b.scene() == 3; }));
  // The race ends on both phones and each goes back to the hub.
  for (auto* p : {&a, &b}) {
    // The flag is raised by hand, as no race is played to its end; the next match has to lower it
    // again on both phones.
    p->nm()->GameFinishedOnce = true;
    p->nm()->LeaveAliveSession();
    p->nm()->LeaveLobbyFunx();
    p->app->scenes().load(kHubScene);
  }
  ASSERT_TRUE(world.runUntil([&] { return a.nm()->state == States::InLobby && b.nm()->state == States::InLobby; }));
  ASSERT_TRUE(world.runUntil([&] { return a.scene() == 1 && b.scene() == 1 && a.hub() && b.hub(); }));
  world.run(0.5);
  b.app->prefs().setInt("Selected_Character", 4);
  // The phones swap roles, so B presses first and makes the room. B also changed from character 5
  // to 4, so a value left over from the first match would show up in A's fields.
  world.meet(b, a);
  EXPECT_FALSE(a.nm()->GameFinishedOnce);
  EXPECT_FALSE(b.nm()->GameFinishedOnce);
  EXPECT_EQ(a.nm()->OtherSelectedCharacter, "4");
  EXPECT_EQ(a.nm()->OtherPlayerID, b.vnm()->MyPlayerId);
  ASSERT_TRUE(world.runUntil([&] { return a.scene() == 3 && b.scene() == 3; }));
  EXPECT_TRUE(b.room->is_master_client()) << "this time B made the room";
}

}  // namespace
}  // namespace duelrun::testing
