/*
 * Sends one web request and turns its answer into a single yes or no for the caller. The client's
 * callback only stores the response in a shared Pending; the routine waits for it there and
 * reports through the given function. A probe that could not be sent reports false without
 * waiting.
 */
#include "account/connectivity_probes.h"

#include <memory>
#include <optional>

namespace duelrun {
namespace {

// Shared by the routine and the client's callback, so an answer that comes after the routine was
// stopped still has somewhere valid to go. Empty means not answered yet.
struct Pending {
  std::optional<web::Response> response;
};

// Sends the probe; nullptr when there is no client or sending threw. A request that cannot
// even be sent counts as no connection, so that whoever waits on the probe goes on.
std::shared_ptr<Pending> sendProbe(engine::App& app, web::Request request) {
  auto* client = app.services().get<web::WebClient>();
  if (!client) {
    app.log().warning("connectivity probe: this phone has no web client");
    return nullptr;
  }
  auto pending = std::make_shared<Pending>();
  try {
    client->send(std::move(request), [pending](const web::Response& r) { pending->response = r; });
  } catch (const std::exception& e) {
    app.log().warning("connectivity probe failed to send: ", e.what());
    return nullptr;
  }
  return pending;
}

}  // namespace

std::string ConnectivityProbes::ProbeUrl(engine::App& app) {
  const auto* settings = app.services().get<web::WebSettings>();
  return settings ? settings->probe_url : std::string(web::kDefaultProbeUrl);
}

// Stricter than GetConnected: a 204 fails here but counts there, while a 404 fails both.
bool ConnectivityProbes::HeadConnected(const web::Response& r) { return !r.transport_error && r.status == 200; }

bool ConnectivityProbes::GetConnected(const web::Response& r) {
  return !r.transport_error && r.status > 0 && !r.error_status();
}

engine::Routine ConnectivityProbes::CheckInternetConnection(engine::App& app, std::function<void(bool)> syncResult,
                                                            double timeoutSeconds) {
  web::Request request;
  request.method = web::Method::Head;
  request.url = ProbeUrl(app);
  // Cut down to whole milliseconds: 5 gives 5000, 0.0015 gives 1.
  request.timeout = std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000));
  std::shared_ptr<Pending> pending = sendProbe(app, std::move(request));
  if (!pending) {
    if (syncResult) syncResult(false);
    co_return;
  }
  engine::WaitUntil answered([pending] { return pending->response.has_value(); });
  co_await answered;
  const bool connected = HeadConnected(*pending->response);
  if (syncResult) syncResult(connected);
}

// No time limit is set here, so the wait lasts until the client delivers a response.
engine::Routine ConnectivityProbes::CIC(engine::App& app, std::function<void(bool)> action) {
  web::Request request;
  request.method = web::Method::Get;
  request.url = ProbeUrl(app);
  std::shared_ptr<Pending> pending = sendProbe(app, std::move(request));
  if (!pending) {
    if (action) action(false);
    co_return;
  }
  engine::WaitUntil answered([pending] { return pending->response.has_value(); });
  co_await answered;
  const bool connected = GetConnected(*pending->response);
  if (action) action(connected);
}

}  // namespace duelrun
