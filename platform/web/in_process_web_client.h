// A WebClient that answers in process, for tests and the headless harness: no socket is
// opened. It answers every request as configured (connected with a status, or a transport
// error), at the next pump, and remembers what it was asked.
#pragma once

#include <set>
#include <vector>

#include "platform/web/web_client.h"

namespace duelrun::web {

class InProcessWebClient final : public WebClient {
 public:
  // Connected (the default): answers with the configured status. Not connected: every answer
  // is a transport error.
  void set_connected(bool connected) { connected_ = connected; }
  // The status answered to HEAD and to GET requests while connected (200 by default).
  void set_status(int status) { head_status_ = get_status_ = status; }
  void set_status(Method method, int status) { (method == Method::Head ? head_status_ : get_status_) = status; }
  // While held, answers wait; releasing delivers them at the next pump.
  void hold(bool held) { held_ = held; }

  // Every request sent, in order.
  const std::vector<Request>& requests() const { return requests_; }
  // Requests sent and neither answered nor cancelled.
  std::size_t pending() const { return waiting_.size(); }

  RequestId send(Request request, OnResponse done) override;
  void cancel(RequestId id) override;
  void pump() override;

 private:
  struct Waiting {
    RequestId id;
    Method method;
    OnResponse done;
  };
  bool connected_ = true;
  bool held_ = false;
  int head_status_ = 200;
  int get_status_ = 200;
  RequestId next_id_ = 1;
  std::vector<Request> requests_;
  std::vector<Waiting> waiting_;
  std::set<RequestId> cancelled_;
};

}  // namespace duelrun::web
