/*
 * Takes one phone from the opening of the race scene to a running race, and keeps its score, pace,
 * health rows and friend button up to date. After awake each phone sends its first call through
 * NetworkManager; the starters then spawn the phone's own runner, and Client_Go or ServerGo sets
 * Started, which lets fixedUpdate work. On both phones MP is the master's runner and OP the
 * other's, the missing one being found later by SetNames. Scores travel as room properties keyed
 * by player name, while friend state arrives through notices that are subscribed and dropped
 * around each question.
 */
#include "race/race_level_manager.h"

#include <algorithm>
#include <charconv>

#include "account/account_manager.h"
#include "audio_ads/ad_front.h"
#include "game/race_tiles.h"
#include "net/match_manager.h"
#include "race/networked_runner.h"
#include "race/race_texts.h"
#include "race/room_objects.h"

namespace duelrun {

using engine::Routine;
using engine::WaitForSeconds;

namespace {

// Green marks this phone's own player and red the opponent, both in the interface and above the
// runners.
constexpr engine::Colour kGreen{0, 1, 0, 1};
constexpr engine::Colour kRed{1, 0, 0, 1};

MPC* runnerOf(const engine::GameObject* object) { return object ? object->getComponent<MPC>() : nullptr; }

}  // namespace

bool MultiplayerGameLevelManger::IsMaster() const { return NetworkedObjects::IsMasterClient(app()); }

engine::GameObject* MultiplayerGameLevelManger::OwnRunner() const { return MyPlayer.get(); }

// ---------------------------------------------------------------- scene opening

void MultiplayerGameLevelManger::awake() {
  // The routine waits before its first pass, so it can be started ahead of the NM and VNM lookups
  // below.
  startRoutine(ScoreSync_Engine(), "ScoreSync_Engine");
  if (RaceBar_) RaceBar_->setActive(true);
  // One of the first five children of the screen's first child is switched on at random; a missing
  // child is simply skipped.
  if (Pre_Start_Screen)
    if (engine::GameObject* alternatives = Pre_Start_Screen->child(0))
      if (engine::GameObject* shown = alternatives->child(static_cast<size_t>(app().random().range(0, 5))))
        shown->setActive(true);
  NM = NetworkManager::NM(app());
  VNM = Vemi_Net_Manager::VNM(app());
  if (IsMaster())
    startRoutine(CallClienttoLoadLevel(), "CallClienttoLoadLevel");
  else
    startRoutine(CallServertoLoadEnvironment(), "CallServertoLoadEnvironment");
  // Has to follow the VNM lookup: without VNM the friend button is left disabled.
  FriendSetUp();
  try {
    AdFront = Advert_Handler::AHInstance(app());
    if (AdFront) AdFront->HideBanners();
  } catch (const std::exception& e) {
    app().log().debug("race: banners not hidden: ", e.what());
  }
}

Routine MultiplayerGameLevelManger::CallClienttoLoadLevel() {
  co_await WaitForSeconds(1);
  if (NM) NM->LCSG();
}

Routine MultiplayerGameLevelManger::CallServertoLoadEnvironment() {
  co_await WaitForSeconds(1);
  if (NM) NM->RSTLE();
}

// ---------------------------------------------------------------- the start handshake

void MultiplayerGameLevelManger::ServerStarter() {
  // When the finish has already been handled, a late start call only clears the match data; no
  // track or runner is made.
  if (NM && NM->GameFinishedOnce) {
    NM->ClearGameData();
    return;
  }
  ServerInit();
  // The track and the master's runner are set up first; the other phone is called a second later.
  startRoutine(CallClienttoLoadEnvironment(), "CallClienttoLoadEnvironment");
}

void MultiplayerGameLevelManger::ServerInit() {
  // Cleared first so that a repeated call does not list the tiles twice.
  Tiles.clear();
  for (int i = 1; i <= kRaceTileCount; ++i) Tiles.push_back(raceTileName(i));
  PLayers = {"P1", "P2", "P3", "P4", "P5"};
  // Five tiles open the track, the first number being used twice.
  for (int index : {0, 0, 1, 2, 3}) StartingTilesSpawnner(index);
  NextCheckPoint = 0;
  SpawnSelectedPlayer();
}

Routine MultiplayerGameLevelManger::CallClienttoLoadEnvironment() {
  co_await WaitForSeconds(1);
  if (NM) NM->CCTLE();
}

void MultiplayerGameLevelManger::Client_Starter() {
  if (NM && NM->GameFinishedOnce) {
    NM->ClearGameData();
    return;
  }
  // The own runner must exist before Client_Go, which starts it through OP. It starts right after
  // the CSTS call, without waiting for an answer.
  ClientInit();
  if (NM) NM->CSTS();
  Client_Go();
}

void MultiplayerGameLevelManger::ClientInit() {
  PLayers = {"P1", "P2", "P3", "P4", "P5"};
  SpawnSelectedPlayer();
}

// The flag is set on both the runner and its animator so that movement and animation start
// together; a null runner is ignored.
void MultiplayerGameLevelManger::StartRunner(engine::GameObject* runner) {
  if (MPC* mpc = runnerOf(runner)) mpc->Executed = true;
  if (auto* animator = runner ? runner->getComponent<engine::Animator>() : nullptr) animator->setBool("Executed", true);
}

void MultiplayerGameLevelManger::ShowNames() {
  try {
    if (MyUIName) {
      MyUIName->text = VNM ? VNM->Player_Name : std::string();
      MyUIName->colour = kGreen;
    }
    if (OtherUIName) {
      OtherUIName->text = NM ? NM->OtherPlayerName : std::string();
      OtherUIName->colour = kRed;
    }
  } catch (const std::exception& e) {
    app().log().debug("race: names not shown: ", e.what());
  }
}

void MultiplayerGameLevelManger::Client_Go() {
  // The opponent's runner may not have appeared yet, so the labels are left to a routine that
  // keeps trying.
  startRoutine(SetNamesClient(), "SetNamesClient");
  StartRunner(OP.get());
  Started = true;
  startRoutine(DestroyPrestart(), "DestroyPrestart");
  ShowNames();
}

void MultiplayerGameLevelManger::ServerGo(float SendTime) {
  if (engine::GameObject* runner = MP.get()) {
    // The other phone's runner has been running while the call travelled.
    MPC* mpc = runnerOf(runner);
    const engine::Vec3 p = runner->transform().position();
    // With Speed 10 and a SendTime of 0.2 the runner is put 2 units further on. Without a runner
    // component it stays where it is.
    const engine::Vec3 ahead{p.x, p.y, p.z + (mpc ? mpc->Speed : 0) * SendTime};
    runner->transform().setPosition(ahead);
    // The physics body is sent to the same point, so that it and the transform agree.
    if (auto* body = runner->getComponent<engine::RigidBody>()) body->movePosition(ahead);
  }
  StartRunner(MP.get());
  startRoutine(SetNamesServer(), "SetNamesServer");
  // Set only here, on the master's path; Client_Go leaves it off because the master lays the track
  // for both phones.
  Activate_Tiles_Algo = true;
  Started = true;
  ShowNames();
  startRoutine(DestroyPrestart(), "DestroyPrestart");
}

void MultiplayerGameLevelManger::SpawnSelectedPlayer() {
  const bool master = IsMaster();
  // Stays 1 when the choice is not a number. With five players "3" picks P3, while "0" or "9"
  // falls back to P1 below, which keeps the index inside PLayers.
  int n = 1;
  if (NM) {
    const std::string& s = NM->SelectedCharacter;
    std::from_chars(s.data(), s.data() + s.size(), n);
  }
  if (n < 1 || static_cast<size_t>(n) > PLayers.size()) n = 1;
  const engine::Vec3 at{master ? kLaneXMaster : kLaneXOther, kSpawnY, kSpawnZ};
  engine::GameObject* made =
      NetworkedObjects::Instantiate(app(), "Players/" + PLayers[static_cast<size_t>(n - 1)], at, engine::Quat::identity());
  if (!made) return;
  (master ? MP : OP) = made;
  // The lane has to match the spawn position: 0 goes with x -2.66 for the master, 2 with x 2.66
  // for the other phone.
  if (MPC* mpc = runnerOf(made)) mpc->Lane = master ? 0 : 2;
  const std::string name = VNM ? VNM->Player_Name : std::string();
  // The same name goes to the room and to the object; SetNames later copies the object's name into
  // the label.
  if (auto* r = app().services().get<room::RoomClient>()) r->set_nickname(name);
  made->setName(name);
}

// ---------------------------------------------------------------- name labels

void MultiplayerGameLevelManger::SetNames(bool master) {
  std::vector<engine::GameObject*> runners = app().findAllWithTag("Player");
  // Until both runners are in the scene nothing is assigned or labelled; the calling routine tries
  // again.
  if (runners.size() < 2) return;
  for (engine::GameObject* runner : runners) {
    const bool own = NetworkedObjects::IsMine(app(), NetworkedObjects::ViewOf(runner));
    if (own) {
      // The other phone needs no assignment for its own runner, since SpawnSelectedPlayer already
      // put it in OP.
      if (master) MP = runner;
    } else {
      (master ? OP : MP) = runner;
    }
    if (engine::GameObject* label = runner->findChild("MyName")) {
      if (auto* text = label->getComponent<engine::Text>()) {
        text->text = runner->name();
        text->colour = own ? kGreen : kRed;
      }
      // What the front-ends draw floating above the runner.
      if (auto* shown = label->getComponent<engine::Shape>()) {
        shown->label = runner->name();
        shown->colour = own ? kGreen : kRed;
      }
    }
  }
}

Routine MultiplayerGameLevelManger::SetNamesServer() {
  for (;;) {
    co_await WaitForSeconds(0.5);
    // Spawning fills only MP on the master, so OP is what SetNames still has to find. The pass
    // after it succeeds ends the routine.
    if (MP && OP) co_return;
    SetNames(true);
  }
}

Routine MultiplayerGameLevelManger::SetNamesClient() {
  for (;;) {
    co_await WaitForSeconds(0.5);
    // The mirror case: OP is filled by spawning here and MP has to be found.
    if (MP && OP) co_return;
    SetNames(false);
  }
}

Routine MultiplayerGameLevelManger::DestroyPrestart() {
  co_await WaitForSeconds(0.35);
  // Both the start and the finish launch this routine, so the screen may already be gone.
  if (Pre_Start_Screen) app().destroy(Pre_Start_Screen.get());
}

// ---------------------------------------------------------------- score and pace

void MultiplayerGameLevelManger::fixedUpdate() {
  // Nothing moves on before the start calls set Started, and CinematicEnding clears it again.
  if (!Started) return;
  TileMainFunx();
  ScoreGenrator();
  AdjustSpeed();
}

int MultiplayerGameLevelManger::ShownScore() const { return BonasScore + ScoreVar; }

void MultiplayerGameLevelManger::ScoreGenrator() {
  if (!MyPlayer) return;
  // Two points per unit of distance, cut to a whole number: z 50.4 gives 100. A position at or
  // behind zero scores 0. The value is recomputed from the position, not added up, so bonus points
  // are kept apart in BonasScore.
  const double z2 = static_cast<double>(MyPlayer->transform().position().z) * 2;
  ScoreVar = z2 > 0 ? static_cast<int>(z2) : 0;
  if (MyScore) MyScore->text = std::to_string(ShownScore());
}

void MultiplayerGameLevelManger::AdjustSpeed() {
  if (!MyPlayer) return;
  auto* animator = MyPlayer->getComponent<engine::Animator>();
  MPC* mpc = runnerOf(MyPlayer.get());
  if (!animator || !mpc) return;
  // The rates are written again at each fixed step, so changes made by UpdateSpeed or to the bonus
  // reach the animator without further calls.
  animator->setFloat("RunSpeed", RunSpeed + BonasRunningSpeed * mpc->SpeedController);
  animator->setFloat("SlideSpeed", SlideSpeed);
}

void MultiplayerGameLevelManger::UpdateSpeed() {
  if (!MyPlayer) return;
  if (MPC* mpc = runnerOf(MyPlayer.get())) mpc->UpdateSpeed(0.25f);
  // The limit is tested before adding, so the last step may pass it slightly. From the default
  // values sliding takes about 50 calls to reach 1.4 and running about 80 to reach 1.6.
  if (SlideSpeed < 1.4f) SlideSpeed += 0.008f;
  if (RunSpeed < 1.6f) RunSpeed += 0.01f;
}

void MultiplayerGameLevelManger::SFX_Funx(const engine::ClipRef& Xclip) {
  auto* audio = getComponent<engine::AudioSource>();
  if (!audio) return;
  // There is a single audio source, so a new sound cuts off the one before it.
  audio->stop();
  audio->clip = Xclip;
  audio->play();
}

// ---------------------------------------------------------------- score sync

Routine MultiplayerGameLevelManger::ScoreSync_Engine() {
  for (;;) {
    co_await WaitForSeconds(0.333);
    auto* r = app().services().get<room::RoomClient>();
    // Ends the routine for good once the phone is out of the room; nothing in the loop restarts
    // it.
    if (!r || !r->in_room()) co_return;
    const std::string own = VNM ? VNM->Player_Name : std::string();
    // The score is stored under the player's own name and the other phone looks it up by that
    // name, so both must hold the same spelling.
    r->set_room_properties(room::Map{{own, room::Value(ShownScore())}});
    const room::RoomSnapshot* snapshot = r->room();
    if (!snapshot || !NM) continue;
    const auto it = snapshot->custom_properties.find(NM->OtherPlayerName);
    if (it == snapshot->custom_properties.end()) continue;
    // The other phone writes this entry: only a whole number that fits is taken.
    if (const auto* v = it->second.get_if<std::int64_t>()) {
      if (*v >= std::numeric_limits<int>::min() && *v <= std::numeric_limits<int>::max()) OtherScore = static_cast<int>(*v);
    } else if (const auto* s = it->second.get_if<std::string>()) {
      // The whole text must be a number: "120" is taken, while "120x" leaves the previous
      // OtherScore in place.
      int parsed = 0;
      const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), parsed);
      if (ec == std::errc() && end == s->data() + s->size()) OtherScore = parsed;
    }
  }
}

