// The flow pilot: plays a phone through the menus around a run the way a player would:
// touch to start, a name for a new account, the privacy consent, the hub's Endless
// button, and at the end the reward panel's OK. It records what the reward showed.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/engine/app.h"

namespace duelrun::sim {

class FlowPilot {
 public:
  struct Report {
    int coinsBefore = -1;  // the hub's balance before the run
    int coinsAfter = -1;   // the balance the reward panel was shown with
    int earned = 0;
    int stars = 0;
  };

  // Where the pilot takes the phone: through an endless run to its reward, or only as
  // far as the hub with its record loaded.
  enum class Goal { EndlessReward, Hub };

  FlowPilot(std::string name, int character, Goal goal = Goal::EndlessReward)
      : name_(std::move(name)), character_(character), goal_(goal) {}
  // Looks at the phone before its next frame and acts.
  void frame(engine::App& app);
  // The goal is reached: the reward panel was closed, or the hub is ready.
  bool done() const { return done_; }
  // Texts shown on error consoles so far, in order.
  const std::vector<std::string>& shown() const { return shown_; }
  const Report& report() const { return report_; }

 private:
  void boot(engine::App& app);
  void hub(engine::App& app);
  void run(engine::App& app);

  void watchConsoles(engine::App& app);

  std::string name_;
  int character_;
  Goal goal_;
  std::vector<std::string> shown_;
  std::set<uint64_t> consolesSeen_;
  bool touched_ = false;
  bool named_ = false;
  std::shared_ptr<bool> dataSeen_ = std::make_shared<bool>(false);
  bool subscribed_ = false;
  bool started_ = false;
  bool done_ = false;
  Report report_;
};

}  // namespace duelrun::sim
