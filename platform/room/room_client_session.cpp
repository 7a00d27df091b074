// The room client's state machine: what each call may do in each state, and what each message means.
// Callbacks run only from pump(); calls made inside a callback are answered in a later pump.
#include "platform/room/room_client_session.h"

#include <algorithm>

namespace duelrun::room {
namespace {

// Counts the states on the way in and out as connected too, Disconnecting included; callers that
// must exclude that one test for it themselves.
bool connected_state(ClientState s) {
  return s != ClientState::PeerCreated && s != ClientState::Disconnected;
}

}  // namespace

// Opens nothing yet: the factory is first called from connect(), and again for each reconnect and
// redirect.
RoomClientSession::RoomClientSession(const SharedClock& clock, LinkFactory open_link)
    : clock_(clock), open_link_(std::move(open_link)) {}

// Closes the link without telling the listeners.
RoomClientSession::~RoomClientSession() {
  if (link_) link_->close();
}

// The order of the tests matters: a requested disconnect comes first, then the link's own state,
// then whether the service has answered Connect on this link.
PeerState RoomClientSession::peer_state() const {
  if (state_ == ClientState::Disconnecting) return PeerState::Disconnecting;
  if (!link_ || !connected_state(state_)) return PeerState::Disconnected;
  if (link_->status() == RoomLink::Status::Connecting) return PeerState::Connecting;
  if (!connected_on_link_) return PeerState::InitializingApplication;
  return PeerState::Connected;
}

// The offset is estimated on Connected and corrected by each Pong, so this value can jump
// slightly, backwards too.
std::int64_t RoomClientSession::server_time_ms() const { return clock_.now_ms() + server_offset_ms_; }

void RoomClientSession::mark_disconnected_if_never_connected() {
  if (state_ == ClientState::PeerCreated) state_ = ClientState::Disconnected;
}

// Nothing leaves here: flush() sends the outbox from pump(), in the order it was queued.
void RoomClientSession::queue(ClientMessage message) { outbox_.push_back(std::move(message)); }

void RoomClientSession::open_link() {
  if (link_) link_->close();
  // The new link is created while the old one still exists, so their addresses differ. pump()
  // relies on that to notice that a message has moved the client.
  link_ = open_link_(timeout_ms_, address_);
  // Holds back pings and streams until Connected arrives on the new link.
  connected_on_link_ = false;
  const auto now = clock_.now_ms();
  // The start of the round trip from which the Connected handler estimates the server's clock.
  connect_started_ms_ = now;
  last_heard_ms_ = now;
  last_ping_ms_ = now;
  // Connect has to be the first message on a link, so callers empty the outbox before they come
  // here.
  queue(to_server::Connect{settings_, ticket_, timeout_ms_});
  queue(to_server::AcceptRedirects{});
  if (!nickname_.empty()) queue(to_server::SetNickname{nickname_});
  // The next pump sends these without waiting for the send rate.
  force_flush_ = true;
}

// Drops what an earlier connection left behind. The caller sets address_ and rejoin_after_connect_
// first, since opening the link reads the address and the Connected handler reads the flag.
void RoomClientSession::start_connection() {
  outbox_.clear();
  local_deliveries_.clear();
  redirecting_.reset();
  state_ = ClientState::ConnectingToMaster;
  open_link();
}

// The room is on another shard: the client moves there with the same ticket and asks for it by
// name, staying in Joining throughout, so listeners hear only the join's outcome.
void RoomClientSession::follow_redirect(const to_client::Redirect& redirect) {
  // Remembers the operation, the room and whether the player came from the lobby, so that the
  // Connected handler can resume the join on the new shard.
  redirecting_ = Redirecting{redirect.operation, redirect.room, joining_from_lobby_};
  address_ = redirect.address;
  // What was queued after the join still goes, to the new shard; pings start afresh there.
  std::vector<ClientMessage> carried;
  for (auto& message : outbox_) {
    if (!std::holds_alternative<to_server::Ping>(message)) carried.push_back(std::move(message));
  }
  outbox_.clear();
  // Nothing holds this client on the old shard: it says goodbye there before it moves.
  link_->send(to_server::Disconnect{});
  link_->flush();
  // Queues Connect for the new shard, which is why the carried messages are added only after it.
  open_link();
  for (auto& message : carried) queue(std::move(message));
}

bool RoomClientSession::connect(AppSettings settings, std::string ticket) {
  if (state_ != ClientState::PeerCreated && state_ != ClientState::Disconnected) return false;
  settings_ = std::move(settings);
  ticket_ = std::move(ticket);
  have_credentials_ = true;
  // An empty address means the service's own, not a shard from an earlier redirect.
  address_.clear();
  rejoin_after_connect_ = false;
  start_connection();
  return true;
}

// A reconnect starts from the service's address again: the shard a redirect led to may be the
// one that was lost, and a rejoin finds the room's shard through the service.
bool RoomClientSession::reconnect() {
  if (state_ != ClientState::Disconnected || !have_credentials_) return false;
  address_.clear();
  rejoin_after_connect_ = false;
  start_connection();
  return true;
}

bool RoomClientSession::reconnect_and_rejoin() {
  // last_room_ is filled by the first successful join and survives a disconnect, so this fails
  // only for a client that has not been in a room or cannot reconnect now.
  if (state_ != ClientState::Disconnected || !have_credentials_ || last_room_.empty()) return false;
  address_.clear();
  rejoin_after_connect_ = true;
  start_connection();
  return true;
}

// Takes effect in the next pump, which sends what is queued, this message last, closes the link
// and tells the listeners.
void RoomClientSession::disconnect() {
  if (!connected_state(state_) || state_ == ClientState::Disconnecting) return;
  queue(to_server::Disconnect{});
  state_ = ClientState::Disconnecting;
  disconnect_requested_ = true;
  force_flush_ = true;
}

void RoomClientSession::set_disconnect_timeout(std::int32_t ms) {
  timeout_ms_ = std::max<std::int32_t>(ms, 1);
  if (link_) {
    link_->set_timeout(timeout_ms_);
    // The server is told as well. Without a link this is not needed, because Connect carries the
    // value.
    queue(to_server::SetDisconnectTimeout{timeout_ms_});
  }
}

// The limits keep the period, 1000 / rate, between 1 and 1000 ms: no division by zero and no
// period of zero. A rate of 25 gives 40 ms.
void RoomClientSession::set_send_rate(int per_second) { send_rate_ = std::clamp(per_second, 1, 1000); }
void RoomClientSession::set_serialization_rate(int per_second) { serialization_rate_ = std::clamp(per_second, 1, 1000); }

bool RoomClientSession::join_lobby() {
  if (state_ != ClientState::ConnectedToMaster) return false;
  // The state moves at once, so a second call before the answer returns false.
  state_ = ClientState::JoiningLobby;
  queue(to_server::JoinLobby{});
  return true;
}

bool RoomClientSession::leave_lobby() {
  if (state_ != ClientState::InLobby) return false;
  // The client stays InLobby until LobbyLeft arrives, and can still start a join meanwhile.
  queue(to_server::LeaveLobby{});
  return true;
}

namespace {
bool may_matchmake(ClientState s) { return s == ClientState::ConnectedToMaster || s == ClientState::InLobby; }
}  // namespace

bool RoomClientSession::join_random_room() {
  if (!may_matchmake(state_)) return false;
  // Remembered so that a failed join returns the client to the lobby or to the master, wherever it
  // started. The other ways into a room do the same.
  joining_from_lobby_ = state_ == ClientState::InLobby;
  state_ = ClientState::Joining;
  queue(to_server::JoinRandomRoom{});
  return true;
}

bool RoomClientSession::create_room(std::string name, RoomOptions options) {
  if (!may_matchmake(state_)) return false;
  joining_from_lobby_ = state_ == ClientState::InLobby;
  state_ = ClientState::Joining;
  queue(to_server::CreateRoom{std::move(name), std::move(options)});
  return true;
}

bool RoomClientSession::join_room(std::string name) {
  if (!may_matchmake(state_)) return false;
  joining_from_lobby_ = state_ == ClientState::InLobby;
  state_ = ClientState::Joining;
  queue(to_server::JoinRoom{std::move(name)});
  return true;
}

bool RoomClientSession::rejoin_room(std::string name) {
  if (!may_matchmake(state_)) return false;
  joining_from_lobby_ = state_ == ClientState::InLobby;
  state_ = ClientState::Joining;
  queue(to_server::RejoinRoom{std::move(name)});
  return true;
}

bool RoomClientSession::leave_room(bool become_inactive) {
  if (state_ != ClientState::Joined) return false;
  // Messages about the room are ignored from here on, but its data stays readable until RoomLeft
  // clears it.
  state_ = ClientState::Leaving;
  queue(to_server::LeaveRoom{become_inactive});
  return true;
}

bool RoomClientSession::find_friends(std::vector<std::string> user_ids) {
  if (!is_connected_and_ready()) return false;
  queue(to_server::FindFriends{std::move(user_ids)});
  return true;
}

// The name is kept here and sent again on each new link. The local player's entry changes at once,
// without waiting for the server.
void RoomClientSession::set_nickname(std::string nickname) {
  nickname_ = std::move(nickname);
  if (connected_state(state_)) queue(to_server::SetNickname{nickname_});
  if (auto* me = find_player(local_actor_)) me->nickname = nickname_;
}

// The pointer goes into the room's player list, so a player joining or leaving can invalidate it;
// use it at once.
Player* RoomClientSession::find_player(ActorNumber actor) {
  if (!room_) return nullptr;
  for (auto& p : room_->players) {
    if (p.actor == actor) return &p;
  }
  return nullptr;
}

const Player* RoomClientSession::player(ActorNumber actor) const {
  // The cast only shares the search: find_player() changes nothing itself.
  return const_cast<RoomClientSession*>(this)->find_player(actor);
}

bool RoomClientSession::is_master_client() const {
  return state_ == ClientState::Joined && room_ && room_->master == local_actor_;
}

// Only the state is checked here; a refusal for not being master comes back as
// on_operation_failed. The snapshot changes when RoomStateChanged arrives, not now.
bool RoomClientSession::set_room_open(bool open) {
  if (state_ != ClientState::Joined) return false;
  queue(to_server::SetRoomState{open, std::nullopt});
  return true;
}

bool RoomClientSession::set_room_visible(bool visible) {
  if (state_ != ClientState::Joined) return false;
  // The empty first field leaves the open state as it is.
  queue(to_server::SetRoomState{std::nullopt, visible});
  return true;
}

bool RoomClientSession::set_room_properties(Map changes) {
  if (state_ != ClientState::Joined) return false;
  // The local properties stay unchanged until the server's PropertiesChanged comes back.
  queue(to_server::SetRoomProperties{std::move(changes)});
  return true;
}

// A call to All runs here and also goes to the server. A call to the master runs only here when
// this client is the master. Other targets just go to the server.
bool RoomClientSession::rpc(ViewId view_id, std::string method, Array args, RpcTarget target) {
  if (state_ != ClientState::Joined) return false;
  const bool self_master = is_master_client();
  if (target == RpcTarget::All || (target == RpcTarget::MasterClient && self_master)) {
    // Copies the method and arguments, because the originals are moved into the outgoing message
    // below.
    RemoteCall own{local_actor_, view_id, method, args, server_time_ms()};
    // Deferred to the next pump, so the caller's own listeners do not run inside rpc().
    local_deliveries_.push_back([this, own] { for_each_listener([&](RoomListener& l) { l.on_remote_call(own); }); });
  }
  if (target == RpcTarget::MasterClient && self_master) return true;
  queue(to_server::RemoteCall{view_id, std::move(method), std::move(args), target});
  return true;
}

bool RoomClientSession::raise_event(std::uint8_t code, Value content, EventReceivers receivers) {
  if (state_ != ClientState::Joined) return false;
  queue(to_server::RaiseEvent{code, std::move(content), receivers});
  return true;
}

ViewId RoomClientSession::instantiate(std::string path, Vec3 position, Quat rotation, std::uint8_t group, Array data) {
  // Without a positive actor number the ids computed below would fall outside this player's own
  // range.
  if (state_ != ClientState::Joined || local_actor_ <= 0) return 0;
  ViewId view_id = 0;
  // Each actor has its own block of ids, so clients can pick them without asking the server. Actor
  // 3 starts at 3 * kViewIdsPerActor + 1 and takes the lowest id not in use; suffix 0 is left out.
  for (ViewId suffix = 1; suffix < kViewIdsPerActor; ++suffix) {
    const ViewId candidate = local_actor_ * kViewIdsPerActor + suffix;
    if (objects_.count(candidate) == 0) {
      view_id = candidate;
      break;
    }
  }
  // Every id of this actor is in use.
  if (view_id == 0) return 0;
  NetworkedObject object{view_id, local_actor_, std::move(path), position, rotation, group, std::move(data)};
  // The creator's copy exists before the server has heard of it, so object() finds it right after
  // this call.
  objects_[view_id] = object;
  queue(to_server::Instantiate{std::move(object)});
  return view_id;
}

bool RoomClientSession::destroy_object(ViewId view_id) {
  // Erasing doubles as the existence check: an unknown view returns false and sends nothing.
  if (state_ != ClientState::Joined || objects_.erase(view_id) == 0) return false;
  // The id may be given out again, and its stream numbers then restart at 1.
  stream_sent_.erase(view_id);
  queue(to_server::Destroy{view_id});
  return true;
}

// The pointer refers to the stored object; do not keep it across a destroy or a pump, which may
// remove it.
const NetworkedObject* RoomClientSession::object(ViewId view_id) const {
  const auto it = objects_.find(view_id);
  return it == objects_.end() ? nullptr : &it->second;
}

std::vector<NetworkedObject> RoomClientSession::objects() const {
  std::vector<NetworkedObject> out;
  for (const auto& [id, object] : objects_) out.push_back(object);
  return out;
}

// A writer stays registered when the client leaves a room or loses the connection; only
// unobserve() removes it.
void RoomClientSession::observe(ViewId view_id, StreamWriter writer) { writers_[view_id] = std::move(writer); }
void RoomClientSession::unobserve(ViewId view_id) { writers_.erase(view_id); }

// Views below kViewIdsPerActor belong to the scene and follow the master, so ownership of them
// moves when the master changes. Other views belong to the player recorded as owner.
bool RoomClientSession::owns(ViewId view_id) const {
  if (view_id > 0 && view_id < kViewIdsPerActor) return is_master_client();
  const auto it = objects_.find(view_id);
  return it != objects_.end() && it->second.owner == local_actor_;
}

// Forgets the room but leaves last_room_ and the writers alone.
void RoomClientSession::clear_room() {
  room_.reset();
  local_actor_ = 0;
  objects_.clear();
  stream_sent_.clear();
  stream_received_.clear();
}

void RoomClientSession::lose(DisconnectCause cause) {
  if (link_) link_->close();
  link_.reset();
  connected_on_link_ = false;
  outbox_.clear();
  local_deliveries_.clear();
  incoming_.clear();
  disconnect_requested_ = false;
  redirecting_.reset();
  // The service may still hold this player inactive in its room: last_room_ stays for a rejoin.
  clear_room();
  // Set after all the clearing and before the callbacks, so a listener may call reconnect() from
  // on_disconnected.
  state_ = ClientState::Disconnected;
  for_each_listener([&](RoomListener& l) { l.on_disconnected(cause); });
}

void RoomClientSession::return_after_failed_join() {
  state_ = joining_from_lobby_ ? ClientState::InLobby : ClientState::ConnectedToMaster;
}

// One overload for each message the server can send; pump() picks it through std::visit. Each
// updates the session before it tells the listeners, so they read the new state.
struct RoomClientSession::Handler {
  RoomClientSession& s;

