/*
 * Runs the room and chat cores for the phones of this process and builds the clients that reach
 * them. The transport decides which of two bundles is built: one whose cores move only when a
 * phone pumps them, or one whose ENet servers are bound and then started. Both load the ticket key
 * from the service directory and share one ticket object between the two cores. Equipping a phone
 * then follows whichever bundle exists, and destruction logs the room core's peak usage.
 */
#include "hosting/realtime_services.h"

#include <chrono>
#include <cstdio>

#include "in_process/in_process_chat_client.h"
#include "in_process/in_process_room_client.h"
#include "in_process/local_room_server.h"
#include "platform/chat/enet_chat_client.h"
#include "platform/room/enet_room_client.h"
#include "protocol/clock.h"
#include "server/chat/chat_core.h"
#include "server/daemon/chat_enet_server.h"
#include "server/daemon/room_enet_server.h"
#include "server/room/room_core.h"
#include "server/tickets/session_tickets.h"
#include "server/tickets/ticket_key_file.h"
#include "wiring/match_services.h"

namespace duelrun::hosting {

namespace {

void logLine(std::string_view line) {
  // A string_view need not end in a null, so the length is passed as the precision, which printf
  // requires to be an int.
  std::fprintf(stderr, "embedded realtime: %.*s\n", static_cast<int>(line.size()), line.data());
}

room::RoomCoreSettings roomSettings(backend::RaceRecordSink* raceRecords) {
  room::RoomCoreSettings s;
  s.log = logLine;
  s.race_records = raceRecords;
  return s;
}

chat::ChatCoreSettings chatSettings() {
  chat::ChatCoreSettings s;
  s.log = logLine;
  return s;
}

// What the room service kept and relayed at most, for whoever sizes its bounds.
void logUsage(const room::RoomCore& core) {
  const auto stats = core.stats();
  const auto& p = stats.peak;
  logLine("room service peaks: " + std::to_string(p.cached_messages) + " cached messages, " +
          std::to_string(p.cached_bytes) + " cached bytes, " + std::to_string(p.properties) + " properties, " +
          std::to_string(p.property_bytes) + " property bytes in a room; " + std::to_string(p.messages_per_second) +
          " messages and " + std::to_string(p.bytes_per_second) + " bytes a second from a connection; " +
          std::to_string(p.rooms_per_user) + " rooms holding a user; " +
          std::to_string(stats.refused_at_limits) + " refused at a limit; races: most runner lead " +
          std::to_string(stats.races.most_lead) + " units, shortest self-win silence " +
          std::to_string(stats.races.shortest_self_win_silence_ms) + " ms, " +
          std::to_string(stats.races.runners_too_fast) + " runners too fast, " +
          std::to_string(stats.races.unconfirmed_finishes) + " finishes unconfirmed");
}

}  // namespace

// In process: the services' clock follows the phones' frame clock, from the wall time at start
// (so that the back-end's tickets read as fresh).
struct RealtimeServices::Local {
  // Members initialize in declaration order, and each step here leans on earlier ones: the clock
  // reference needs ownClock, start reads the chosen clock, and the cores take the tickets and
  // clock.
  Local(const std::filesystem::path& dir, std::int64_t latency, RealtimeBacking backing)
      : ownClock(SystemClock().now_ms()),
        clock(backing.frameClock != nullptr ? *backing.frameClock : ownClock),
        start(clock.now_ms()),
        tickets(backend::load_or_create_ticket_key(dir / backend::kTicketKeyFileName), backend::kTicketLifetime),
        roomCore(tickets, clock, roomSettings(backing.raceRecords)),
        roomServer(roomCore, clock),
        chatCore(tickets, clock, chatSettings()),
        chatServer(chatCore, clock),
        latencyMs(latency) {}
  void advanceTo(std::int64_t frameMicros) {
    // Counting from start rather than adding up frame lengths keeps rounding from piling up. With
    // start at 1000000 and 33400 frame microseconds, the target is 1000033 ms.
    const std::int64_t target = start + frameMicros / 1000;
    // Every equipped phone drives this one clock, so the phone furthest ahead sets the time. One
    // that is level or behind changes nothing, and time never runs backwards here.
    if (target > clock.now_ms()) clock.advance(std::chrono::milliseconds(target - clock.now_ms()));
  }
  ManualClock ownClock;
  // Refers either to the caller's frame clock, which must outlive this object, or to ownClock.
  ManualClock& clock;
  std::int64_t start;
  backend::SessionTickets tickets;
  room::RoomCore roomCore;
  room::LocalRoomServer roomServer;
  chat::ChatCore chatCore;
  chat::LocalChatServer chatServer;
  // Not applied by the servers; equip() copies it to each client's link.
  std::int64_t latencyMs;
};

// On ENet loopback ports: the cores run on the servers' network threads, on the wall clock.
struct RealtimeServices::Hosted {
  Hosted(const std::filesystem::path& dir, backend::RaceRecordSink* raceRecords)
      : tickets(backend::load_or_create_ticket_key(dir / backend::kTicketKeyFileName), backend::kTicketLifetime),
        roomCore(tickets, clock, roomSettings(raceRecords)),
        chatCore(tickets, clock, chatSettings()),
        roomServer(roomCore, logLine, sharedAddress()),
        chatServer(chatCore, logLine, sharedAddress()) {}
  // Every phone of the harness connects from the same address.
  static server::EnetHostOptions sharedAddress() {
    server::EnetHostOptions o;
    // Raises the per-address limit to the host's whole peer limit, so phones sharing an address
    // are not held to a lower one while awaiting admission.
    o.admission.max_unadmitted_per_address = o.max_peers;
    return o;
  }
  SystemClock clock;
  backend::SessionTickets tickets;
  room::RoomCore roomCore;
  chat::ChatCore chatCore;
  // Declared after the cores so that the servers are destroyed before the cores they run.
  server::RoomEnetServer roomServer;
  server::ChatEnetServer chatServer;
};

RealtimeServices::RealtimeServices(const std::filesystem::path& serviceDir, Transport transport,
                                   std::int64_t latencyMs, RealtimeBacking backing) {
  if (transport == Transport::Local) {
    // No ports are bound on this path, so roomPort() and chatPort() stay 0.
    local_ = std::make_unique<Local>(serviceDir, latencyMs, backing);
    return;
  }
  host(serviceDir, HostOn{host_, 0, 0}, backing.raceRecords);
}

RealtimeServices::RealtimeServices(const std::filesystem::path& serviceDir, HostOn where,
                                   backend::RaceRecordSink* raceRecords) {
  host(serviceDir, std::move(where), raceRecords);
}

void RealtimeServices::host(const std::filesystem::path& serviceDir, HostOn where, backend::RaceRecordSink* raceRecords) {
  // Stored first because both binds below, and later the ENet clients, use it.
  host_ = std::move(where.host);
  hosted_ = std::make_unique<Hosted>(serviceDir, raceRecords);
  // Keeps the port bind() reports, since the requested one may be 0. Both sockets are bound before
  // either server starts, so a bind that throws leaves no server started.
  roomPort_ = hosted_->roomServer.bind(host_, where.roomPort);
  chatPort_ = hosted_->chatServer.bind(host_, where.chatPort);
  hosted_->roomServer.start();
  hosted_->chatServer.start();
}

RealtimeServices::~RealtimeServices() {
  // The servers stop before the usage is read, because their network threads are what change the
  // core's figures.
  if (hosted_) {
    hosted_->chatServer.stop();
    hosted_->roomServer.stop();
    logUsage(hosted_->roomCore);
  }
  if (local_) logUsage(local_->roomCore);
}

void RealtimeServices::equip(engine::App& app) {
  if (local_) {
    // The pump keeps a raw pointer, so the app must not run its pumps after these services are
    // destroyed.
    Local* local = local_.get();
    // Registered before the clients' pumps, so that they see this frame's time.
    app.addServicePump([local, &app] { local->advanceTo(app.time().frameMicros()); });
    auto roomClient = std::make_shared<room::InProcessRoomClient>(local->roomServer);
    auto chatClient = std::make_shared<chat::InProcessChatClient>(local->chatServer);
    // The delay applies in each direction: at 50 ms, a reply reaches the phone no sooner than 100
    // ms after its request was sent.
    roomClient->set_delay_ms(local->latencyMs);
    chatClient->set_delay_ms(local->latencyMs);
    wiring::provideMatchServices(app, roomClient, chatClient);
    return;
  }
  wiring::provideMatchServices(app, std::make_shared<room::EnetRoomClient>(host_, roomPort_),
                       std::make_shared<chat::EnetChatClient>(host_, chatPort_));
}

}  // namespace duelrun::hosting