// ---------------------------------------------------------------- health rows

void MultiplayerGameLevelManger::LifeUpdate(int CurrentHealth, bool Mine) {
  // The row is blacked out first and then lit from the left, so the same code serves lost and
  // regained lives: a count of 2 leaves the third image black.
  auto& row = Mine ? Health : OtherHealth;
  for (auto& image : row)
    if (image) image->colour = {0, 0, 0, 1};
  // The opponent's count comes from the other phone: never more images than the row has.
  const int lit = std::clamp(CurrentHealth, 0, static_cast<int>(row.size()));
  for (int i = 0; i < lit; ++i)
    if (row[static_cast<size_t>(i)]) row[static_cast<size_t>(i)]->colour = {1, 1, 1, 1};
}

// ---------------------------------------------------------------- the friend button

void MultiplayerGameLevelManger::FriendSetUp() {
  if (!AddFriendRandomPlayer) return;
  AddFriendRandomPlayer->onClick.removeAll();
  // Stays disabled until Unknown_Player_Confirmed reports that the opponent is not yet a friend.
  AddFriendRandomPlayer->interactable = false;
  if (!VNM) return;
  watchFriendState();
}

// Asks whether the opponent is already a friend; the answer comes as one of two notices.
void MultiplayerGameLevelManger::watchFriendState() {
  // Both notices are subscribed before the question is asked, so an immediate answer is not
  // missed.
  VNM->RandomPlayer_Friend_State_Added.subscribe(*this, [this](Vemi_Net_Manager&) { Already_Added_Player(); });
  VNM->RandomPlayer_Friend_State_Null.subscribe(*this, [this](Vemi_Net_Manager&) { Unknown_Player_Confirmed(); });
  VNM->CheckQuickMatchPlayerFriend_State(NM ? NM->OtherPlayerID : std::string());
}