  template <class F>
  void tell(F&& f) {
    s.for_each_listener(f);
  }
  // Room messages that arrive after leave_room() or before RoomJoined fail this test and are
  // dropped.
  bool in_room() const { return s.state_ == ClientState::Joined && s.room_.has_value(); }

  void operator()(const to_client::Connected& m) {
    s.connected_on_link_ = true;
    s.user_id_ = m.user_id;
    const auto now = s.clock_.now_ms();
    // Assumes the answer took half the round trip. Started at 1000, answered at 1100 with server
    // time 5000: the offset is 5000 + 50 - 1100 = 3950, so the server's clock now reads 5050.
    s.server_offset_ms_ = m.server_time_ms + (now - s.connect_started_ms_) / 2 - now;
    if (s.redirecting_) {
      // Joining the lobby first puts the player back there on the new shard, which matches the
      // state restored if the room join fails.
      if (s.redirecting_->rejoin_lobby) s.queue(to_server::JoinLobby{});
      if (s.redirecting_->operation == Operation::RejoinRoom) s.queue(to_server::RejoinRoom{s.redirecting_->room});
      else s.queue(to_server::JoinRoom{s.redirecting_->room});
      return;
    }
    // The client goes straight to Joining, and on_connected_to_master is held back; listeners hear
    // it only if the rejoin fails.
    if (s.rejoin_after_connect_) {
      s.rejoin_after_connect_ = false;
      s.automatic_rejoin_ = true;
      s.joining_from_lobby_ = false;
      s.state_ = ClientState::Joining;
      s.queue(to_server::RejoinRoom{s.last_room_});
      return;
    }
    s.state_ = ClientState::ConnectedToMaster;
    tell([](RoomListener& l) { l.on_connected_to_master(); });
  }
  void operator()(const to_client::ConnectRefused& m) { s.lose(m.cause); }
  void operator()(const to_client::Pong& m) {
    const auto now = s.clock_.now_ms();
    // The same estimate as on Connected, with the ping's own send time as the start of the round
    // trip.
    s.server_offset_ms_ = m.server_time_ms + (now - m.client_time_ms) / 2 - now;
  }
  void operator()(const to_client::LobbyJoined&) {
    if (s.redirecting_) return;  // the new shard's lobby, joined on the way to the room
    s.state_ = ClientState::InLobby;
    tell([](RoomListener& l) { l.on_joined_lobby(); });
  }
  void operator()(const to_client::LobbyLeft&) {
    // The state changes only from InLobby, so a join already under way keeps its Joining state.
    if (s.state_ == ClientState::InLobby) s.state_ = ClientState::ConnectedToMaster;
    tell([](RoomListener& l) { l.on_left_lobby(); });
  }
  void operator()(const to_client::OperationFailed& failed) {
    // A copy, because a redirected failure may be rewritten below.
    to_client::OperationFailed m = failed;
    if (s.redirecting_ && (m.operation == Operation::JoinRoom || m.operation == Operation::RejoinRoom)) {
      // The new shard's answer is the answer to the operation that was redirected.
      if (s.redirecting_->operation == Operation::JoinRandomRoom) {
        // The caller asked for a random room and knows nothing of the named join made for it, so
        // the failure is reported as a random join that found no match.
        m = to_client::OperationFailed{Operation::JoinRandomRoom, ErrorCode::NoRandomMatchFound, "no open room"};
      }
      s.redirecting_.reset();
    }
    const bool join_op = m.operation == Operation::CreateRoom || m.operation == Operation::JoinRoom ||
                         m.operation == Operation::JoinRandomRoom || m.operation == Operation::RejoinRoom;
    if (join_op && s.state_ == ClientState::Joining) {
      // Goes before the callbacks, so a listener can start another join from inside the failure
      // callback.
      s.return_after_failed_join();
      const bool automatic = s.automatic_rejoin_;
      s.automatic_rejoin_ = false;
      switch (m.operation) {
        case Operation::CreateRoom: tell([&](RoomListener& l) { l.on_create_room_failed(m.code, m.message); }); break;
        case Operation::JoinRandomRoom: tell([&](RoomListener& l) { l.on_join_random_failed(m.code, m.message); }); break;
        // Covers both joining and rejoining by name.
        default: tell([&](RoomListener& l) { l.on_join_room_failed(m.code, m.message); }); break;
      }
      // Makes up for the callback held back when the automatic rejoin began.
      if (automatic) tell([](RoomListener& l) { l.on_connected_to_master(); });
      return;
    }
    // A refused lobby join must release JoiningLobby, or no lobby or room call would be accepted
    // any more.
    if (m.operation == Operation::JoinLobby && s.state_ == ClientState::JoiningLobby) {
      s.state_ = ClientState::ConnectedToMaster;
    }
    tell([&](RoomListener& l) { l.on_operation_failed(m.operation, m.code, m.message); });
  }
  void operator()(const to_client::RoomJoined& m) {
    // Only an awaited join counts; after disconnect(), for instance, a late answer is ignored.
    if (s.state_ != ClientState::Joining) return;
    s.redirecting_.reset();
    // Drops objects and stream numbers of an earlier room before the new one is filled in.
    s.clear_room();
    s.automatic_rejoin_ = false;
    s.room_ = m.room;
    s.local_actor_ = m.local_actor;
    s.last_room_ = m.room.name;
    s.state_ = ClientState::Joined;
    // Starts the stream cadence at the join, so the first records go one period later.
    s.last_serialize_ms_ = s.clock_.now_ms();
    if (m.created) tell([](RoomListener& l) { l.on_created_room(); });
    tell([](RoomListener& l) { l.on_joined_room(); });
  }
  void operator()(const to_client::RoomLeft&) {
    s.clear_room();
    // Leaving leads to the master even for a player who came in from the lobby, so the lobby must
    // be joined again.
    s.state_ = ClientState::ConnectedToMaster;
    tell([](RoomListener& l) { l.on_left_room(); });
    tell([](RoomListener& l) { l.on_connected_to_master(); });
  }
  void operator()(const to_client::PlayerJoined& m) {
    if (!in_room()) return;
    auto& players = s.room_->players;
    // An actor already listed, such as an inactive player coming back, is replaced in place. A new
    // one is added and the list sorted by actor number again.
    if (Player* p = s.find_player(m.player.actor)) *p = m.player;
    else {
      players.push_back(m.player);
      std::sort(players.begin(), players.end(), [](const Player& a, const Player& b) { return a.actor < b.actor; });
    }
    tell([&](RoomListener& l) { l.on_player_entered(m.player); });
  }
  void operator()(const to_client::PlayerLeft& m) {
    if (!in_room()) return;
    Player* p = s.find_player(m.actor);
    if (p == nullptr) return;
    // Copied before the erase below, which would leave `p` pointing at a removed or different
    // player.
    Player gone = *p;
    gone.inactive = m.inactive;
    // An inactive player stays in the list and may return; otherwise the entry is removed.
    if (m.inactive) p->inactive = true;
    else {
      auto& players = s.room_->players;
      players.erase(std::remove_if(players.begin(), players.end(), [&](const Player& x) { return x.actor == m.actor; }),
                    players.end());
    }
    tell([&](RoomListener& l) { l.on_player_left(gone, m.inactive); });
  }
  void operator()(const to_client::PlayerChanged& m) {
    if (!in_room()) return;
    if (Player* p = s.find_player(m.player.actor)) *p = m.player;
    tell([&](RoomListener& l) { l.on_player_changed(m.player); });
  }
  void operator()(const to_client::MasterChanged& m) {
    if (!in_room()) return;
    s.room_->master = m.master;
    // If the new master is not in the list, listeners still get a player that carries the actor
    // number.
    Player master{m.master, {}, {}, false};
    if (const Player* p = s.find_player(m.master)) master = *p;
    tell([&](RoomListener& l) { l.on_master_client_switched(master); });
  }
  void operator()(const to_client::RoomStateChanged& m) {
    if (!in_room()) return;
    s.room_->open = m.open;
    s.room_->visible = m.visible;
    tell([&](RoomListener& l) { l.on_room_state_changed(m.open, m.visible); });
  }
  void operator()(const to_client::PropertiesChanged& m) {
    if (!in_room()) return;
    for (const auto& [key, value] : m.changes) {
      // A null value means the key was removed, not that it holds null.
      if (value.is_null()) s.room_->custom_properties.erase(key);
      else s.room_->custom_properties[key] = value;
    }
    tell([&](RoomListener& l) { l.on_room_properties_changed(m.changes); });
  }
  void operator()(const to_client::RemoteCall& m) {
    if (!in_room()) return;
    const RemoteCall call{m.sender, m.view_id, m.method, m.args, m.server_time_ms};
    tell([&](RoomListener& l) { l.on_remote_call(call); });
  }
  void operator()(const to_client::Event& m) {
    if (!in_room()) return;
    const CustomEvent event{m.sender, m.code, m.content, m.server_time_ms};
    tell([&](RoomListener& l) { l.on_event(event); });
  }
  void operator()(const to_client::ObjectCreated& m) {
    if (!in_room()) return;
    s.objects_[m.object.view_id] = m.object;
    tell([&](RoomListener& l) { l.on_object_created(m.object, m.server_time_ms); });
  }
  void operator()(const to_client::ObjectDestroyed& m) {
    // An object this client destroyed itself is already gone, so a notice about it causes no
    // second callback.
    if (!in_room() || s.objects_.erase(m.view_id) == 0) return;
    // Lets a later object with the same id start its stream numbers from the beginning.
    s.stream_received_.erase(m.view_id);
    tell([&](RoomListener& l) { l.on_object_destroyed(m.view_id); });
  }
  void operator()(const to_client::Stream& m) {
    if (!in_room()) return;
    // The first record of a view is accepted whatever its number; later ones must be newer.
    auto [it, first] = s.stream_received_.try_emplace(m.view_id, m.sequence);
    if (!first) {
      // Compares by signed difference, so the order holds when the counter wraps. With 7 stored, 5
      // gives -2 and a repeated 7 gives 0, and both are dropped.
      if (static_cast<std::int32_t>(m.sequence - it->second) <= 0) return;
      it->second = m.sequence;
    }
    const StreamRecord record{m.sender, m.view_id, m.values, m.server_time_ms};
    tell([&](RoomListener& l) { l.on_stream(record); });
  }
  void operator()(const to_client::FriendList& m) {
    tell([&](RoomListener& l) { l.on_friend_list_updated(m.friends); });
  }
  void operator()(const to_client::Disconnected& m) { s.lose(m.cause); }
  void operator()(const to_client::Redirect& m) {
    // A redirect makes sense only as the answer to a join; otherwise it must not move the client.
    if (s.state_ != ClientState::Joining) return;
    if (s.redirecting_) {
      // A shard sends its client on only once: a second hop means the directory changed meanwhile.
      (*this)(to_client::OperationFailed{Operation::JoinRoom, ErrorCode::RoomDoesNotExist, "no room of that name"});
      return;
    }
    s.follow_redirect(m);
  }
};

namespace {

// Whether a tick of `period` ms is due at `now`. The cadence is kept when pumps fall between ticks
// (a phone pumps once a frame), so the rate holds on average; after a long pause it starts afresh.
bool tick_due(std::int64_t& last, std::int64_t now, std::int64_t period) {
  if (now - last < period) return false;
  // With a period of 40 and a last tick at 100, a pump at 150 sets 140, so the next tick is due at
  // 180. A pump at 200 is two periods late and sets 200, which avoids a burst of catch-up ticks.
  last = now - last >= 2 * period ? now : last + period;
  return true;
}

}  // namespace

void RoomClientSession::write_streams(std::int64_t now) {
  // The state is tested first, so no tick is used up outside a room. At 20 per second the period
  // is 50 ms.
  if (state_ != ClientState::Joined || !tick_due(last_serialize_ms_, now, 1000 / serialization_rate_)) return;
  const auto writers = writers_;  // a writer may observe or unobserve
  for (const auto& [view_id, writer] : writers) {
    // Ownership is checked each round, so writers for scene views start and stop as the master
    // changes.
    if (!owns(view_id) || !writer) continue;
    Array values = writer();
    // An empty record is skipped before it takes a sequence number.
    if (values.empty()) continue;
    queue(to_server::Stream{view_id, ++stream_sent_[view_id], std::move(values)});
  }
}

void RoomClientSession::flush(std::int64_t now, bool force) {
  // An empty outbox uses no tick, so a message queued after a quiet spell leaves in the next pump.
  if (!link_ || outbox_.empty()) return;
  if (force)
    last_flush_ms_ = now;
  else if (!tick_due(last_flush_ms_, now, 1000 / send_rate_))
    return;
  // The whole outbox goes in one batch, in order; the rate limits batches, not messages.
  for (const auto& message : outbox_) link_->send(message);
  outbox_.clear();
  link_->flush();
}

void RoomClientSession::pump() {
  // Taken out before running, so a call made inside one of these callbacks waits for the next pump
  // instead of extending this loop.
  auto local = std::move(local_deliveries_);
  local_deliveries_.clear();
  for (auto& deliver : local) deliver();

  if (link_) {
    incoming_.clear();
    link_->receive(incoming_);
    const auto now = clock_.now_ms();
    if (!incoming_.empty()) last_heard_ms_ = now;
    // Moved to a local list because lose(), which a message can trigger, clears incoming_ while
    // this loop is still running.
    auto messages = std::move(incoming_);
    incoming_.clear();
    const RoomLink* receiving = link_.get();
    for (const auto& message : messages) {
      // A message ended the connection or moved the client to another shard: the rest belong to it.
      if (link_.get() != receiving) break;
      std::visit(Handler{*this}, message);
    }
    // Tested after the messages, so what arrived before the loss is still handled. Once a
    // disconnect is requested, the block at the end reports it instead.
    if (link_ && link_->status() == RoomLink::Status::Lost && !disconnect_requested_) {
      lose(connected_on_link_ ? DisconnectCause::ClientTimeout : DisconnectCause::ExceptionOnConnect);
    }
  }

  const auto now = clock_.now_ms();
  // The session's own limit, on top of the link's: it also ends a connection whose link looks open
  // but has brought no message for too long.
  if (link_ && !disconnect_requested_ && now - last_heard_ms_ > timeout_ms_) {
    lose(connected_on_link_ ? DisconnectCause::ClientTimeout : DisconnectCause::ExceptionOnConnect);
  }
  if (link_ && connected_on_link_ && !disconnect_requested_) {
    // Four pings per time-out, within limits: 2000 ms gives one every 500 ms, 10000 ms is held to
    // 1000, and 200 ms is raised to 100.
    const std::int64_t ping_every = std::clamp<std::int64_t>(timeout_ms_ / 4, 100, 1000);
    if (now - last_ping_ms_ >= ping_every) {
      last_ping_ms_ = now;
      queue(to_server::Ping{now});
    }
    // Queued before the flush below, so pings and fresh records can leave in this same pump.
    write_streams(now);
  }
  // A requested disconnect must go out now, because the link is closed right after.
  flush(now, force_flush_ || disconnect_requested_);
  force_flush_ = false;

  if (disconnect_requested_ && link_) {
    link_->close();
    link_.reset();
    disconnect_requested_ = false;
    connected_on_link_ = false;
    clear_room();
    // Set before the callback, so a listener may connect again from on_disconnected.
    state_ = ClientState::Disconnected;
    for_each_listener([](RoomListener& l) { l.on_disconnected(DisconnectCause::DisconnectByClientLogic); });
  }
}

}  // namespace duelrun::room
