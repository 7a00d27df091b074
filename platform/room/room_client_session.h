// The client side of the room service over any RoomLink: states, callbacks, rates and caches.
// The in-process and ENet clients are this session with a different link underneath.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/room/room_client.h"
#include "platform/room/room_protocol.h"
#include "protocol/clock.h"

namespace duelrun::room {

class RoomClientSession : public RoomClient {
 public:
  // Makes a new connection to the service; called on every connect, reconnect and redirect.
  // `address` is a shard's "host:port" from a redirect, or empty for the service's own address.
  using LinkFactory =
      std::function<std::unique_ptr<RoomLink>(std::int32_t disconnect_timeout_ms, const std::string& address)>;

  RoomClientSession(const SharedClock& clock, LinkFactory open_link);
  ~RoomClientSession() override;

  bool connect(AppSettings settings, std::string ticket) override;
  bool reconnect() override;
  bool reconnect_and_rejoin() override;
  void disconnect() override;
  void set_disconnect_timeout(std::int32_t ms) override;
  std::int32_t disconnect_timeout() const override { return timeout_ms_; }
  void set_send_rate(int per_second) override;
  void set_serialization_rate(int per_second) override;
  ClientState state() const override { return state_; }
  PeerState peer_state() const override;
  const std::string& user_id() const override { return user_id_; }
  std::int64_t server_time_ms() const override;
  void mark_disconnected_if_never_connected() override;

  bool join_lobby() override;
  bool leave_lobby() override;
  bool join_random_room() override;
  bool create_room(std::string name, RoomOptions options) override;
  bool join_room(std::string name) override;
  bool rejoin_room(std::string name) override;
  bool leave_room(bool become_inactive) override;
  bool find_friends(std::vector<std::string> user_ids) override;
  void set_nickname(std::string nickname) override;
  const std::string& nickname() const override { return nickname_; }

  const RoomSnapshot* room() const override { return room_ ? &*room_ : nullptr; }
  ActorNumber local_actor() const override { return local_actor_; }
  bool is_master_client() const override;
  const Player* player(ActorNumber actor) const override;
  bool set_room_open(bool open) override;
  bool set_room_visible(bool visible) override;
  bool set_room_properties(Map changes) override;

  bool rpc(ViewId view_id, std::string method, Array args, RpcTarget target) override;
  bool raise_event(std::uint8_t code, Value content, EventReceivers receivers) override;
  ViewId instantiate(std::string path, Vec3 position, Quat rotation, std::uint8_t group, Array data) override;
  bool destroy_object(ViewId view_id) override;
  const NetworkedObject* object(ViewId view_id) const override;
  std::vector<NetworkedObject> objects() const override;
  void observe(ViewId view_id, StreamWriter writer) override;
  void unobserve(ViewId view_id) override;

  void pump() override;

 private:
  void start_connection();
  void open_link();
  void follow_redirect(const to_client::Redirect& redirect);
  void queue(ClientMessage message);
  void handle(const ServerMessage& message);
  void lose(DisconnectCause cause);
  void clear_room();
  void return_after_failed_join();
  bool owns(ViewId view_id) const;
  void write_streams(std::int64_t now);
  void flush(std::int64_t now, bool force);
  Player* find_player(ActorNumber actor);

  struct Handler;

  const SharedClock& clock_;
  LinkFactory open_link_;
  std::unique_ptr<RoomLink> link_;
  // The shard this client was last redirected to, where it stays while the link lasts; empty:
  // the service's own address, where every connect and reconnect starts.
  std::string address_;
  // A redirect under way: the operation it answers and the room the new shard is asked for.
  struct Redirecting {
    Operation operation = Operation::JoinRoom;
    std::string room;
    bool rejoin_lobby = false;  // the client was in the lobby: it joins the new shard's without telling
  };
  std::optional<Redirecting> redirecting_;
  ClientState state_ = ClientState::PeerCreated;
  bool connected_on_link_ = false;  // the service accepted this link's Connect
  bool have_credentials_ = false;
  AppSettings settings_;
  std::string ticket_;
  std::string user_id_;
  std::string nickname_;
  std::int32_t timeout_ms_ = 10000;
  int send_rate_ = 25;
  int serialization_rate_ = 20;
  std::int64_t last_flush_ms_ = 0;
  std::int64_t last_serialize_ms_ = 0;
  std::int64_t last_heard_ms_ = 0;
  std::int64_t last_ping_ms_ = 0;
  std::int64_t connect_started_ms_ = 0;
  std::int64_t server_offset_ms_ = 0;
  bool force_flush_ = false;
  bool disconnect_requested_ = false;
  bool joining_from_lobby_ = false;
  bool rejoin_after_connect_ = false;
  bool automatic_rejoin_ = false;
  std::optional<RoomSnapshot> room_;
  ActorNumber local_actor_ = 0;
  std::string last_room_;
  std::map<ViewId, NetworkedObject> objects_;
  std::map<ViewId, StreamWriter> writers_;
  std::map<ViewId, std::uint32_t> stream_sent_;
  std::map<ViewId, std::uint32_t> stream_received_;
  std::vector<ClientMessage> outbox_;
  std::vector<std::function<void()>> local_deliveries_;
  std::vector<ServerMessage> incoming_;
};

}  // namespace duelrun::room
