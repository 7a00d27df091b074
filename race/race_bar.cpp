/*
 * Shows how far apart the two runners are. Enabling it starts a loop that, every EngineSpeed
 * seconds, turns their gap along z into the bar's width and colour and the icon positions, then
 * limits them. Until both runners are known, the loop keeps searching for them. The same gap ends
 * the race when this phone's runner falls too far behind.
 */
#include "race/race_bar.h"

#include <charconv>
#include <cmath>
#include <string>

#include "account/vibration.h"
#include "net/match_manager.h"
#include "race/room_objects.h"

namespace duelrun {

namespace {

// A character number "1".."5" as an index, or -1.
int characterIndex(const std::string& s) {
  int n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The whole text must be one number: "3" gives 2, while "3a", "6" and an empty text give -1.
  if (ec != std::errc() || end != s.data() + s.size() || n < 1 || n > 5) return -1;
  return n - 1;
}

float clampIcon(float x) {
  if (x > 99) return 100;
  if (x < -99) return -100;
  return x;
}

}  // namespace

void _RaceBar_::onEnable() {
  GetPlayers();
  NM = NetworkManager::NM(app());
  startRoutine(UpdateEngine(), "UpdateEngine");
  LoadCharacters();
}

void _RaceBar_::onDisable() { stopAllRoutines(); }

void _RaceBar_::GetPlayers() {
  const std::vector<engine::GameObject*> runners = app().findAllWithTag("Player");
  // With fewer than two runners nothing is set, and UpdateEngine tries again on its next pass.
  if (runners.size() < 2) return;
  for (engine::GameObject* runner : runners) {
    if (NetworkedObjects::IsMine(app(), NetworkedObjects::ViewOf(runner)))
      MP = runner;
    else
      OP = runner;
  }
}

void _RaceBar_::LoadCharacters() {
  if (!NM) return;
  const int a = characterIndex(NM->SelectedCharacter);
  const int b = characterIndex(NM->OtherSelectedCharacter);
  if (a >= 0 && MPS[static_cast<size_t>(a)]) {
    MPS[static_cast<size_t>(a)]->setActive(true);
    MP2D = MPS[static_cast<size_t>(a)];
  }
  if (b >= 0 && OPS[static_cast<size_t>(b)]) {
    OPS[static_cast<size_t>(b)]->setActive(true);
    OP2D = OPS[static_cast<size_t>(b)];
  }
}

engine::Routine _RaceBar_::UpdateEngine() {
  for (;;) {
    co_await engine::WaitForSeconds(EngineSpeed);
    if (MP && OP) {
      // Positive when this phone's runner leads. Ten units behind gives D = -50: bar scale -10,
      // own icon at -25, the other at 25.
      const float D = (MP->transform().position().z - OP->transform().position().z) * 5;
      Iteration += 1;
      CheckWinning(D);
      // CheckWinning may just have destroyed this object, so the pass ends before touching its
      // widgets.
      if (!isActiveAndEnabled() || gameObject().destroyPending()) co_return;
      if (ColorBarImage) {
        ColorBarImage->transform().localScale.x = D / 5;
        ColorBarImage->colour = ChangeColorBar(D);
      }
      if (MP2D) MP2D->transform().localPosition.x = D * 0.5f;
      if (OP2D) OP2D->transform().localPosition.x = -D * 0.5f;
      Constrains();
    } else {
      GetPlayers();
    }
  }
}

void _RaceBar_::CheckWinning(float Distance) {
  // -201 means a little over 40 units behind. The Iteration test keeps the first 25 passes from
  // deciding the race.
  if (!(Distance < -201 && Iteration > 25)) return;
  if (NM) NM->GameFinished(NM->OtherPlayerID);
  if (app().findWithTag("MGLM")) {
    stopAllRoutines();
    app().destroy(&gameObject());
  }
}

engine::Colour _RaceBar_::ChangeColorBar(float Distance) {
  if (Distance > -66.6f) return kGreen;
  if (Distance > -133.3f && Distance < -66.6f) return kYellow;
  Vibration::Vibrate(app(), 50);
  // The counter gains EngineSpeed per red pass and the sound plays once it reaches 1. At 0.25 s,
  // four passes count up and the fifth plays.
  if (HeartBeatIntervalCounter >= 1) {
    SFX_Funx(HeartBeat);
    HeartBeatIntervalCounter = 0;
  } else {
    HeartBeatIntervalCounter += EngineSpeed;
  }
  return kRed;
}

void _RaceBar_::Constrains() {
  if (ColorBarImage) {
    float& scale = ColorBarImage->transform().localScale.x;
    // Snaps to the end instead of stopping at the threshold: 39.5 becomes 40 and -39.5 becomes
    // -40.
    if (std::fabs(scale) > 39.2f) scale = scale < 0 ? -40.0f : 40.0f;
  }
  if (MP2D) MP2D->transform().localPosition.x = clampIcon(MP2D->transform().localPosition.x);
  if (OP2D) OP2D->transform().localPosition.x = clampIcon(OP2D->transform().localPosition.x);
}

void _RaceBar_::SFX_Funx(const engine::ClipRef& Xclip) {
  auto* audio = getComponent<engine::AudioSource>();
  if (!audio) return;
  audio->stop();
  audio->clip = Xclip;
  audio->play();
}

}  // namespace duelrun