// Either answer settles the question, so both subscriptions go together.
void MultiplayerGameLevelManger::stopWatchingFriendState() {
  if (!VNM) return;
  VNM->RandomPlayer_Friend_State_Added.unsubscribe(this);
  VNM->RandomPlayer_Friend_State_Null.unsubscribe(this);
}

void MultiplayerGameLevelManger::Already_Added_Player() {
  stopWatchingFriendState();
  if (!AddFriendRandomPlayer) return;
  // After a request from this phone the state is asked again; that answer must not replace the
  // "request sent" text.
  if (engine::GameObject* label = AddFriendRandomPlayer->gameObject().child(0))
    if (auto* text = label->getComponent<engine::Text>(); text && text->text != RaceTexts::kRequestSent)
      text->text = RaceTexts::kAlreadyAdded;
  AddFriendRandomPlayer->interactable = false;
}

void MultiplayerGameLevelManger::Unknown_Player_Confirmed() {
  stopWatchingFriendState();
  if (!AddFriendRandomPlayer) return;
  AddFriendRandomPlayer->interactable = true;
  // Cleared before adding, because this can run again after a request and one press must send one
  // request.
  AddFriendRandomPlayer->onClick.removeAll();
  AddFriendRandomPlayer->onClick.add(*this, &MultiplayerGameLevelManger::Add_Random_Player);
}

