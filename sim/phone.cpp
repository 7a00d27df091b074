/*
 * Runs one simulated phone frame by frame and manages the directory its data lives in. Each frame
 * passes from the before-frame hook to the script, whose commands are carried out at once, and
 * then to the App with the script's or the autopilot's input. Trace lines are written by the App's
 * step observer during that last call, so one frame can yield several lines or none.
 */
#include "sim/phone.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "content/content.h"
#include "script/ui_targets.h"
#include "sim/network_faults.h"
#include "sim/options.h"

namespace duelrun::sim {

Phone::Phone(int index, unsigned long long seed, const std::filesystem::path& dataDir, std::vector<script::Section> script,
             std::string scriptName)
    : index_(index), script_(std::move(script)), scriptName_(std::move(scriptName)) {
  engine::AppConfig config;
  // Each phone of a run gets its own seed: with seed 7, phone 0 uses 7 and phone 1 uses 8.
  config.seed = seed + static_cast<unsigned long long>(index);
  config.dataDir = dataDir;
  config.label = "phone" + std::to_string(index);
  app_ = std::make_unique<engine::App>(config);
  content::install(*app_);
  // This callback and the step observer keep the Phone's address, so the object must stay where it
  // was built for as long as its App runs.
  app_->scenes().onLoaded(this, [this](int buildIndex) { script_.sceneOpened(buildIndex); });
  app_->setStepObserver([this] { writeTrace(); });
}

void Phone::frame(int64_t clockMicros) {
  const int64_t stepsBefore = app_->time().fixedSteps();
  if (beforeFrame_) beforeFrame_(*app_);
  // The script advances even under the autopilot: its commands still take effect, and only its
  // input is replaced further down.
  engine::InputFrame input = script_.frame(engine::toSeconds(clockMicros));
  for (const script::Action& command : script_.takeCommands()) {
    if (command.verb != "net") {
      script::applyCommand(*app_, command, scriptName_);
      continue;
    }
    const int k = std::stoi(command.args.at(1));
    // Net actions are resolved here because they may name another phone, whereas other commands
    // act on this App. An unknown number stops the run with the script's name and line.
    engine::App* target = peers_ ? peers_(k) : (k == index_ ? app_.get() : nullptr);
    if (!target) throw script::ScriptError(scriptName_ + ":" + std::to_string(command.line) + ": no phone " + std::to_string(k));
    applyNetworkFault(*target, command);
  }
  if (autopilot_) input = pilot_.frame(*app_);
  app_->frame(clockMicros, input);
  // A frame without a step gets a line of its own only while game time stands still, so the
  // pause panel shows; otherwise each line is one step.
  if (app_->time().fixedSteps() == stepsBefore && app_->time().timeScale() == 0) writeTrace();
  if (!trace_) app_->audio().drainStarted();
  app_->audio().drainStopped();
}

void Phone::writeTrace() {
  if (!trace_) return;
  nlohmann::json line = traceLine(*app_, index_, stepTime(*app_));
  if (traceExtra_) traceExtra_(line);
  trace_->write(line);
}

double stepTime(const engine::App& app) {
  return engine::toSeconds(app.time().fixedSteps() * engine::Clock::kFixedStepMicros);
}

DataDirectory::DataDirectory(const std::string& given) {
  if (!given.empty()) {
    path_ = given;
    std::error_code ec;
    // A directory that already exists is no error here; the check below also catches a path that
    // is a plain file.
    std::filesystem::create_directories(path_, ec);
    if (ec || !std::filesystem::is_directory(path_))
      throw UsageError("option --data: cannot use " + given + " as a data directory");
    return;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "duelrun-sim-XXXXXX").string();
  // mkdtemp replaces the six X characters inside the string itself, so the path may be taken from
  // it only afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary data directory");
  path_ = pattern;
  temporary_ = true;
}

// Removes only a directory made here, never one the user gave. The error code form keeps a failed
// removal from throwing out of the destructor.
DataDirectory::~DataDirectory() {
  if (!temporary_) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path DataDirectory::forPhone(int phone) const {
  return phone == 0 ? path_ : path_ / ("phone" + std::to_string(phone));
}

}  // namespace duelrun::sim
