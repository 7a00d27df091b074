// The flow pilot: plays a phone through the menus around a run the way a player would:
// touch to start, a name for a new account, the privacy consent, the hub's Endless
// button, and at the end the reward panel's OK. It records what the reward showed.
#pragma once

#include <string>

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

  FlowPilot(std::string name, int character) : name_(std::move(name)), character_(character) {}
  // Looks at the phone before its next frame and acts.
  void frame(engine::App& app);
  // The reward panel was closed.
  bool done() const { return done_; }
  const Report& report() const { return report_; }

 private:
  void boot(engine::App& app);
  void hub(engine::App& app);
  void run(engine::App& app);

  std::string name_;
  int character_;
  bool touched_ = false;
  bool named_ = false;
  bool dataSeen_ = false;
  bool subscribed_ = false;
  bool started_ = false;
  bool done_ = false;
  Report report_;
};

}  // namespace duelrun::sim
