// Each request is one emscripten_fetch POST; its callbacks find the client through a shared
// slot that the destructor empties, so an answer arriving after the client went is dropped.
#include "web/fetch_backend_client.h"

#include <emscripten/fetch.h>

#include <cstring>

#include "protocol/backend/wire_format.h"

namespace duelrun::webapp {

using nlohmann::json;

// Everything one request must keep alive until its callback runs. The attributes hold raw pointers
// into body and authorization, so neither string may change once they are set.
struct FetchBackendClient::Flight {
  std::shared_ptr<FetchBackendClient*> client;
  std::string body;
  std::string authorization;
  // Name and value pointers in turn, ended by a null: at most two pairs, so five slots.
  const char* headers[5] = {};
};

FetchBackendClient::FetchBackendClient(std::string origin)
    : origin_(std::move(origin)), self_(std::make_shared<FetchBackendClient*>(this)) {}

FetchBackendClient::~FetchBackendClient() {
  *self_ = nullptr;
  // The finish functions of the queued jobs are destroyed without being called.
  jobs_.clear();
  drop_answers();
}

void FetchBackendClient::carry(Job job) {
  jobs_.push_back(std::move(job));
  if (!inFlight_) startNext();
}

namespace {

void onDone(emscripten_fetch_t* fetch) {
  auto* flight = static_cast<FetchBackendClient::Flight*>(fetch->userData);
  const int status = fetch->status;
  // Copied before the close below, which frees the fetch and its data. A null data pointer gives
  // an empty body.
  std::string body(fetch->data ? fetch->data : "", fetch->data ? static_cast<size_t>(fetch->numBytes) : 0);
  emscripten_fetch_close(fetch);
  // Takes back the ownership that startNext released, so the flight is freed even when the client
  // is gone.
  std::unique_ptr<FetchBackendClient::Flight> owned(flight);
  FetchBackendClient* client = *owned->client;
  if (!client) return;
  client->deliver(status, body);
}

}  // namespace

void FetchBackendClient::deliver(int status, const std::string& body) {
  if (status == 0) {
    finished(backend::BackendError{backend::ErrorKind::Network, "Cannot reach the back-end service (the request failed)"});
  } else {
    finished(decode_answer(status, body));
  }
}

void FetchBackendClient::startNext() {
  if (jobs_.empty()) return;
  const Job& job = jobs_.front();
  auto flight = std::make_unique<Flight>();
  flight->client = self_;
  // dump() throws on text that is not valid UTF-8. The job then ends with BadRequest and no fetch
  // is made for it.
  try {
    flight->body = job.body.dump();
  } catch (const json::exception&) {
    inFlight_ = true;
    finished(backend::BackendError{backend::ErrorKind::BadRequest, "Request text is not valid UTF-8"});
    return;
  }
  int h = 0;
  flight->headers[h++] = "Content-Type";
  flight->headers[h++] = "application/json";
  // A login, or an empty ticket, sends the content type alone.
  if (!carrier_ticket().empty() && job.call != backend::wire::kLogin) {
    flight->authorization = std::string(backend::wire::kTicketScheme) + carrier_ticket();
    flight->headers[h++] = "Authorization";
    flight->headers[h++] = flight->authorization.c_str();
  }
  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strcpy(attr.requestMethod, "POST");
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.requestHeaders = flight->headers;
  attr.requestData = flight->body.data();
  attr.requestDataSize = flight->body.size();
  attr.timeoutMSecs = 15000;
  // One callback serves both outcomes: an HTTP error such as 404 arrives through onerror, and its
  // status and body still need decoding.
  attr.onsuccess = onDone;
  attr.onerror = onDone;
  attr.userData = flight.get();
  inFlight_ = true;
  const std::string url = origin_ + std::string(backend::wire::kPathPrefix) + job.call;
  // From here the callback owns the flight through userData. Releasing it before the call means
  // two owners never exist.
  flight.release();
  emscripten_fetch(&attr, url.c_str());
}

void FetchBackendClient::finished(backend::Result<json> answer) {
  Job job = std::move(jobs_.front());
  jobs_.pop_front();
  inFlight_ = false;
  job.finish(std::move(answer));
  startNext();
}

}  // namespace duelrun::webapp
