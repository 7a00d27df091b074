// Vibration: the phone's vibrator as the game uses it. A single vibration happens only
// while the stored preference "Vibrate" is "ON"; patterns and cancel ignore it.
#pragma once

#include <vector>

namespace duelrun::engine {
class App;
}

namespace duelrun {

class Vibration {
 public:
  static void Vibrate(engine::App& app, long milliseconds);
  static void Vibrate(engine::App& app, std::vector<long> pattern, int repeat);
  static void Cancel(engine::App& app);
};

}  // namespace duelrun
