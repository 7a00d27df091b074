// Fuzz target: the back-end's HTTP/JSON path as a socket would feed it. The input is the bytes of
// one request (request line, headers, body), read by the connection's own parser and limits and
// answered by the back-end's routes over a real core on SQLite, so that a body goes through the
// routes' JSON reading into the cloud functions' argument checks. "$T" in the input stands for a
// genuine session ticket, so that the calls behind the ticket check are reached too. Every answer
// must be one of the statuses the back-end gives, with a JSON body; anything else aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "protocol/clock.h"
#include "server/backend/backend_core.h"
#include "server/backend/sqlite_storage.h"
#include "server/daemon/backend_http_server.h"
#include "server/daemon/backend_routes.h"

namespace {

using namespace duelrun;

struct World {
  World() {
    auto dir = std::filesystem::temp_directory_path() / ("duelrun-fuzz-backend-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    storage = std::make_unique<backend::SqliteStorage>(dir / "backend.sqlite3");
    backend::BackendSettings settings;
    settings.ticket_key = std::string(32, 'k');
    settings.current_version = "1.05";
    core = std::make_unique<backend::BackendCore>(*storage, clock, std::move(settings));
    const auto login = core->login_with_device_id("fuzz-device", true);
    if (!login.ok()) std::abort();
    ticket = login.value().session_ticket;
    options.max_body_bytes = 4096;
    options.max_header_bytes = 2048;
    options.max_header_fields = 32;
  }
  ManualClock clock;
  std::unique_ptr<backend::SqliteStorage> storage;
  std::unique_ptr<backend::BackendCore> core;
  std::string ticket;
  server::HttpServerOptions options;
};

World& world() {
  static World w;
  return w;
}

bool known_status(int status) {
  for (const int s : {200, 400, 401, 403, 404, 405, 409, 413, 431, 502, 503})
    if (status == s) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = bytes.find("$T"); at != std::string::npos; at = bytes.find("$T", at + w.ticket.size()))
    bytes.replace(at, 2, w.ticket);
  const auto reply = server::answer_request_bytes(
      bytes, w.options, [&w](const server::HttpRequestView& request) { return server::answer_backend_request(*w.core, request); });
  if (!reply) return 0;
  if (!known_status(reply->status)) std::abort();
  // Every answer is JSON but the health check's plain "ok".
  if (reply->content_type != "text/plain" && !nlohmann::json::accept(reply->body)) std::abort();
  w.clock.advance(std::chrono::milliseconds(1100));
  return 0;
}
