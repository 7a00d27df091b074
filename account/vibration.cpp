/*
 * Passes vibration requests on to the device, checking the stored setting for single pulses only.
 */
#include "account/vibration.h"

#include "platform/engine/app.h"

namespace duelrun {

void Vibration::Vibrate(engine::App& app, long milliseconds) {
  // The match is exact, so "on" or "On" also counts as off.
  if (app.prefs().getString("Vibrate") != "ON") return;
  app.device().vibrate(milliseconds);
}

void Vibration::Vibrate(engine::App& app, std::vector<long> pattern, int repeat) {
  app.device().vibratePattern(std::move(pattern), repeat);
}

void Vibration::Cancel(engine::App& app) { app.device().cancelVibration(); }

}  // namespace duelrun
