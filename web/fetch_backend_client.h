// The back-end's JSON calls carried by the browser's fetch to the page's own origin: one
// request at a time, in the order the calls were made, as the HTTP client sends them.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "platform/backend/json_backend_client.h"

namespace duelrun::webapp {

class FetchBackendClient final : public backend::JsonBackendClient {
 public:
  // `origin` is prefixed to the back-end's paths: empty asks the page's own origin.
  explicit FetchBackendClient(std::string origin = "");
  // Drops the answer of the request in flight (its fetch still ends, unheard) and the rest.
  ~FetchBackendClient() override;
  FetchBackendClient(const FetchBackendClient&) = delete;
  FetchBackendClient& operator=(const FetchBackendClient&) = delete;

  // One request on its way, and its answer as the fetch callbacks hand it back (status 0: none).
  struct Flight;
  void deliver(int status, const std::string& body);

 protected:
  void carry(Job job) override;

 private:
  void startNext();
  void finished(backend::Result<nlohmann::json> answer);

  std::string origin_;
  std::deque<Job> jobs_;
  bool inFlight_ = false;
  std::shared_ptr<FetchBackendClient*> self_;  // cleared on destruction: late answers find no client
};

}  // namespace duelrun::webapp
