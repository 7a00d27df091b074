// The in-process room client: a session whose every connection is a link of a local server.
// The conditions object outlives reconnects and redirects, so a cut phone stays cut when it tries again.
#include "in_process/in_process_room_client.h"

namespace duelrun::room {
namespace {

// Where no server answers: the client gives up as it would on an unreachable host.
class UnreachableLink final : public RoomLink {
 public:
  void send(const ClientMessage&) override {}
  void flush() override {}
  void receive(std::vector<ServerMessage>&) override {}
  Status status() const override { return Status::Lost; }
  void set_timeout(std::int32_t) override {}
  void close() override {}
};

}  // namespace

InProcessRoomClient::InProcessRoomClient(LocalRoomServer& server, ShardFinder shards)
    : RoomClientSession(server.clock(),
                        [&server, shards = std::move(shards), this](std::int32_t,
                                                                    const std::string& address) -> std::unique_ptr<RoomLink> {
                          if (address.empty()) return server.open_link(conditions_);
                          LocalRoomServer* shard = shards ? shards(address) : nullptr;
                          if (shard == nullptr) return std::make_unique<UnreachableLink>();
                          return shard->open_link(conditions_);
                        }),
      conditions_(std::make_shared<LinkConditions>()) {}

}  // namespace duelrun::room
