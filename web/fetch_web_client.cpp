// One emscripten_fetch per request; a cancelled request's fetch runs on and is not heard.
#include "web/fetch_web_client.h"

#include <emscripten/fetch.h>

#include <cstring>

namespace duelrun::webapp {

namespace {

// Holds a share of the slot, not the client itself, so the slot can still be read after the client
// is destroyed.
struct Flight {
  std::shared_ptr<FetchWebClient*> client;
  web::RequestId id;
};

void onDone(emscripten_fetch_t* fetch) {
  std::unique_ptr<Flight> flight(static_cast<Flight*>(fetch->userData));
  web::Response response;
  response.status = fetch->status;
  // Status 0 means no HTTP answer came. An error status such as 404 is no transport error: it
  // passes on with its body.
  if (fetch->status == 0) {
    response.transport_error = true;
    response.error = "the request failed or timed out";
  } else if (fetch->data) {
    response.body.assign(fetch->data, static_cast<size_t>(fetch->numBytes));
  }
  emscripten_fetch_close(fetch);
  if (FetchWebClient* client = *flight->client) client->answered(flight->id, std::move(response));
}

}  // namespace

FetchWebClient::FetchWebClient() : self_(std::make_shared<FetchWebClient*>(this)) {}

FetchWebClient::~FetchWebClient() { *self_ = nullptr; }

web::RequestId FetchWebClient::send(web::Request request, web::OnResponse done) {
  const web::RequestId id = nextId_++;
  // Registered before the fetch starts, so an answer has an entry to meet at the next pump.
  waiting_.emplace(id, std::move(done));
  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strcpy(attr.requestMethod, request.method == web::Method::Head ? "HEAD" : "GET");
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.timeoutMSecs = static_cast<unsigned long>(request.timeout.count());
  attr.onsuccess = onDone;
  attr.onerror = onDone;
  attr.userData = new Flight{self_, id};
  emscripten_fetch(&attr, request.url.c_str());
  return id;
}

// Removes only the callback. The answer may still reach arrived_, where pump() finds no entry for
// its id and skips it.
void FetchWebClient::cancel(web::RequestId id) { waiting_.erase(id); }

void FetchWebClient::answered(web::RequestId id, web::Response response) {
  arrived_.emplace_back(id, std::move(response));
}

void FetchWebClient::pump() {
  std::vector<std::pair<web::RequestId, web::Response>> now;
  // The batch is taken out first, so an answer added while callbacks run waits for the next pump
  // and cannot disturb this loop.
  now.swap(arrived_);
  for (auto& [id, response] : now) {
    auto it = waiting_.find(id);
    if (it == waiting_.end()) continue;
    web::OnResponse done = std::move(it->second);
    // Erased before the call, because the callback may itself send or cancel and so change the
    // map.
    waiting_.erase(it);
    if (done) done(response);
  }
}

}  // namespace duelrun::webapp
