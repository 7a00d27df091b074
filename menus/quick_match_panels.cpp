// The hub's quick-match half: the find-match panel while an opponent is sought, and the
// pre-game panel where both players see each other for six seconds before the race. The
// matchmaking itself is the match manager's; this side shows it and applies the readiness
// rule (both characters shown, or the match stops).
#include <charconv>
#include <optional>

#include "account/account_manager.h"
#include "game/scene_index.h"
#include "menus/hub.h"
#include "net/match_manager.h"

namespace duelrun {

using engine::Routine;

namespace {

// Seconds shown before the race; LoadCharacterSelection copies it into Waitingtime, which
// WaitingRoomCountDown then lowers.
constexpr int kPreGameSeconds = 6;
// Longer than the whole pre-game countdown, so a running countdown reaches its readiness check
// before a guard started during it can fire.
constexpr double kWaitingGuardSeconds = 15;

void show(engine::Ref<engine::GameObject>& object, bool on) {
  if (object) object->setActive(on);
}

void setText(engine::Ref<engine::Text>& t, const std::string& value) {
  if (t) t->text = value;
}

// A character number "1".."5" as 1..5; nothing for anything else.
std::optional<int> characterNumber(const std::string& text) {
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > 5) return std::nullopt;
  return n;
}

}  // namespace

// Locks the hub's buttons before the search starts, so that no other mode can be opened from them
// under the find-match panel.
void MultiplayerUI::QuickMatch() {
  ButtonsController(0);
  show(FindMatchPanel, true);
  if (auto& nm = NetworkManager::NM(app())) {
    nm->QuickMatchMaking();
    // The timer starts from zero for each search, or the new one would carry on from the time of
    // the last.
    nm->SearchTimer = 0;
  }
  setText(FindingTimerText, "Quick Match Starting");
  // One draw is compared with every index, so at most one picture is shown: a 2 shows the third
  // child and hides the others.
  const int r = app().random().range(0, 5);
  if (FindMatchPanel)
    if (engine::GameObject* pictures = FindMatchPanel->findChild("Characters"))
      for (size_t i = 0; i < pictures->children().size(); ++i) pictures->child(i)->setActive(static_cast<int>(i) == r);
}

// Does nothing outside the hub scene, since a failure can be reported when these panels are no
// longer the active screen.
void MultiplayerUI::FailedQuickMatch() {
  if (app().scenes().active() != kHubScene) return;
  ButtonsController(1);
  show(FindMatchPanel, false);
}

// Stops the search or the pre-game through the match manager. It leaves the panels and the button
// lock as they are; CTS is the method here that hides both panels and unlocks the hub.
void MultiplayerUI::CFM() {
  setText(FindingTimerText, "Stop Finding");
  Btn_activated = true;
  if (auto& nm = NetworkManager::NM(app())) nm->StopFinding();
}

void MultiplayerUI::CTS() {
  show(FindMatchPanel, false);
  show(PreGamePanel, false);
  ButtonsController(1);
}

void MultiplayerUI::Return_From_Character_Selection() {
  if (app().scenes().active() != kHubScene) return;
  ButtonsController(1);
  ActivatePanel(0);
  show(PreGamePanel, false);
  show(FindMatchPanel, false);
}

void MultiplayerUI::ActiveMultiplayerUI() {
  if (app().scenes().active() != kHubScene) return;
  ButtonsController(1);
  show(FindMatchPanel, false);
  show(PreGamePanel, false);
}

void MultiplayerUI::SetFindingText(const std::string& text) { setText(FindingTimerText, text); }

void MultiplayerUI::MakeStopFindingUsable() {
  if (StopFindMatch) StopFindMatch->interactable = true;
}

// Fills the pre-game panel from what the match manager already holds about the opponent, so the
// name and rank must have arrived before this call. Without a manager or an account the names are
// left empty.
void MultiplayerUI::LoadCharacterSelection() {
  NetworkManager* nm = NetworkManager::NM(app()).get();
  show(PreGamePanel, true);
  setText(MYPlayerName, VNManager ? VNManager->Player_Name : std::string());
  setText(OtherPlayerName, nm ? nm->OtherPlayerName : std::string());
  const std::string otherRank = nm ? nm->OtherPR : std::string();
  app().log().debug("opponent rank text: ", otherRank);

  int theirs = 0;
  // The end pointer is checked below as well as the error, because from_chars accepts "12a" as 12
  // and merely stops at the letter.
  const auto [end, ec] = std::from_chars(otherRank.data(), otherRank.data() + otherRank.size(), theirs);
  // A rank the other phone sent that is not a number counts as none.
  if (otherRank.empty() || ec != std::errc() || end != otherRank.data() + otherRank.size()) {
    setText(MYPR, "");
    setText(OtherPR, "");
  } else {
    const int mine = VNManager ? VNManager->PR : 0;
    setText(MYPR, "Rank: " + std::to_string(mine));
    setText(OtherPR, "Rank: " + otherRank);
    // The lower rank number is ahead: with 3 against 7 the player's text gets kRankAhead and the
    // opponent's kRankBehind. Equal ranks colour the player as behind.
    const bool ahead = mine < theirs;
    if (MYPR) MYPR->colour = ahead ? kRankAhead : kRankBehind;
    if (OtherPR) OtherPR->colour = ahead ? kRankBehind : kRankAhead;
  }
  show(FindMatchPanel, false);
  LoadCharacter();
  if (nm) nm->ExchangeCharactersInfo();
  Waitingtime = kPreGameSeconds;
  // An earlier countdown must end before the new one starts, or two loops would lower Waitingtime
  // together and the seconds would run at double speed.
  stopAllRoutines();
  startRoutine(WaitingRoomCountDown());
}

