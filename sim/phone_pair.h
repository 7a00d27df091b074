// Two phones played to the hub's lobby by flow pilots, on one frame clock, with what each
// was shown (error consoles, the add-friend answer, challenge dialogs and messages) in the
// order it came up. The friends and challenge commands drive them through the hub's panels.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/flow_pilot.h"
#include "sim/options.h"
#include "sim/phone.h"
#include "sim/phone_services.h"

namespace duelrun::sim {

class PhonePair {
 public:
  explicit PhonePair(const Options& options);
  engine::App& app(int k) { return phones_[static_cast<size_t>(k)]->app(); }
  Phone& phone(int k) { return *phones_[static_cast<size_t>(k)]; }
  // Whether phone k plays from a script (else an autopilot can take it over).
  bool scripted(int k) const { return scripted_[static_cast<size_t>(k)]; }
  // Runs frames until `done` holds or `seconds` more of the frame clock have passed.
  bool runUntil(const std::function<bool()>& done, double seconds);
  void run(double seconds) { runUntil([] { return false; }, seconds); }
  // Both phones in the hub's lobby with their chat connected.
  bool ready();
  // Phone `from` asks `to` through the add-friend panel; `to` accepts on its requests tab.
  bool befriend(int from, int to);
  const std::vector<std::string>& shown(int k) const { return shown_[static_cast<size_t>(k)]; }
  // How many error consoles phone k has shown so far.
  size_t consolesShown(int k) const { return pilots_[static_cast<size_t>(k)]->shown().size(); }
  void note(int k, const std::string& text) { shown_[static_cast<size_t>(k)].push_back(text); }
  // Where each phone stands and the last text it was shown, for a failure's message on stderr.
  std::string standings();

 private:
  void watch(int k);

  DataDirectory data_;
  ServiceSetup services_;
  int fps_;
  std::unique_ptr<TraceFile> trace_;
  Pacer pacer_;
  std::vector<std::unique_ptr<Phone>> phones_;
  std::vector<std::unique_ptr<FlowPilot>> pilots_;
  std::vector<std::vector<std::string>> shown_{2};
  std::vector<size_t> pilotShown_ = {0, 0};
  std::vector<std::set<std::uint64_t>> seen_{2};
  std::vector<std::string> lastMessage_{2};
  std::vector<bool> scripted_ = {false, false};
  int64_t frame_ = 0;
};

}  // namespace duelrun::sim
