// The back-end service inside a front-end's own process: the core on SQLite in a data
// directory, with its ticket key made and kept there on first run. Used by the headless
// harness and the desktop's embedded default.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "protocol/client_version.h"
#include "server/backend/backend_settings.h"

namespace duelrun {
class SharedClock;
}
namespace duelrun::backend {
class BackendCore;
class RaceRecordSink;
}

namespace duelrun::server {

class EmbeddedBackend {
 public:
  // Opens (or creates) the service's files under `dataDir`. Throws std::runtime_error
  // naming the directory when they cannot be used. The core runs on `clock` when one is given
  // (it must outlive this), on the wall clock otherwise. `lobbyServices` tells phones that reach
  // it over HTTP where the room and chat services beside it listen.
  explicit EmbeddedBackend(const std::filesystem::path& dataDir, std::string currentVersion = std::string(kClientVersion),
                           const SharedClock* clock = nullptr, backend::LobbyServicesLocator lobbyServices = {});
  ~EmbeddedBackend();
  EmbeddedBackend(const EmbeddedBackend&) = delete;
  EmbeddedBackend& operator=(const EmbeddedBackend&) = delete;

  backend::BackendCore& core();
  // Where the room service beside it records races (the core).
  backend::RaceRecordSink& raceRecords();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace duelrun::server
