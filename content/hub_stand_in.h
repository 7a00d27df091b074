// What the main menu hub asks of the account manager when it opens (tag "PNMUI"): the
// match manager's object and a fresh player record. The hub controller takes its place.
#pragma once

#include "platform/engine/app.h"

namespace duelrun::content {

class HubStandIn : public engine::Component {
 public:
  void awake() override;
};

}  // namespace duelrun::content