// Shows the player's own character and counts the player as ready; OtherCharacterLoad adds the
// second half of the count that ReadyFunx checks.
void MultiplayerUI::LoadCharacter() {
  startRoutine(WaitingHandler(), "WaitingHandler");
  // Character numbers start at 1 and the vector at 0, so a stored 0 would match no index. It is
  // saved as 1, which shows Characters[0].
  if (app().prefs().getInt("Selected_Character") == 0) app().prefs().setInt("Selected_Character", 1);
  const int n = app().prefs().getInt("Selected_Character");
  for (size_t i = 0; i < Characters.size(); ++i) show(Characters[i], static_cast<int>(i) == n - 1);
  if (auto& nm = NetworkManager::NM(app())) nm->ReadyPlayers += 1;
}

void MultiplayerUI::OtherCharacterLoad(const std::string& CN) {
  const auto k = characterNumber(CN);
  // A rejected number returns before ReadyPlayers is raised, so the opponent does not count as
  // ready and the readiness check stops the match.
  if (!k) {
    app().log().warning("opponent's character \"", CN, "\" is not one of 1..5: ignored");
    return;
  }
  for (size_t i = 0; i < OtherPlayerCharacters.size(); ++i) {
    const bool shown = static_cast<int>(i) == *k - 1;
    show(OtherPlayerCharacters[i], shown);
    if (shown && OtherPlayerCharacters[i])
      if (auto* image = OtherPlayerCharacters[i]->getComponent<engine::Image>()) image->colour = engine::Colour{};
  }
  if (auto& nm = NetworkManager::NM(app())) nm->ReadyPlayers += 1;
  // The guard is restarted rather than doubled: the old one would otherwise still fire on its own
  // 15 seconds.
  stopRoutine("WaitingHandler");
  startRoutine(WaitingHandler(), "WaitingHandler");
}

// The check for zero comes before the decrement, so from 6 the first six ticks show 5 down to 0
// and the seventh calls ReadyFunx.
Routine MultiplayerUI::WaitingRoomCountDown() {
  for (;;) {
    co_await engine::WaitForSeconds(1);
    if (Waitingtime <= 0) {
      ReadyFunx();
      setText(WaitingTimerTxt, "Waiting...");
      // Ends a guard still waiting as well, so PlayerLost does not follow once readiness has been
      // decided.
      stopAllRoutines();
      co_return;
    }
    Waitingtime -= 1;
    setText(WaitingTimerTxt, NetworkManager::TimeConversion(Waitingtime));
  }
}

// Reports the player as lost unless the routine is stopped within the guard time; the name given
// to startRoutine is what lets OtherCharacterLoad stop it.
Routine MultiplayerUI::WaitingHandler() {
  co_await engine::WaitForSeconds(kWaitingGuardSeconds);
  if (auto& nm = NetworkManager::NM(app())) nm->PlayerLost();
}

void MultiplayerUI::ReadyFunx() {
  NetworkManager* nm = NetworkManager::NM(app()).get();
  // LoadCharacter and OtherCharacterLoad add one each, so a count of 1 means that one character
  // never appeared.
  if (!nm || nm->ReadyPlayers != 2) {
    CFM();
    return;
  }
  nm->LG();
  playPregameEnding();
}

void MultiplayerUI::ExecuteGame() {
  playPregameEnding();
  app().scenes().loadAsync(kRaceScene);
}

// Swaps the clip on the panel's own audio source, stopping the current sound first. A missing
// object or source means silence, never a failed start.
void MultiplayerUI::playPregameEnding() {
  if (!VSSFX) return;
  auto* source = VSSFX->getComponent<engine::AudioSource>();
  if (!source) return;
  source->stop();
  source->clip = Pregameending_Sfx;
  source->play();
}

}  // namespace duelrun
