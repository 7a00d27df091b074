// The two connectivity probes, CheckInternetConnection (HEAD with a time-out, connected only
// on status 200) and CIC (GET without a time-out of its own, connected on any answer below
// 400). Each is a timed routine that reports once through its callback; start it on the
// component that waits for it, so that it stops with that component's object.
#pragma once

#include <functional>

#include "platform/engine/app.h"
#include "platform/web/web_client.h"

namespace duelrun {

class ConnectivityProbes {
 public:
  static constexpr double kProbeTimeout = 5;

  static engine::Routine CheckInternetConnection(engine::App& app, std::function<void(bool)> syncResult,
                                                 double timeoutSeconds = kProbeTimeout);
  static engine::Routine CIC(engine::App& app, std::function<void(bool)> action);

  // What each probe counts as connected.
  static bool HeadConnected(const web::Response& response);
  static bool GetConnected(const web::Response& response);
  // The probe address: the phone's web settings, or the embedded default.
  static std::string ProbeUrl(engine::App& app);
};

}  // namespace duelrun
