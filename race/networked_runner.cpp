/*
 * Runs both runners of a race on a phone. PlayerInit settles ownership once in mine_, and nearly
 * every later step branches on it. The owned runner reads input in update, moves in fixedUpdate
 * and handles contacts, and its WriteState produces the record that ReadState applies to the copy
 * on the other phone. Hits, claimed fruit and the result are passed on through NetworkManager,
 * while networked obstacles are removed by the master.
 */
#include "race/networked_runner.h"

#include <cmath>
#include <cstdlib>

#include "account/account_manager.h"
#include "account/vibration.h"
#include "net/match_manager.h"
#include "race/race_camera.h"
#include "race/race_pickup.h"
#include "race/race_level_manager.h"
#include "runner/particle_controller.h"
#include "runner/swipe_input.h"

namespace duelrun {

using engine::Routine;
using engine::WaitForSeconds;

namespace {

// Searches again on each call and gives null when the tagged object or its component is absent, so
// callers test the result.
MultiplayerGameLevelManger* raceLevel(engine::App& app) {
  engine::GameObject* holder = app.findWithTag("MGLM");
  return holder ? holder->getComponent<MultiplayerGameLevelManger>() : nullptr;
}

// Accepts float and double only; an integer, NaN or infinity gives nothing. ReadState depends on
// this to keep such values out of the transform.
std::optional<float> number(const room::Value& v) {
  if (const float* f = v.get_if<float>()) return std::isfinite(*f) ? std::optional<float>(*f) : std::nullopt;
  if (const double* d = v.get_if<double>())
    return std::isfinite(*d) ? std::optional<float>(static_cast<float>(*d)) : std::nullopt;
  return std::nullopt;
}

// `n` finite numbers from an array value, or nothing.
template <size_t N>
std::optional<std::array<float, N>> numbers(const room::Value& v) {
  const room::Array* a = v.get_if<room::Array>();
  if (!a || a->size() != N) return std::nullopt;
  std::array<float, N> out{};
  for (size_t i = 0; i < N; ++i) {
    const auto x = number((*a)[i]);
    if (!x) return std::nullopt;
    out[i] = *x;
  }
  return out;
}

}  // namespace

// Asks the network view afresh instead of reading mine_, which stays true until PlayerInit has
// run.
bool MPC::IsMine() const { return NetworkedObjects::IsMine(app(), getComponent<NetworkView>()); }

void MPC::PlayerInit() {
  PlayerPV = getComponent<NetworkView>();
  NM = NetworkManager::NM(app());
  animator_ = getComponent<engine::Animator>();
  if (!PLayerAudio) PLayerAudio = getComponent<engine::AudioSource>();
  body_ = getComponent<engine::RigidBody>();
  InputManagerBlock = getComponent<IM>();
  PlayerPC = app().findObjectOfType<ParticleController>();
  MyHealth = 3;
  MultiplayerGameLevelManger* level = raceLevel(app());
  if (level && level->Multiplayer) Multiplayer = true;
  mine_ = NetworkedObjects::IsMine(app(), PlayerPV.get());

  // The copy is placed by the stream, so its collider, body and input are removed; left in, they
  // would move it or report contacts here as well. The references are cleared because the
  // components are being destroyed, and the return skips the camera, dust and stamina setup meant
  // for the owner.
  if (!mine_) {
    if (NM) gameObject().setName(NM->OtherPlayerName);
    if (auto* capsule = getComponent<engine::CapsuleCollider>()) app().destroy(capsule);
    if (body_) app().destroy(body_);
    if (InputManagerBlock) app().destroy(InputManagerBlock);
    body_ = nullptr;
    InputManagerBlock = nullptr;
    return;
  }
  if (level) level->MyPlayer = &gameObject();
  if (auto* camera = app().findObjectOfType<MultiplayerCamController>())
    camera->setEnabled(true);
  else if (engine::GameObject* holder = app().find("Main Camera"))
    if (auto* off = holder->getComponent<MultiplayerCamController>()) off->setEnabled(true);

  app().physics().ignoreLayerCollision(kRunnerLayer, kRunnerLayer, true);
  End = false;
  SpeedController = 1;

  // Created through NetworkedObjects so that the opponent's phone gets the effect too. The new tag
  // keeps this runner's dust out of the Sync_Particles search in Dust, which is meant to find the
  // opponent's.
  BoostParticles = NetworkedObjects::Instantiate(app(), kDustPath, transform().position() + Adjustments,
                                                 engine::Quat::identity());
  if (BoostParticles) {
    BoostParticles->setActive(false);
    BoostParticles->setTag("Owner_Particles");
  }
  SpawnRunningNoise();
  startRoutine(RechargeStaminaOverTime());
}

void MPC::Dust() {
  // The opponent's dust arrives switched on; the copy takes it over at once (not only at the
  // first boost), so that it does not hang at the start line until then.
  if (!BoostParticles && !mine_)
    if (engine::GameObject* theirs = app().findWithTag("Sync_Particles")) BoostParticles = theirs;
  // Serves both runners, since ReadState fills BoostActive and PLayerOnGround for the copy. In the
  // air the dust is hidden and stays where it was until the runner lands.
  if (BoostActive) {
    if (BoostParticles) {
      BoostParticles->setActive(PLayerOnGround);
      if (PLayerOnGround) BoostParticles->transform().setPosition(transform().position() + Adjustments);
    } else if (engine::GameObject* theirs = app().findWithTag("Sync_Particles")) {
      BoostParticles = theirs;
    }
  } else if (BoostParticles) {
    BoostParticles->setActive(false);
  }
}

void MPC::update() {
  // Comes before the ownership test because the copy needs its dust updated as well.
  Dust();
  if (!mine_ || !Executed || End) return;
  ExInputs();
  OnGroundCalc();
}

void MPC::fixedUpdate() {
  if (!mine_ || !Executed || End) return;
  Movement();
}

int MPC::BoostFunction() {
  const int result = RunnerCore::BoostFunction();
  // Kept because WriteState adds it to Speed when it works out the step.
  BoostSpeed = static_cast<float>(result);
  return result;
}

void MPC::SlideEnding() {
  RunnerCore::SlideEnding();
  FCS(0.3f);
}

// A new contact can stop AfterCollision during its wait and leave AfterHit set, so this hook
// clears it as well.
void MPC::poseCleared() { setAnim(AfterHit, false); }

void MPC::recharge() {
  // No refill during a boost, so stamina is not topped up while it is being spent.
  if (BoostActive) return;
  FCS(0.1f);
  updateStaminaBar();
}

void MPC::consumedOne() { Vibration::Vibrate(app(), 320); }

void MPC::boostRanOut() { Vibration::Cancel(app()); }

void MPC::setBonusRunningSpeed(float value) {
  if (MultiplayerGameLevelManger* level = raceLevel(app())) level->BonasRunningSpeed = value;
}

// ---------------------------------------------------------------- hits

void MPC::onCollisionEnter(const engine::Collision& collision) {
  engine::GameObject* touched = collision.gameObject;
  if (!mine_ || !touched || touched->tag() != "OBS") return;
  // Stops all of this runner's routines, stamina use included, which is why ConsumingStamina is
  // started again below if a boost is on.
  stopAllRoutines();
  MStopRoutine();
  CollideFX(touched->transform().localPosition);
  COLLIDESFXFUNX();
  if (BoostActive) startRoutine(ConsumingStamina());
  SpeedController = 0.5f;

  engine::GameObject* parent = touched->parent();
  // Three cases: the touched object has its own network view; it is part of an obstacle whose
  // parent has the view, so the whole parent goes; or it has neither and is destroyed on this
  // phone only, without costing a life.
  if (NetworkedObjects::ViewOf(touched)) {
    RemoveNetworked(*touched);
    ApplyHit();
    Movement_Routine = startRoutine(AfterCollision());
  } else if (parent && parent->tag() != "Sets" && parent->tag() == "OBS" && NetworkedObjects::ViewOf(parent)) {
    startRoutine(RechargeStaminaOverTime());
    RemoveNetworked(*parent);
    ApplyHit();
  } else {
    app().destroy(touched);
  }

  // With no lives left the runner stops, and the race is reported finished with the opponent's id.
  if (MyHealth <= 0) {
    if (InputManagerBlock) InputManagerBlock->setEnabled(false);
    SpeedController = 0;
    if (NM) NM->GameFinished(NM->OtherPlayerID);
  }
}

void MPC::RemoveNetworked(engine::GameObject& obstacle) {
  if (NetworkedObjects::IsMasterClient(app())) {
    NetworkedObjects::Destroy(app(), &obstacle);
    return;
  }
  // Hidden at once, so the runner does not meet it again while the request travels to the master.
  // The obstacle must have a view, which both calls in onCollisionEnter check first.
  obstacle.setActive(false);
  if (NM) NM->VD(NetworkedObjects::ViewOf(&obstacle)->ViewId);
  Vibration::Vibrate(app(), 250);
}

void MPC::ApplyHit() {
  // A runner out of lives has already called the race; later contacts before the finish
  // arrives cost nothing more.
  if (MyHealth <= 0) return;
  // Lowered before the two calls, so the opponent and the life display both get the new count,
  // such as 2 after the first hit.
  MyHealth -= 1;
  if (NM) NM->GotHit(MyHealth);
  if (MultiplayerGameLevelManger* level = raceLevel(app())) level->LifeUpdate(MyHealth, true);
}

Routine MPC::AfterCollision() {
  setAnim(AfterHit, true);
  co_await WaitForSeconds(ActuallAnimationSpeedFunx(0.35f));
  setAnim(AfterHit, false);
}

// ---------------------------------------------------------------- fruit and the finish

void MPC::onTriggerEnter(engine::Collider& other) {
  try {
    TouchPickup(other);
  } catch (const std::exception& e) {
    app().log().debug("pickup contact: ", e.what());
  }
}

// Runs again while the overlap lasts, so a fruit that could not be claimed on entry gets another
// try.
void MPC::onTriggerStay(engine::Collider& other) { TouchPickup(other); }

void MPC::TouchPickup(engine::Collider& other) {
  if (!mine_ || other.gameObject().tag() != "PickUps") return;
  auto* pickup = other.gameObject().getComponent<MPickUps>();
  if (!pickup) return;
  pickup->setEnabled(true);
  const NetworkView* view = NetworkedObjects::ViewOf(&other.gameObject());
  Vemi_Net_Manager* vnm = Vemi_Net_Manager::VNM(app()).get();
  // Only sends the claim, with the player's name and the fruit's view id. Without a
  // Vemi_Net_Manager the name is empty.
  if (NM && view) NM->FruitPicked(vnm ? vnm->Player_Name : std::string(), view->ViewId);
}

void MPC::GameOver() {
  setEnabled(false);
  if (InputManagerBlock) InputManagerBlock->setEnabled(false);
}

// ---------------------------------------------------------------- the stream

room::Array MPC::WriteState() {
  const engine::Vec3 p = transform().position();
  const engine::Quat q = transform().rotation();
  const float dt = static_cast<float>(app().time().fixedDeltaTime());
  // The distance covered in one fixed step. With Speed 10, no boost, 0.02 s and SpeedController 1
  // it is 0.2; after a hit halves SpeedController it is 0.1.
  const float step = (Speed + BoostSpeed) * dt * SpeedController;
  // ReadState expects these five entries in this order and with these types, so the two methods
  // must change together.
  return {room::Array{p.x, p.y, p.z}, room::Array{q.x, q.y, q.z, q.w}, step, BoostActive, PLayerOnGround};
}

void MPC::ReadState(const room::Array& values, std::int64_t relayedMs) {
  // The other phone's record is checked whole before anything changes.
  if (mine_ || values.size() != 5) return;
  const auto position = numbers<3>(values[0]);
  const auto rotation = numbers<4>(values[1]);
  const auto step = number(values[2]);
  const bool* boosting = values[3].get_if<bool>();
  const bool* onGround = values[4].get_if<bool>();
  if (!position || !rotation || !step || !boosting || !onGround) return;
  transform().setRotation({(*rotation)[0], (*rotation)[1], (*rotation)[2], (*rotation)[3]});
  BoostActive = *boosting;
  PLayerOnGround = *onGround;
  // Moves the copy forward along z to make up for the delay: a fixed 2 units on the phone that is
  // not master, a computed distance on the master.
  float ahead = 2;
  if (NetworkedObjects::IsMasterClient(app())) {
    auto* r = app().services().get<room::RoomClient>();
    // The absolute value keeps the lead from turning negative when the relay time is later than
    // the local estimate of server time. A step of 0.2 and a lag of 0.1 s give 0.2 * 0.1 * 8 =
    // 0.16 units.
    const double lag = r ? static_cast<double>(std::llabs(r->server_time_ms() - relayedMs)) / 1000.0 : 0.0;
    ahead = static_cast<float>(static_cast<double>(*step) * lag * 8);
  }
  transform().setPosition({(*position)[0], (*position)[1], (*position)[2] + ahead});
}

}  // namespace duelrun