void MultiplayerGameLevelManger::Add_Random_Player() {
  if (VNM) {
    VNM->ADDFRIEND(NM ? NM->OtherPlayerID : std::string());
    VNM->FriendAddedResponse.subscribe(*this, [this](Vemi_Net_Manager&) { FriendAddResponse(); });
  }
  if (!AddFriendRandomPlayer) return;
  // Blocks a second press while the request is under way; the check after the response may enable
  // the button again.
  AddFriendRandomPlayer->interactable = false;
  SFX_Funx(Close);
  if (engine::GameObject* label = AddFriendRandomPlayer->gameObject().child(0))
    if (auto* text = label->getComponent<engine::Text>()) text->text = RaceTexts::kRequestSent;
}

void MultiplayerGameLevelManger::FriendAddResponse() {
  if (!VNM) return;
  VNM->FriendAddedResponse.unsubscribe(this);
  // The response itself is not read for success; the friend state is asked again and its answer
  // sets the button.
  watchFriendState();
}

void MultiplayerGameLevelManger::onDisable() {
  // These handlers capture this object, so they are withdrawn before a later notice can reach a
  // disabled component.
  stopWatchingFriendState();
  if (VNM) VNM->FriendAddedResponse.unsubscribe(this);
  if (AddFriendRandomPlayer) AddFriendRandomPlayer->onClick.removeAll();
  stopRoutine("ScoreSync_Engine");
}

}  // namespace duelrun
