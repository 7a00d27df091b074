// A remote-call endpoint and networked-object handle: the view id the room service knows an
// object by. The match manager's own view is 1 on both phones; the race's networked objects
// carry the ids the service gave them.
#pragma once

#include "platform/engine/app.h"
#include "protocol/room/room_types.h"

namespace duelrun {

class NetworkView : public engine::Component {
 public:
  room::ViewId ViewId = 0;

  // The live view with that id, or nullptr.
  static NetworkView* Find(engine::App& app, room::ViewId id);
};

}  // namespace duelrun
