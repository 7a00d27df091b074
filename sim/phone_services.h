// The services a simulated phone talks to: the embedded back-end in process (the
// default), or a running duelrun-server named by --server; and the house ads.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/engine/app.h"

namespace duelrun::server {
class EmbeddedBackend;
}

namespace duelrun::sim {

class ServiceSetup {
 public:
  // With an empty `server`, the embedded back-end keeps its data in `serviceDir`.
  // `server` is HOST[:PORT]; a bad one raises UsageError.
  ServiceSetup(const std::string& server, const std::filesystem::path& serviceDir);
  ~ServiceSetup();
  // Gives the phone its back-end, web and ad clients.
  void equip(engine::App& app);
  // With real sockets, frames keep to wall time.
  bool realTime() const { return !host_.empty(); }

 private:
  std::string host_;
  int port_ = 17840;
  std::unique_ptr<server::EmbeddedBackend> embedded_;
};

}  // namespace duelrun::sim
