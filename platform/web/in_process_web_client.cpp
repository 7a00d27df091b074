#include "platform/web/in_process_web_client.h"

#include <algorithm>
#include <utility>

namespace duelrun::web {

RequestId InProcessWebClient::send(Request request, OnResponse done) {
  const RequestId id = next_id_++;
  waiting_.push_back({id, request.method, std::move(done)});
  requests_.push_back(std::move(request));
  return id;
}

void InProcessWebClient::cancel(RequestId id) {
  cancelled_.insert(id);
  waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(), [id](const Waiting& w) { return w.id == id; }),
                 waiting_.end());
}

void InProcessWebClient::pump() {
  if (held_) return;
  // Requests sent by a callback wait for the next pump, as with a real transport.
  auto due = std::exchange(waiting_, {});
  for (auto& w : due) {
    if (cancelled_.count(w.id)) continue;  // released by an earlier callback of this pump
    Response r;
    if (!connected_) {
      r.transport_error = true;
      r.error = "Cannot resolve destination host";
    } else {
      r.status = w.method == Method::Head ? head_status_ : get_status_;
    }
    if (w.done) w.done(r);
  }
  cancelled_.clear();
}

}  // namespace duelrun::web
