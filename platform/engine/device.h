// Device services of one phone: its unique id (kept in the data directory),
// reachability, the vibrator (which records what it was asked), the clipboard, the
// on-screen keyboard, share requests, store pages and the screen sleep setting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace duelrun::engine {

class Random;

enum class Reachability { NotReachable, ViaCarrier, ViaLocalArea };

class Device {
 public:
  struct Vibration {
    enum class Kind { Duration, Pattern, Cancel } kind = Kind::Duration;
    long milliseconds = 0;
    std::vector<long> pattern;
    int repeat = -1;
  };

  // Reads the id from <dataDir>/device_id, creating it on first use; with no data
  // directory the id is derived from the seed.
  Device(const std::filesystem::path& dataDir, uint64_t seed);

  const std::string& uniqueId() const { return uniqueId_; }
  Reachability reachability = Reachability::ViaLocalArea;

  void vibrate(long milliseconds) { vibrations_.push_back({Vibration::Kind::Duration, milliseconds, {}, -1}); }
  void vibratePattern(std::vector<long> pattern, int repeat) {
    vibrations_.push_back({Vibration::Kind::Pattern, 0, std::move(pattern), repeat});
  }
  void cancelVibration() { vibrations_.push_back({Vibration::Kind::Cancel, 0, {}, -1}); }
  const std::vector<Vibration>& vibrations() const { return vibrations_; }

  std::string clipboard;
  bool keyboardOpen = false;
  // "Android", "iPhone" or "Desktop": which share service the phone has.
  std::string platform = "Desktop";
  struct Share {
    std::string title, text;
  };
  std::vector<Share> shared;  // share sheets opened by the player
  std::vector<std::string> openedUrls;
  int sleepTimeout = -2;               // -1 never sleep, -2 system setting
  bool quitRequested = false;          // the game asked to quit; the front-end closes

 private:
  std::string uniqueId_;
  std::vector<Vibration> vibrations_;
};

}  // namespace duelrun::engine
