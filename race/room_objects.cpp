/*
 * Translates between room events and scene objects. Instantiate obtains a view id from the room,
 * builds the local copy under it and registers a writer for its state, while the listener
 * callbacks build, destroy or feed copies looked up by view id. View id 0 marks a purely local
 * object, which counts as this phone's own. Listening starts in awake and ends in onDestroy.
 */
#include "race/room_objects.h"

#include "net/network_view.h"

namespace duelrun {

namespace {

room::Vec3 toRoom(engine::Vec3 v) { return {v.x, v.y, v.z}; }
room::Quat toRoom(engine::Quat q) { return {q.x, q.y, q.z, q.w}; }
// The room's vectors are indexed, in the same order as the engine's fields: x, y, z and, for
// rotations, w last.
engine::Vec3 fromRoom(const room::Vec3& v) { return {v[0], v[1], v[2]}; }
engine::Quat fromRoom(const room::Quat& q) { return {q[0], q[1], q[2], q[3]}; }

}  // namespace

NetworkedObjects* NetworkedObjects::Of(engine::App& app) { return app.findObjectOfType<NetworkedObjects>(); }

room::RoomClient* NetworkedObjects::Room() const { return app().services().get<room::RoomClient>(); }

bool NetworkedObjects::IsMasterClient(engine::App& app) {
  auto* r = app.services().get<room::RoomClient>();
  // A phone with no room service or outside a room counts as master, so work reserved for the
  // master still runs there.
  return !r || !r->in_room() || r->is_master_client();
}

NetworkView* NetworkedObjects::ViewOf(const engine::GameObject* object) {
  return object ? object->getComponent<NetworkView>() : nullptr;
}

bool NetworkedObjects::IsMine(engine::App& app, const NetworkView* view) {
  auto* r = app.services().get<room::RoomClient>();
  if (!r || !view || view->ViewId == 0) return true;
  if (const room::NetworkedObject* o = r->object(view->ViewId)) return o->owner == r->local_actor();
  // Not (or no longer) in the registry: judge by the id range the service hands each actor.
  return view->ViewId / room::kViewIdsPerActor == r->local_actor();
}

engine::GameObject* NetworkedObjects::Build(const std::string& path, engine::Vec3 position, engine::Quat rotation,
                                            room::ViewId id) {
  engine::App& a = app();
  // Only the race's networked templates: a path from the other phone never builds a panel
  // or any other local template.
  const std::string local = kLocalFolder + path;
  if (!a.templates().has(local)) return nullptr;
  // The view id must be in place before the copy wakes: its components decide by ownership.
  a.beginBatch();
  engine::GameObject* made = a.instantiate(local, position, rotation);
  if (made) {
    NetworkView* view = made->getComponent<NetworkView>();
    // A template without a view is given one, because the listener callbacks can find a copy only
    // through its view id.
    if (!view) view = &made->addComponent<NetworkView>();
    view->ViewId = id;
  }
  a.endBatch();
  return made;
}

void NetworkedObjects::ObserveOwned(engine::GameObject& object, room::ViewId id) {
  room::RoomClient* r = Room();
  if (!r || id == 0) return;
  auto* state = object.getComponent<StreamedState>();
  if (!state) return;
  engine::Ref<engine::GameObject> holder(&object);
  // The writer can be called after the object or its component is gone. The holder is therefore
  // tested first, and the raw pointer is used only if the object still carries that same
  // component; otherwise an empty record is returned.
  r->observe(id, [holder, state]() -> room::Array {
    if (!holder) return {};
    auto* live = holder->getComponent<StreamedState>();
    return live == state ? state->WriteState() : room::Array{};
  });
}

engine::GameObject* NetworkedObjects::Instantiate(engine::App& app, const std::string& path, engine::Vec3 position,
                                                  engine::Quat rotation) {
  NetworkedObjects* self = Of(app);
  auto* r = app.services().get<room::RoomClient>();
  // Checked before the room is asked, so that a path this phone cannot build is not announced to
  // the other one.
  if (!app.templates().has(kLocalFolder + path)) {
    app.log().error("no networked template at \"", path, "\"");
    return nullptr;
  }
  room::ViewId id = 0;
  if (r && r->in_room()) {
    id = r->instantiate(path, toRoom(position), toRoom(rotation), 0);
    // Inside a room, id 0 means that no shared object was made. Building a copy anyway would leave
    // it on this phone alone.
    if (id == 0) return nullptr;
  }
  if (!self) {
    // Only for phones without a race scene (tests of one component): a plain local copy.
    if (!app.templates().has(kLocalFolder + path)) return nullptr;
    engine::GameObject* made = app.instantiate(kLocalFolder + path, position, rotation);
    if (made && !made->getComponent<NetworkView>()) made->addComponent<NetworkView>().ViewId = id;
    return made;
  }
  engine::GameObject* made = self->Build(path, position, rotation, id);
  if (made) self->ObserveOwned(*made, id);
  return made;
}

void NetworkedObjects::Destroy(engine::App& app, engine::GameObject* object) {
  if (!object) return;
  if (NetworkView* view = ViewOf(object); view && view->ViewId != 0)
    if (auto* r = app.services().get<room::RoomClient>()) {
      // The writer is withdrawn and the room told while the view id can still be read; the scene
      // object goes last.
      r->unobserve(view->ViewId);
      r->destroy_object(view->ViewId);
    }
  app.destroy(object);
}

void NetworkedObjects::awake() {
  room::RoomClient* r = Room();
  if (!r) return;
  r->add_listener(this);
  listening_ = true;
  // Objects the other phone made before this scene opened (after a rejoin, every object).
  if (!r->in_room()) return;
  // This phone's own objects are skipped, as are ids that already have a copy in the scene.
  for (const room::NetworkedObject& o : r->objects())
    if (o.owner != r->local_actor() && !NetworkView::Find(app(), o.view_id)) on_object_created(o, 0);
}

void NetworkedObjects::onDestroy() {
  // Only a listener that was really added is removed; awake leaves the flag false when there is no
  // room service.
  if (!listening_) return;
  if (room::RoomClient* r = Room()) r->remove_listener(this);
  listening_ = false;
}

void NetworkedObjects::on_object_created(const room::NetworkedObject& object, std::int64_t) {
  // One copy per view id: an announcement for an object already in the scene changes nothing.
  if (NetworkView::Find(app(), object.view_id)) return;
  if (!Build(object.path, fromRoom(object.position), fromRoom(object.rotation), object.view_id))
    app().log().warning("networked object ", object.view_id, ": unknown template \"", object.path, "\"");
}

void NetworkedObjects::on_object_destroyed(room::ViewId viewId) {
  // The scene copy is destroyed directly, since going through Destroy would send the removal back
  // to the room.
  if (NetworkView* view = NetworkView::Find(app(), viewId)) app().destroy(&view->gameObject());
}

void NetworkedObjects::on_stream(const room::StreamRecord& record) {
  NetworkView* view = NetworkView::Find(app(), record.view_id);
  // Records for a view with no copy here are dropped, as are those for an object without a
  // StreamedState.
  if (!view) return;
  if (auto* state = view->gameObject().getComponent<StreamedState>()) state->ReadState(record.values, record.server_time_ms);
}

}  // namespace duelrun
