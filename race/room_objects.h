// NetworkedObjects: the race scene's bridge between the room service's object registry and
// this phone's scene. Objects created here through the room service exist on both phones:
// this phone builds its copy at once, and the copy the other phone announces is built when
// the announcement is pumped in. Each copy carries a NetworkView with the service's view id,
// so the message catalogue and the runners find objects by view id. State streams of views
// this phone owns are written by their StreamedState components, and records of the other
// phone's views are handed to theirs.
//
// One per race scene (created with it); the helpers below find it and do nothing useful
// without one (a phone with no room service builds local copies only, which keeps single
// components testable).
#pragma once

#include <string>

#include "platform/engine/app.h"
#include "platform/room/room_client.h"

namespace duelrun {

class NetworkView;

// A component whose state rides the room service's stream of its object's view.
class StreamedState {
 public:
  virtual ~StreamedState() = default;
  // The owner's record for this round.
  virtual room::Array WriteState() = 0;
  // A record from the owner's phone; `relayedMs` is when the service relayed it.
  virtual void ReadState(const room::Array& values, std::int64_t relayedMs) = 0;
};

class NetworkedObjects : public engine::Component, public room::RoomListener {
 public:
  // Networked templates are kept under this folder, so that "Players/P3" on the wire builds
  // the race runner while the endless run keeps its own "Players/P3".
  static constexpr const char* kLocalFolder = "Net/";

  static NetworkedObjects* Of(engine::App& app);

  // Creates `path` for both phones; returns this phone's copy (nullptr if there is no
  // networked template of that path). Without a room the copy is local only, with view id 0.
  static engine::GameObject* Instantiate(engine::App& app, const std::string& path, engine::Vec3 position,
                                         engine::Quat rotation);
  // Removes a networked object for both phones (only the owner or the master may), or a
  // plain one locally.
  static void Destroy(engine::App& app, engine::GameObject* object);
  // The object's view, or nullptr.
  static NetworkView* ViewOf(const engine::GameObject* object);
  // Whether this phone owns the view (true without a room service: nothing is shared).
  static bool IsMine(engine::App& app, const NetworkView* view);
  static bool IsMasterClient(engine::App& app);

  void awake() override;
  void onDestroy() override;

  void on_object_created(const room::NetworkedObject& object, std::int64_t serverTimeMs) override;
  void on_object_destroyed(room::ViewId viewId) override;
  void on_stream(const room::StreamRecord& record) override;

 private:
  room::RoomClient* Room() const;
  engine::GameObject* Build(const std::string& path, engine::Vec3 position, engine::Quat rotation, room::ViewId id);
  void ObserveOwned(engine::GameObject& object, room::ViewId id);

  bool listening_ = false;
};

}  // namespace duelrun
