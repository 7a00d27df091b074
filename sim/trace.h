// The JSON Lines trace: one object per fixed step of each phone (and one per frame in
// which no step ran while game time stands still), describing the runner and the scene.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace duelrun::engine {
class App;
}

namespace duelrun::sim {

class TraceFile {
 public:
  // Throws std::runtime_error when the file cannot be written.
  explicit TraceFile(const std::string& path);
  void write(const nlohmann::json& line);

 private:
  std::ofstream out_;
};

// The trace fields of one phone now: game time, clocks, the runner's state, the
// sounds started since the previous line (drained from the App's audio record).
nlohmann::json traceLine(engine::App& app, int phone, double stepTime);

}  // namespace duelrun::sim
