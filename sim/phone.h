// One simulated phone: an App with the game's content, its script and its trace.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/engine/app.h"
#include "script/script_player.h"
#include "sim/autopilot.h"
#include "sim/trace.h"

namespace duelrun::sim {

class Phone {
 public:
  Phone(int index, unsigned long long seed, const std::filesystem::path& dataDir, std::vector<script::Section> script,
        std::string scriptName = "script");
  engine::App& app() { return *app_; }
  int index() const { return index_; }
  // Trace lines go to `trace` (may be null) from now on.
  void setTrace(TraceFile* trace) { trace_ = trace; }
  // Adds a command's own fields to each trace line.
  void setTraceExtra(std::function<void(nlohmann::json&)> extra) { traceExtra_ = std::move(extra); }
  // Called before every frame (a pilot looking at the phone and acting).
  void setBeforeFrame(std::function<void(engine::App&)> f) { beforeFrame_ = std::move(f); }
  // How the script's "net" actions find phone k (null: unknown); by default only this phone.
  void setPeers(std::function<engine::App*(int)> peers) { peers_ = std::move(peers); }
  // Input comes from the autopilot instead of the script from now on.
  void useAutopilot() { autopilot_ = true; }
  Autopilot& autopilot() { return pilot_; }
  // Runs the frame that starts at `clockMicros` of the frame clock.
  void frame(int64_t clockMicros);

 private:
  void writeTrace();

 private:
  int index_;
  std::unique_ptr<engine::App> app_;
  script::ScriptPlayer script_;
  std::string scriptName_;
  Autopilot pilot_;
  bool autopilot_ = false;
  TraceFile* trace_ = nullptr;
  std::function<void(nlohmann::json&)> traceExtra_;
  std::function<void(engine::App&)> beforeFrame_;
  std::function<engine::App*(int)> peers_;
};

// A data directory for a run: the given one, or a fresh temporary one removed at exit.
class DataDirectory {
 public:
  explicit DataDirectory(const std::string& given);
  ~DataDirectory();
  DataDirectory(const DataDirectory&) = delete;
  DataDirectory& operator=(const DataDirectory&) = delete;
  // The directory of phone k: the base itself for phone 0, "phone<k>" under it otherwise.
  std::filesystem::path forPhone(int phone) const;
  // Where the embedded services keep their data.
  std::filesystem::path forServices() const { return path_ / "service"; }

 private:
  std::filesystem::path path_;
  bool temporary_ = false;
};

// The time of the last fixed step: step index x 0.02 s.
double stepTime(const engine::App& app);

// Keeps frames to wall time when the phones use real sockets: frame k is not started
// before wall time k / fps from the pacer's creation.
class Pacer {
 public:
  explicit Pacer(bool realTime) : realTime_(realTime), start_(std::chrono::steady_clock::now()) {}
  void waitFor(int64_t clockMicros) const {
    if (realTime_) std::this_thread::sleep_until(start_ + std::chrono::microseconds(clockMicros));
  }

 private:
  bool realTime_;
  std::chrono::steady_clock::time_point start_;
};

// Frame k of a run at `fps` frames per second starts at k / fps seconds.
inline int64_t frameStartMicros(int64_t k, int fps) { return k * 1'000'000 / fps; }

}  // namespace duelrun::sim
