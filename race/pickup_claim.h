// PickupClaimOf: how the match manager's claim handler reaches a race fruit. It lives beside
// MPickUps on the fruit (added by it when missing) and forwards to it.
#pragma once

#include <string>

#include "net/race_hooks.h"
#include "platform/engine/app.h"

namespace duelrun {

class MPickUps;

class PickupClaimOf : public engine::Component, public PickupClaim {
 public:
  const std::string& PickerName() const override;
  void SetPickerName(const std::string& name) override;
  void Picked() override;

 private:
  MPickUps* pickup() const;
};

}  // namespace duelrun
