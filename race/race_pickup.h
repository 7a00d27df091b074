// MPickUps: a fruit of the race. Both phones see it; a phone whose own runner touches it
// switches it on and announces the claim through the room, and the claim the server relays
// first decides on both phones who is paid (see PickupClaimOf).
#pragma once

#include <string>

#include "platform/engine/app.h"

namespace duelrun {

class NetworkManager;

class MPickUps : public engine::Component {
 public:
  std::string Name;
  std::string PickerName;
  engine::Ref<NetworkManager> NM;

  void Picked();
  void DestroyFruit();
  // Whether this phone has been paid for it.
  bool paid() const { return paid_; }

  void awake() override;
  void onEnable() override;

 private:
  engine::AudioSource* audio_ = nullptr;
  bool setUp_ = false;
  bool paid_ = false;
};

}  // namespace duelrun
