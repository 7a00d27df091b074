// The finish: the first "FG" the server relays ends the race on both phones, with a short
// slow-motion tab, the report of the result (only from a phone whose runner passed z 100)
// and the result panel once the player record has been re-read.
#include <charconv>

#include "account/account_manager.h"
#include "account/error_messages.h"
#include "account/vibration.h"
#include "audio_ads/ad_front.h"
#include "game/scene_index.h"
#include "net/match_manager.h"
#include "race/networked_runner.h"
#include "race/race_level_manager.h"

namespace duelrun {

using engine::Routine;
using engine::WaitForSeconds;

namespace {

// Read twice, in GameFinished for the tab and in CinematicEnding for the panel and the report, so
// the runner's position at each of those moments decides.
constexpr float kReportLine = 100;

void show(const engine::Ref<engine::GameObject>& o) {
  if (o) o->setActive(true);
}

}  // namespace

// Only begins the ending: it saves what the report needs, starts the timed routines and shows the
// tab. CinematicEnding does the rest once TabsDuration has set TabsShowed.
void MultiplayerGameLevelManger::GameFinished(const std::string& Winner) {
  auto* r = app().services().get<room::RoomClient>();
  // Saved now because the report goes out later; with no current room the earlier RoomName is
  // kept.
  if (r && r->room()) RoomName = r->room()->name;
  Otherid = NM ? NM->OtherPlayerID : std::string();
  // Stopped so that no later pass changes OtherScore while the result is being worked out.
  stopRoutine("ScoreSync_Engine");
  if (NM) NM->LeaveAliveSession();
  // A second finish call ends here, so the routines, the tab and the slow motion start once.
  // Without a NetworkManager this object's own finish marks stand in for its flag.
  if (NM) {
    if (NM->GameFinishedOnce) return;
    NM->GameFinishedOnce = true;
  } else if (!finishShown_.empty() || TabsShowed) {
    return;
  }
  startRoutine(CinematicEnding(Winner), "CinematicEnding");
  startRoutine(TabsDuration(), "TabsDuration");
  if (RaceBar_) RaceBar_->setActive(false);
  if (MPC* runner = MyPlayer ? MyPlayer->getComponent<MPC>() : nullptr) runner->GameOver();
  startRoutine(DestroyPrestart(), "DestroyPrestart");
  app().time().setTimeScale(0.1);

  const std::string own = VNM ? VNM->MyPlayerId : std::string();
  const bool hasRunner = static_cast<bool>(MyPlayer);
  const float z = hasRunner ? MyPlayer->transform().position().z : 0;
  // The loser tab is the default. A named winner whose runner stands at z 150 gets the winner tab;
  // at z 60, or with no runner, the abandon tab.
  const std::string* tab = &LoserTabtemplate;
  if (Winner == own && hasRunner && z > kReportLine)
    tab = &WinnerTabTemplate;
  else if (Winner == own && (!hasRunner || z < kReportLine))
    tab = &AdandonTabtemplate;
  engine::GameObject* canvas = app().findWithTag("MC");
  if (!tab->empty()) FinishTabs = app().instantiate(*tab, {}, engine::Quat::identity(), canvas);
}

Routine MultiplayerGameLevelManger::TabsDuration() {
  co_await WaitForSeconds(DurationofTabsAnimation);
  TabsShowed = true;
}

// Winner is taken by value because the routine outlives the GameFinished call that was handed the
// reference.
Routine MultiplayerGameLevelManger::CinematicEnding(std::string Winner) {
  co_await engine::WaitUntil([this] { return TabsShowed; });
  if (FinishTabs) app().destroy(FinishTabs.get());
  show(BGIMG);
  app().time().setTimeScale(1);
  // Read before the report goes out, so that WinnerResult can compare the new score with the old
  // record.
  if (VNM) previousScore = VNM->HighScore;
  // An exception from the ads is logged and the ending goes on; otherwise the player would get no
  // result panel.
  try {
    if (Advert_Handler* ads = Advert_Handler::AHInstance(app()).get()) {
      ads->Start_Inter();
      ads->StartShowingBanners();
    }
  } catch (const std::exception& e) {
    app().log().debug("race: finish ads: ", e.what());
  }

  const std::string own = VNM ? VNM->MyPlayerId : std::string();
  if (MyPlayer && MyPlayer->transform().position().z > kReportLine) {
    if (VNM) PreviousCoins = VNM->Coins;
    Started = false;
    // The score on screen takes precedence; from_chars leaves the computed one in place when the
    // text does not start with a number.
    const int S = [&] {
      int shown = ShownScore();
      if (MyScore) std::from_chars(MyScore->text.data(), MyScore->text.data() + MyScore->text.size(), shown);
      return shown;
    }();
    MPC* runner = MyPlayer->getComponent<MPC>();
    if (Winner != own) {
      // An opponent score still at 0 is replaced by one above the own: S 1200 gives 1500. The
      // winner's branch uses a third of S instead, here 400.
      if (S > 1000 && OtherScore == 0) OtherScore = S + 300;
      finishShown_ = "lose";
      if (VNM) {
        // After the room name come the winner's score, winner's id, loser's id and loser's score,
        // so the two branches pass own and Otherid in opposite places.
        VNM->UpdateResult(RoomName, std::to_string(OtherScore), Otherid, own, std::to_string(S));
        reported_ = true;
        VNM->ResultUpdated.subscribe(*this, [this](Vemi_Net_Manager&) { LoserResult(); });
      }
      const std::string* texts[] = {&LoseOne, &LoseTwo, &LoseThree};
      if (LoseMsg) LoseMsg->text = *texts[app().random().range(0, 3)];
    } else if (!runner) {
      if (VNM) VNM->OpenErrorConsole(ErrorMessages::kUnknownError);
    } else {
      // A winner whose last life went after the deciding "FG" still won that race: it
      // reports like any winner rather than leaving the player without a panel.
      if (S > 1000 && OtherScore == 0) OtherScore = S / 3;
      finishShown_ = "win";
      if (VNM) {
        VNM->UpdateResult(RoomName, std::to_string(S), own, Otherid, std::to_string(OtherScore));
        reported_ = true;
      }
      const std::string* texts[] = {&WinOne, &WinTwo, &WinThree, &WinFour};
      if (WinMsg) WinMsg->text = *texts[app().random().range(0, 4)];
      if (VNM) {
        VNM->ResultUpdated.subscribe(*this, [this](Vemi_Net_Manager&) { WinnerResult(); });
      }
      Vibration::Vibrate(app(), {150, 150, 500}, -1);
    }
    co_return;
  }
  // Reached at z 100 or less, or without a runner. Nothing is reported, so the panel opens at once
  // instead of waiting for ResultUpdated.
  if (VNM) PreviousCoins = VNM->Coins;
  Started = false;
  finishShown_ = "abandon";
  show(Game_Finished_Panel);
  show(AbandonPanel);
  if (Abandon_return_btn) {
    Abandon_return_btn->onClick.removeAll();
    Abandon_return_btn->onClick.add(*this, &MultiplayerGameLevelManger::Lose_And_Abandon_Return);
  }
}

void MultiplayerGameLevelManger::LeaveRoom() {
  auto* r = app().services().get<room::RoomClient>();
  // The result handlers and the return buttons both come here; once the room has been left, a
  // further call does nothing.
  if (r && r->is_connected() && r->in_room()) r->leave_room(true);
}

void MultiplayerGameLevelManger::WinnerResult() {
  LeaveRoom();
  int S = ShownScore();
  if (MyScore) std::from_chars(MyScore->text.data(), MyScore->text.data() + MyScore->text.size(), S);
  if (VNM && previousScore < S) VNM->HighScoreAchieve(S);
  show(Game_Finished_Panel);
  // The difference is what the race paid: 500 coins before the report and 650 after it show 150.
  if (WinningCoins && VNM) WinningCoins->text = std::to_string(VNM->Coins - PreviousCoins);
  show(WinPanel);
  // Dropped so that a later ResultUpdated does not open the panel again.
  if (VNM) VNM->ResultUpdated.unsubscribe(this);
  if (Win_Get_btn) {
    Win_Get_btn->onClick.removeAll();
    Win_Get_btn->onClick.add(*this, &MultiplayerGameLevelManger::Win_Return);
  }
}

void MultiplayerGameLevelManger::LoserResult() {
  LeaveRoom();
  if (MPC* runner = MyPlayer ? MyPlayer->getComponent<MPC>() : nullptr) runner->GameOver();
  show(Game_Finished_Panel);
  show(LosePanel);
  if (Lost_Ok_btn) {
    Lost_Ok_btn->onClick.removeAll();
    Lost_Ok_btn->onClick.add(*this, &MultiplayerGameLevelManger::Lose_And_Abandon_Return);
  }
  if (VNM) VNM->ResultUpdated.unsubscribe(this);
  if (Win_Get_btn) {
    Win_Get_btn->onClick.removeAll();
    Win_Get_btn->onClick.add(*this, &MultiplayerGameLevelManger::Win_Return);
  }
}

void MultiplayerGameLevelManger::Win_Return() {
  LeaveRoom();
  if (Win_Get_btn) Win_Get_btn->interactable = false;
  app().scenes().loadAsync(kHubScene);
  if (VNM) VNM->ShowLoadingFunx();
  SFX_Funx(CoinsSFX);
}

void MultiplayerGameLevelManger::Lose_And_Abandon_Return() {
  // The abandon ending is still in the room at this point; after a loss LoserResult has already
  // left it.
  LeaveRoom();
  SFX_Funx(Close);
  // Either panel's button may have been pressed: neither loads the hub twice.
  if (Abandon_return_btn) Abandon_return_btn->interactable = false;
  if (Lost_Ok_btn) Lost_Ok_btn->interactable = false;
  app().scenes().loadAsync(kHubScene);
  if (VNM) VNM->ShowLoadingFunx();
}

}  // namespace duelrun
