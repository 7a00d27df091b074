// Animation parameters by name (bool, float, int, trigger) and the few clips content
// declares: a clip started by a trigger plays for its length and may raise an
// animation event on the components of its object at its end.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/engine/component.h"

namespace duelrun::engine {

class Animator : public Component {
 public:
  enum class Kind { Bool, Float, Int, Trigger };
  struct Parameter {
    Kind kind = Kind::Bool;
    bool b = false;
    float f = 0;
    int i = 0;
  };
  // A clip started when the trigger `trigger` is set (consuming it), or when the bool of
  // that name turns true; raises `event` after `length` seconds of game time.
  struct TriggerClip {
    std::string trigger, clip;
    double length = 1.0;
    std::string event;
  };

  float speed = 1.0f;

  void setBool(std::string_view name, bool value);
  bool getBool(std::string_view name) const;
  void setFloat(std::string_view name, float value);
  float getFloat(std::string_view name) const;
  void setInteger(std::string_view name, int value);
  int getInteger(std::string_view name) const;
  void setTrigger(std::string_view name);
  void resetTrigger(std::string_view name);
  // A trigger reads true while it is set and not yet consumed by a clip.
  bool triggerSet(std::string_view name) const;

  void addTriggerClip(TriggerClip clip) { clips_.push_back(std::move(clip)); }
  const std::string& currentClip() const { return playing_; }
  // Game seconds the current clip plays for, at the speed it started with.
  double currentClipLength() const { return playingLength_; }
  const std::unordered_map<std::string, Parameter>& parameters() const { return params_; }

  void update() override;

 private:
  Parameter& param(std::string_view name, Kind kind);
  std::unordered_map<std::string, Parameter> params_;
  std::vector<TriggerClip> clips_;
  std::string playing_;
  double clipEnds_ = 0;
  double playingLength_ = 0;
  std::string pendingEvent_;
  std::unordered_map<std::string, bool> boolsSeen_;  // bool starters already acted on while true
};

}  // namespace duelrun::engine
