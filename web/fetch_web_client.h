// The probes' web requests through the browser's fetch; the answers wait for pump().
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/web/web_client.h"

namespace duelrun::webapp {

class FetchWebClient final : public web::WebClient {
 public:
  FetchWebClient();
  ~FetchWebClient() override;
  FetchWebClient(const FetchWebClient&) = delete;
  FetchWebClient& operator=(const FetchWebClient&) = delete;

  web::RequestId send(web::Request request, web::OnResponse done) override;
  void cancel(web::RequestId id) override;
  void pump() override;

  // A fetch ended: its answer waits for the next pump.
  void answered(web::RequestId id, web::Response response);

 private:
  web::RequestId nextId_ = 1;
  std::map<web::RequestId, web::OnResponse> waiting_;
  std::vector<std::pair<web::RequestId, web::Response>> arrived_;
  std::shared_ptr<FetchWebClient*> self_;
};

}  // namespace duelrun::webapp
