// Scripted input: one action a line, "<seconds> <action> [arguments]", grouped in
// sections by "at scene N" lines. Parse errors name the 1-based line.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace duelrun::script {

class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Action {
  double time = 0;
  int line = 0;
  std::string verb;               // swipe, tap, space, touch, button, type, slider, toggle, pause, resume, net
  std::vector<std::string> args;  // the words after the verb
  std::string text;               // type: the rest of the line after the target, blanks kept
};

struct Section {
  int scene = -1;  // -1: times count from the start of the command
  std::vector<Action> actions;  // sorted by time (stable)
};

// Parses the text of a script; `name` is used in messages.
std::vector<Section> parseScript(const std::string& text, const std::string& name);
std::vector<Section> loadScript(const std::string& path);

}  // namespace duelrun::script
