// The room and chat services of a process's phones: in process on the phones' frame clock
// (deterministic, with an optional one-way latency), or hosted here on ENet ports for other
// processes too. Phones of a running duelrun-server are wired by wiring/remote_services.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/engine/app.h"

namespace duelrun {
class ManualClock;
}
namespace duelrun::backend {
class RaceRecordSink;
}

namespace duelrun::hosting {

enum class Transport { Local, Enet };

// What hosted services share with the back-end beside them: where the room service records
// races, and (in process only) the clock that follows the phones' frames, which the back-end
// runs on too. Either may be null; both must outlive the services.
struct RealtimeBacking {
  backend::RaceRecordSink* raceRecords = nullptr;
  ManualClock* frameClock = nullptr;
};

class RealtimeServices {
 public:
  // Hosts the services in process; they accept the tickets of the back-end whose signing key
  // lives in `serviceDir`.
  RealtimeServices(const std::filesystem::path& serviceDir, Transport transport, std::int64_t latencyMs,
                   RealtimeBacking backing = {});
  // Hosts the services on ENet at these ports (0 picks a free one), for other processes too.
  struct HostOn {
    std::string host;
    int roomPort = 0;
    int chatPort = 0;
  };
  RealtimeServices(const std::filesystem::path& serviceDir, HostOn where, backend::RaceRecordSink* raceRecords = nullptr);
  int roomPort() const { return roomPort_; }
  int chatPort() const { return chatPort_; }
  ~RealtimeServices();
  RealtimeServices(const RealtimeServices&) = delete;
  RealtimeServices& operator=(const RealtimeServices&) = delete;

  // Gives the phone its room and chat clients.
  void equip(engine::App& app);
  // Real sockets: frames keep to wall time.
  bool realTime() const { return !local_; }

 private:
  struct Local;
  struct Hosted;
  void host(const std::filesystem::path& serviceDir, HostOn where, backend::RaceRecordSink* raceRecords);
  std::unique_ptr<Local> local_;
  std::unique_ptr<Hosted> hosted_;
  std::string host_ = "127.0.0.1";
  int roomPort_ = 0;
  int chatPort_ = 0;
};

}  // namespace duelrun::hosting
