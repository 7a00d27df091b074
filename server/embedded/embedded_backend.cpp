/*
 * Builds the back-end core in this process over one data directory. The constructor makes the
 * directory, then Parts creates settings with the ticket key, SQLite storage and core, in that
 * order, under an owner-only umask. Both accessors return that one core.
 */
#include "server/embedded/embedded_backend.h"

#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>

#include "protocol/clock.h"
#include "server/backend/backend_core.h"
#include "server/backend/sqlite_storage.h"
#include "server/tickets/ticket_key_file.h"

namespace duelrun::server {

namespace {

backend::BackendSettings settingsFor(const std::filesystem::path& dir, std::string version,
                                     backend::LobbyServicesLocator lobbyServices) {
  backend::BackendSettings s;
  s.lobby_services = std::move(lobbyServices);
  s.ticket_key = backend::load_or_create_ticket_key(dir / backend::kTicketKeyFileName);
  s.current_version = std::move(version);
  // A string_view need not end in a null, so the length is passed as the precision.
  s.log = [](std::string_view line) { std::fprintf(stderr, "embedded back-end: %.*s\n", static_cast<int>(line.size()), line.data()); };
  return s;
}

}  // namespace

// Member order matters: the core is built last from the members above it, and destroyed first.
struct EmbeddedBackend::Parts {
  Parts(const std::filesystem::path& dir, std::string version, const SharedClock* clock,
        backend::LobbyServicesLocator lobbyServices)
      : settings(settingsFor(dir, std::move(version), std::move(lobbyServices))),
        storage(dir / backend::kSqliteFileName),
        core(storage, clock != nullptr ? *clock : wallClock, settings) {}
  backend::BackendSettings settings;
  backend::SqliteStorage storage;
  SystemClock wallClock;
  backend::BackendCore core;
};

EmbeddedBackend::EmbeddedBackend(const std::filesystem::path& dataDir, std::string currentVersion,
                                 const SharedClock* clock, backend::LobbyServicesLocator lobbyServices) {
  std::error_code ec;
  // The error is dropped because the check below decides.
  std::filesystem::create_directories(dataDir, ec);
  if (!std::filesystem::is_directory(dataDir))
    throw std::runtime_error("cannot keep the back-end's data in " + dataDir.string());
  // The umask belongs to the whole process, so both the normal and the throwing path restore it.
  const mode_t old = umask(077);  // the players' data: owner only
  try {
    parts_ = std::make_unique<Parts>(dataDir, std::move(currentVersion), clock, std::move(lobbyServices));
  } catch (...) {
    umask(old);
    throw;
  }
  umask(old);
}

// Defaulted here, where Parts is complete, as unique_ptr needs to delete it.
EmbeddedBackend::~EmbeddedBackend() = default;

backend::BackendCore& EmbeddedBackend::core() { return parts_->core; }

backend::RaceRecordSink& EmbeddedBackend::raceRecords() { return parts_->core; }

}  // namespace duelrun::server
